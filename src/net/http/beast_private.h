#pragma once
// The backend's shared steps, over Boost.Beast and Boost.Asio with OpenSSL.
// Included by http_beast.cpp and websocket_beast.cpp only: nothing else of
// the program compiles these headers.
//
// Each transfer runs its asynchronous operations on an I/O context of its
// own, on its own thread; another thread closes it by posting a close of its
// socket to that context (Transfer::close), which ends whatever operation
// waits. Every step has its own time-out.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <mutex>
#include <string>
#include <vector>

#include "net/http/transfer.h"

namespace qknet::http::backend {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace ssl = boost::asio::ssl;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

/// The user agent of every request and upgrade.
inline constexpr const char* user_agent = "REDivoro";

// http_beast.cpp

/// The one TLS client context (system store, the CA file, TLS 1.2 at least,
/// peers verified); null when none could be made. Never freed.
ssl::context* tls_context();

/// A backend error as the failure numbers read it.
Fault fault_of(const error_code& ec, Step step, bool closed);

/// Sets SNI and the name or address the certificate must carry.
bool prepare_tls(SSL* ssl, const std::string& host);

/// Where the lookup of a transfer stands, for its wake().
class LookupSlot {
public:
    /// Looks host up, waiting at most timeout_ms or until the transfer closes.
    Lookup::Result look_up(const std::string& host, s32 timeout_ms, const Transfer& transfer,
                           std::vector<std::string>& addresses);
    /// Ends a running wait.
    void wake();

private:
    std::mutex m_mutex;
    Lookup* m_lookup = nullptr;
};

/// The addresses to connect to for host (a literal, localhost, or a name
/// looked up); false with the fault when there are none.
bool find_endpoints(const std::string& host, u16 port, s32 timeout_ms, const Transfer& transfer, LookupSlot& slot,
                    std::vector<tcp::endpoint>& out, Fault& fault);

/// The Host header's value: the host, with the port when not the scheme's.
std::string host_field(const std::string& host, u16 port, bool secure);

/// A step's deadline; 0 or less: none.
inline void set_expiry(beast::tcp_stream& stream, s32 ms) {
    if (ms > 0) stream.expires_after(std::chrono::milliseconds(ms));
    else stream.expires_never();
}

/// Starts one asynchronous operation and runs the context until it has
/// completed; its error. start is given the completion handler.
template <class Start>
error_code run_op(net::io_context& ioc, Start&& start) {
    error_code result;
    bool done = false;
    std::forward<Start>(start)([&result, &done](const error_code& ec, auto&&...) {
        result = ec;
        done = true;
    });
    ioc.restart();
    while (!done && ioc.run_one() != 0) {
    }
    if (!done) result = net::error::operation_aborted;
    return result;
}

/// Connects the lowest layer to the first endpoint that answers.
inline error_code connect(net::io_context& ioc, beast::tcp_stream& stream, const std::vector<tcp::endpoint>& to,
                          s32 timeout_ms) {
    set_expiry(stream, timeout_ms);
    return run_op(ioc, [&](auto handler) { stream.async_connect(to, std::move(handler)); });
}

}  // namespace qknet::http::backend
