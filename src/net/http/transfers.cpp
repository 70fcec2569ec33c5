// The process-wide state of the HTTP client: the quit flag, the count of
// transfers in flight, the transfers another thread may close, the extra CA
// file and the name lookup. Made on first use and never destroyed, so that a
// transfer thread still running while the process exits touches nothing freed.

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "net/http/transfer.h"

namespace qknet::http {

namespace {

struct Process {
    std::atomic<u8> quit{0};
    std::atomic<s32> in_flight{0};
    std::mutex mutex;  // guards the fields below
    std::vector<Transfer*> transfers;
    std::string ca_file;
    Resolver resolver;
};

Process& process() {
    static Process* const state = new Process;
    return *state;
}

}  // namespace

void quit() {
    Process& p = process();
    p.quit.exchange(1);
    const std::lock_guard lock(p.mutex);
    for (Transfer* t : p.transfers) t->close();
}

s32 in_flight() { return process().in_flight.load(); }

bool quitting() { return process().quit.load() != 0; }

bool set_ca_file(const std::string& path) {
    if (!std::ifstream(path).good()) return false;
    Process& p = process();
    const std::lock_guard lock(p.mutex);
    p.ca_file = path;
    return true;
}

std::string ca_file() {
    Process& p = process();
    const std::lock_guard lock(p.mutex);
    return p.ca_file;
}

void set_resolver(Resolver resolver) {
    Process& p = process();
    const std::lock_guard lock(p.mutex);
    p.resolver = std::move(resolver);
}

void CancelToken::cancel() {
    // The token's lock is taken inside the registry's, as quit() and the
    // registrations do, so the two never wait on each other.
    const std::lock_guard registry(process().mutex);
    const std::lock_guard lock(m_mutex);
    m_cancelled = true;
    for (Transfer* t : m_transfers) t->close();
}

bool CancelToken::cancelled() const {
    const std::lock_guard lock(m_mutex);
    return m_cancelled;
}

void Transfer::close() {
    m_closed.store(true, std::memory_order_release);
    wake();
}

Transfer::Registration::Registration(Transfer& transfer, std::shared_ptr<CancelToken> token)
    : m_transfer(transfer), m_token(std::move(token)) {
    Process& p = process();
    const std::lock_guard lock(p.mutex);
    p.transfers.push_back(&transfer);
    bool closed = p.quit.load() != 0;
    if (m_token) {
        const std::lock_guard token_lock(m_token->m_mutex);
        m_token->m_transfers.push_back(&transfer);
        closed = closed || m_token->m_cancelled;
    }
    // Closed before it began: by quit() or a token cancelled earlier.
    if (closed) transfer.m_closed.store(true, std::memory_order_release);
}

Transfer::Registration::~Registration() {
    Process& p = process();
    const std::lock_guard lock(p.mutex);
    std::erase(p.transfers, &m_transfer);
    if (m_token) {
        const std::lock_guard token_lock(m_token->m_mutex);
        std::erase(m_token->m_transfers, &m_transfer);
    }
}

bool InFlight::begin() {
    Process& p = process();
    if (p.quit.load() != 0) return false;
    p.in_flight.fetch_add(1);
    m_counted = true;
    return true;
}

InFlight::~InFlight() {
    if (m_counted) process().in_flight.fetch_sub(1);
}

// The lookup's thread and the waiting transfer share this record; either may
// go first.
struct Lookup::Shared {
    std::mutex mutex;
    std::condition_variable done_or_woken;
    bool done = false;
    bool found = false;
    std::vector<std::string> addresses;
};

Lookup::Lookup(const std::string& host) : m_shared(std::make_shared<Shared>()) {
    Resolver resolver;
    {
        Process& p = process();
        const std::lock_guard lock(p.mutex);
        resolver = p.resolver;
    }
    // Detached: a lookup the system holds up ends with the process at worst,
    // touching only its own record.
    std::thread([shared = m_shared, host, resolver = std::move(resolver)] {
        std::vector<std::string> addresses;
        const bool found = resolver ? resolver(host, addresses) : system_lookup(host, addresses);
        const std::lock_guard lock(shared->mutex);
        shared->found = found && !addresses.empty();
        shared->addresses = std::move(addresses);
        shared->done = true;
        shared->done_or_woken.notify_all();
    }).detach();
}

Lookup::Result Lookup::wait(s32 timeout_ms, const Transfer& transfer) {
    std::unique_lock lock(m_shared->mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    m_shared->done_or_woken.wait_until(lock, deadline, [&] { return m_shared->done || transfer.closed(); });
    if (transfer.closed()) return Result::closed;
    if (!m_shared->done) return Result::timed_out;
    if (!m_shared->found) return Result::not_found;
    m_addresses = m_shared->addresses;
    return Result::found;
}

void Lookup::wake() {
    // Taking the lock orders the wake after a waiter's check of closed().
    const std::lock_guard lock(m_shared->mutex);
    m_shared->done_or_woken.notify_all();
}

}  // namespace qknet::http
