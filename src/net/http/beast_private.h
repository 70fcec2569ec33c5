#pragma once
// The backend's shared steps, over Boost.Beast and Boost.Asio with OpenSSL.
// Included by http_beast.cpp and websocket_beast.cpp only: nothing else of
// the program compiles these headers.
//
// Each transfer runs its asynchronous operations on an I/O context of its
// own, on its own thread; another thread closes it by posting a close of its
// socket to that context (Transfer::close), which ends whatever operation
// waits. Every step has its own time-out.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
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

#include <algorithm>
#include <mutex>
#include <optional>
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

/// A connection over TCP, plain or TLS, as one stream type: Beast's HTTP and
/// WebSocket operations are compiled once for it rather than once per kind
/// of stream. Each read fills one buffer of the sequence it is given, each
/// write sends one buffer (the sequence's start gathered into it); reads and
/// writes may always move less than asked, so the operations built on them
/// stay whole. One write at a time, as every stream.
class AnyStream {
public:
    using executor_type = net::any_io_executor;
    using SizeHandler = net::any_completion_handler<void(error_code, std::size_t)>;
    using DoneHandler = net::any_completion_handler<void(error_code)>;

    /// TLS over the connection when a context is given.
    AnyStream(net::io_context& ioc, ssl::context* tls);

    executor_type get_executor() noexcept { return tcp().get_executor(); }
    /// The connection below, with its deadline.
    beast::tcp_stream& tcp() { return m_tls ? m_tls->next_layer() : *m_plain; }
    /// The TLS session; null for a plain connection.
    SSL* tls_handle() { return m_tls ? m_tls->native_handle() : nullptr; }

    template <class Buffers, class Handler>
    auto async_read_some(const Buffers& buffers, Handler&& handler) {
        return net::async_initiate<Handler, void(error_code, std::size_t)>(
            [this](auto&& h, net::mutable_buffer b) { read_some(b, SizeHandler(std::move(h))); }, handler,
            first_buffer<net::mutable_buffer>(buffers));
    }
    template <class Buffers, class Handler>
    auto async_write_some(const Buffers& buffers, Handler&& handler) {
        return net::async_initiate<Handler, void(error_code, std::size_t)>(
            [this](auto&& h, net::const_buffer b) { write_some(b, SizeHandler(std::move(h))); }, handler,
            gather(buffers));
    }

    // http_beast.cpp

    /// The TLS handshake as a client (a plain connection completes at once).
    void handshake(DoneHandler handler);

    // websocket_beast.cpp

    /// A WebSocket's end of the connection: TLS shut down, the socket closed.
    void teardown(beast::role_type role, DoneHandler handler);

private:
    template <class Buffer, class Buffers>
    static Buffer first_buffer(const Buffers& buffers) {
        for (auto i = net::buffer_sequence_begin(buffers); i != net::buffer_sequence_end(buffers); ++i)
            if (Buffer b(*i); b.size() != 0) return b;
        return Buffer();
    }
    /// A large first buffer as it is; else the sequence's start copied into
    /// one buffer, so that a request's many small pieces go out in one write.
    template <class Buffers>
    net::const_buffer gather(const Buffers& buffers) {
        const net::const_buffer first = first_buffer<net::const_buffer>(buffers);
        if (first.size() >= gather_limit / 4) return first;
        m_gathered.clear();
        for (auto i = net::buffer_sequence_begin(buffers); i != net::buffer_sequence_end(buffers); ++i) {
            const net::const_buffer b(*i);
            const std::size_t n = std::min(b.size(), gather_limit - m_gathered.size());
            m_gathered.append(static_cast<const char*>(b.data()), n);
            if (m_gathered.size() == gather_limit) break;
        }
        return net::buffer(m_gathered);
    }
    static constexpr std::size_t gather_limit = 64 * 1024;

    void read_some(net::mutable_buffer buffer, SizeHandler handler);
    void write_some(net::const_buffer buffer, SizeHandler handler);

    std::optional<beast::tcp_stream> m_plain;
    std::optional<beast::ssl_stream<beast::tcp_stream>> m_tls;
    std::string m_gathered;  ///< the write in flight's bytes, when gathered
};

/// How a failing WebSocket closes an AnyStream (found by argument lookup).
inline void beast_close_socket(AnyStream& stream) {
    error_code ignored;
    stream.tcp().socket().close(ignored);
}

/// The WebSocket's teardown of an AnyStream (found by argument lookup).
template <class Handler>
void async_teardown(beast::role_type role, AnyStream& stream, Handler&& handler) {
    stream.teardown(role, AnyStream::DoneHandler(std::forward<Handler>(handler)));
}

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

/// The completion handler of run_op: one type for every operation, so that
/// each operation is compiled once per stream rather than once per caller.
struct Completion {
    error_code* result;
    bool* done;

    template <class... Rest>
    void operator()(const error_code& ec, Rest&&...) const {
        *result = ec;
        *done = true;
    }
};

/// Starts one asynchronous operation (start is given the completion handler)
/// and runs the context until it has completed; its error.
template <class Start>
error_code run_op(net::io_context& ioc, Start&& start) {
    error_code result;
    bool done = false;
    std::forward<Start>(start)(Completion{&result, &done});
    ioc.restart();
    while (!done && ioc.run_one() != 0) {
    }
    if (!done) result = net::error::operation_aborted;
    return result;
}

// http_beast.cpp

/// Connects the stream to the first endpoint that answers and, for TLS, makes
/// the handshake with the host's name checked; each step within timeout_ms.
/// False with the fault, also when the transfer was closed meanwhile.
bool open_stream(net::io_context& ioc, AnyStream& stream, const std::vector<tcp::endpoint>& to,
                 const std::string& host, s32 timeout_ms, const Transfer& transfer, Fault& fault);

}  // namespace qknet::http::backend
