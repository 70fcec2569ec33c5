// Lobby requests off the main thread: each on a thread of its own, started
// and detached at once; results come back only through the shared records.
// Also the farewells that nobody reads, the shut-down's wait for them, the
// release of objects whose destruction may block, and the reading of answers.

#include <chrono>
#include <thread>

#include "net/http/http.h"
#include "online/online.h"

namespace {

struct Process {
    std::atomic<s32> pending{0};   ///< farewells and stop requests in flight
    std::atomic<u8> quitting{0};   ///< set once by online_wait
};

Process& process() {
    // Never destroyed: a farewell thread may outlive the shut-down's wait.
    static Process* const state = new Process;
    return *state;
}

}  // namespace

std::shared_ptr<Online::Fetch> Online::fetch(const std::string& method, const std::string& url, std::string body,
                                              s32 timeout_ms, u64 max_bytes) {
    auto record = std::make_shared<Fetch>();
    std::thread([record, method, url, body = std::move(body), timeout_ms, max_bytes] {
        qknet::http::Answer a = qknet::http::request(method, url, body, timeout_ms, max_bytes);
        record->status = a.status;
        record->body = std::move(a.body);
        record->error = std::move(a.error);
        record->done.exchange(1);
    }).detach();
    return record;
}

void Online::start_job(std::function<void(Job&)> work) {
    job = std::make_shared<Job>();
    std::thread([record = job, work = std::move(work)] {
        work(*record);
        record->done.exchange(1);
    }).detach();
}

void Online::room_ws_drop() {
    if (room_ws) {
        // The socket's destructor waits for its thread: it runs over there.
        std::thread([socket = std::move(room_ws)] {}).detach();
    }
    room_ws.reset();
    room_ws_id.clear();
}

void farewell(const std::string& url, const std::string& body) {
    farewell_begun();
    std::thread([url, body] {
        qknet::http::request("POST", url, body, 5000, 65536);
        farewell_done();
    }).detach();
}

void room2_farewell(const std::string& url, const std::string& body) { farewell(url, body); }

s32 pending_farewells() { return process().pending.load(); }

void farewell_begun() { process().pending.fetch_add(1); }

void farewell_done() { process().pending.fetch_sub(1); }

bool online_quitting() { return process().quitting.load() != 0; }

void online_wait(s32 ms) {
    using namespace std::chrono_literals;
    Process& p = process();
    for (s32 waited = 0; p.pending.load() > 0 && waited < ms; waited += 20) std::this_thread::sleep_for(20ms);
    p.quitting.exchange(1);
    // Closes every transfer in flight, so the last wait ends as soon as they
    // and their farewell threads have ended.
    qknet::http::quit();
    for (int i = 0; i < 120 && (qknet::http::in_flight() != 0 || p.pending.load() > 0); ++i)
        std::this_thread::sleep_for(10ms);
}

bool parse_answer(const char* data, std::size_t size, qknet::json::Value& out) {
    return qknet::json::parse(std::string_view(data, size), out);
}
