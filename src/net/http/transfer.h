#pragma once
// What the HTTP and WebSocket backends share and that needs no backend: the
// failure texts and numbers, the process-wide count of transfers with the
// quit flag, the list of transfers another thread may close, and the checks
// of host texts.

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/types.h"
#include "net/http/http.h"

namespace qknet::http {

// The failure texts callers see.
inline constexpr const char* text_quitting = "quitting";
inline constexpr const char* text_bad_address = "a bad address for the online service";
inline constexpr const char* text_cannot_start = "the HTTP client couldn't start";
inline constexpr const char* text_unreachable = "couldn't reach the online service";

// errors.cpp

/// The step of a transfer that failed.
enum class Step : u8 { lookup, connect, tls, send, head };

/// A failure as the backend reports it: its error category's name and value,
/// the portable (errno-like) value of its condition, the step, and whether
/// this side closed the transfer.
struct Fault {
    std::string_view category;
    int value = 0;
    int generic = 0;
    Step step = Step::connect;
    bool closed = false;
};

/// The number a failure before the answer's head is reported with.
int error_number(const Fault& fault);
/// "couldn't reach the online service (error N)".
std::string failure_text(int number);

// url.cpp

/// A dotted IPv4 address of four decimal numbers 0..255, no leading zeros.
bool parse_ipv4(std::string_view text, std::array<u8, 4>& out);
/// An IPv6 address without brackets (groups, one "::", a dotted tail).
bool parse_ipv6(std::string_view text, std::array<u8, 16>& out);
/// 127.0.0.0/8, [::1] (in any spelling) or localhost.
bool is_loopback_host(std::string_view host);
/// "localhost" in any case: never asked of the resolver, always loopback.
bool is_localhost(std::string_view host);

// transfers.cpp

/// A transfer in flight that another thread may close (quit, a cancel token).
/// close() runs under the registry's lock: it must only flag and wake.
class Transfer {
public:
    virtual ~Transfer() = default;
    /// Whether this side closed the transfer.
    bool closed() const { return m_closed.load(std::memory_order_acquire); }

protected:
    /// Flags the transfer closed and calls wake(); any thread.
    void close();
    /// Wakes the transfer's thread so that it sees closed().
    virtual void wake() = 0;

    /// Makes the transfer closable by quit() and by the token until destroyed.
    class Registration {
    public:
        Registration(Transfer& transfer, std::shared_ptr<CancelToken> token);
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        Transfer& m_transfer;
        std::shared_ptr<CancelToken> m_token;
    };

private:
    friend class CancelToken;
    friend void quit();
    std::atomic<bool> m_closed{false};
};

/// Counts a transfer in flight for its lifetime, once past the quit check.
class InFlight {
public:
    /// False (and nothing counted) when quit() was called.
    bool begin();
    ~InFlight();

private:
    bool m_counted = false;
};

/// The file that set_ca_file named; empty when none.
std::string ca_file();
/// Whether quit() was called.
bool quitting();

// http_beast.cpp

/// The system's own name lookup: blocks its thread.
bool system_lookup(const std::string& host, std::vector<std::string>& addresses);

/// A name lookup on a thread of its own, waited for with a deadline; close()
/// of the owning transfer ends the wait through wake().
class Lookup {
public:
    enum class Result : u8 { found, not_found, timed_out, closed };
    /// Starts looking host up.
    explicit Lookup(const std::string& host);
    /// Waits until the answer, the time-out or closed() of the transfer.
    Result wait(s32 timeout_ms, const Transfer& transfer);
    /// Ends a wait (from Transfer::wake).
    void wake();
    /// The addresses found, numeric texts.
    const std::vector<std::string>& addresses() const { return m_addresses; }

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    std::vector<std::string> m_addresses;
};

}  // namespace qknet::http
