// The WebSocket to the online service over Boost.Beast. One thread per socket
// connects, upgrades, then runs the open connection's reads, writes, pings and
// silence check on the socket's own I/O context. The owner's calls only take
// the socket's mutex; a queued message wakes the thread by a post. Received
// messages go to the socket's inbox: a queue of whole messages (Socket), or
// the owner's queue of results read on this thread (ReadSocket), which may
// ask the reading to pause until the owner has taken some.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <deque>
#include <thread>

#include "net/http/beast_private.h"

namespace qknet::http {

using namespace backend;
namespace websocket = beast::websocket;

namespace {

constexpr s32 connect_timeout_ms = 8000;
constexpr s32 upgrade_timeout_ms = 45000;
constexpr auto close_wait = std::chrono::milliseconds(1000);
constexpr const char* text_ended = "the connection ended";
constexpr const char* text_no_start = "the WebSocket couldn't start";

using WsStream = websocket::stream<AnyStream, false>;

class Link;

bool is_keepalive(const std::string& data) { return data.size() == 4 && (data == "ping" || data == "pong"); }

/// A plain socket's inbox: whole messages, dropped past the queue's limits.
class MessageInbox final : public detail::Inbox {
public:
    bool put(std::string data, bool binary) override {
        const std::lock_guard lock(m_mutex);
        if (m_messages.size() < Socket::max_incoming && m_bytes + data.size() <= Socket::max_incoming_bytes) {
            m_bytes += data.size();
            m_messages.push_back(Socket::Message{std::move(data), static_cast<u8>(binary)});
        }
        return false;
    }

    bool take(Socket::Message& out) {
        const std::lock_guard lock(m_mutex);
        if (m_messages.empty()) return false;
        out = std::move(m_messages.front());
        m_messages.pop_front();
        m_bytes -= std::min<u64>(m_bytes, out.data.size());
        return true;
    }

private:
    std::mutex m_mutex;  // guards the fields below
    std::deque<Socket::Message> m_messages;
    u64 m_bytes = 0;
};

}  // namespace

struct Socket::Impl final : Transfer {
    Impl(const std::string& u, Timing t, std::size_t limit, std::shared_ptr<detail::Inbox> in)
        : url(u), timing(t), message_limit(limit), inbox(std::move(in)) {}

    const std::string url;
    const Timing timing;
    const std::size_t message_limit;
    const std::shared_ptr<detail::Inbox> inbox;
    MessageInbox* messages = nullptr;  ///< the inbox of a plain Socket, else null

    mutable std::mutex mutex;  // guards the fields up to `error`
    std::deque<Message> outgoing;
    s32 state = 0;
    s32 status = 0;
    bool wake_posted = false;
    std::string error;

    std::atomic<bool> stop{false};
    net::io_context ioc{1};
    LookupSlot lookup;
    std::unique_ptr<Link> link;  // the socket's thread only
    std::thread thread;

    /// The socket's thread.
    void run();
    /// Closes with a reason; the first reason stays, an empty one leaves none.
    void finish(const std::string& reason) {
        const std::lock_guard lock(mutex);
        if (state != 2 && error.empty()) error = reason;
        state = 2;
    }
    /// The owner lets go.
    void request_stop() {
        stop.store(true);
        close();
    }
    /// The oldest message to send, if any.
    bool next_outgoing(Message& out) {
        const std::lock_guard lock(mutex);
        wake_posted = false;
        if (outgoing.empty()) return false;
        out = std::move(outgoing.front());
        outgoing.pop_front();
        return true;
    }
private:
    void wake() override;
};

namespace {

/// The connection of a socket; lives and is used on the socket's thread only.
class Link {
public:
    Link(Socket::Impl& s, ssl::context* tls)
        : m_s(s), m_ws(s.ioc, tls), m_ping(s.ioc), m_silence(s.ioc), m_close(s.ioc) {}

    /// Connects, upgrades; false when the socket ended (its reason set).
    bool open(const std::vector<tcp::endpoint>& to, const std::string& host, u16 port, bool secure,
              const std::string& path) {
        beast::tcp_stream& lowest = m_ws.next_layer().tcp();
        Fault fault;
        if (!open_stream(m_s.ioc, m_ws.next_layer(), to, host, connect_timeout_ms, m_s, fault))
            return fail(text_unreachable);

        m_ws.set_option(websocket::stream_base::decorator(
            [](websocket::request_type& request) { request.set(beast::http::field::user_agent, user_agent); }));
        m_ws.read_message_max(m_s.message_limit);
        m_ws.auto_fragment(false);
        websocket::response_type response;
        set_expiry(lowest, upgrade_timeout_ms);
        const error_code ec = run_op(m_s.ioc, [&](auto handler) {
            m_ws.async_handshake(response, host_field(host, port, secure), path, std::move(handler));
        });
        if (m_s.closed()) return fail(text_unreachable);
        if (ec) {
            // An answer that came but refused the upgrade, or did it wrong.
            if (ec.category() == make_error_code(websocket::error::upgrade_declined).category()) {
                const s32 status = static_cast<s32>(response.result_int());
                {
                    const std::lock_guard lock(m_s.mutex);
                    m_s.status = status;
                }
                if (status != 101)
                    return fail("the lobby didn't take the WebSocket (" + std::to_string(status) + ")");
                return fail(text_no_start);
            }
            return fail(text_unreachable);
        }
        lowest.expires_never();
        const std::lock_guard lock(m_s.mutex);
        m_s.status = 101;
        m_s.state = 1;
        return true;
    }

    /// Starts the open connection's work on the context.
    void start() {
        m_open = true;
        m_ws.control_callback([this](websocket::frame_type, beast::string_view) { hear(); });
        read();
        hear();
        ping_later();
        pump();
    }

    /// Sends what waits, when the connection can.
    void pump() {
        if (!m_open || m_writing || m_closing || m_ended) return;
        if (m_close_wanted) {
            begin_close();
            return;
        }
        Socket::Message message;
        if (m_ping_due) {
            m_ping_due = false;
            message.data = "ping";
        } else if (!m_s.next_outgoing(message)) {
            return;
        }
        m_writing = true;
        m_sending = std::move(message.data);
        m_ws.text(message.binary == 0);
        m_ws.async_write(net::buffer(m_sending), [this](const error_code& ec, std::size_t) {
            m_writing = false;
            if (ec) abort();
            else pump();
        });
    }

    /// The owner let go: a 1000 close when open, else the end at once. The
    /// other side has about a second, even behind a write that is stuck.
    void stop() {
        if (!m_open || m_ended) {
            abort();
            return;
        }
        if (m_close_wanted) return;
        m_close_wanted = true;
        m_close.expires_after(close_wait);
        m_close.async_wait([this](const error_code& ec) {
            if (!ec) abort();
        });
        if (!m_writing) begin_close();
    }

    /// The owner made room in its inbox: reading goes on.
    void resume() {
        if (!m_paused || m_ended || m_closing) return;
        m_paused = false;
        m_held.reset();
        hear();
        read();
    }

    /// Ends at once (quit, silence).
    void abort() {
        m_ended = true;
        m_held.reset();
        m_ping.cancel();
        m_silence.cancel();
        m_close.cancel();
        error_code ignored;
        m_ws.next_layer().tcp().socket().close(ignored);
    }

private:
    bool fail(const std::string& reason) {
        m_s.finish(m_s.stop.load() ? std::string() : reason);
        return false;
    }

    void read() {
        m_ws.async_read(m_buffer, [this](const error_code& ec, std::size_t) {
            if (ec) {
                abort();  // closed, broken, too big, silent or let go: the end
                return;
            }
            hear();
            std::string data = beast::buffers_to_string(m_buffer.data());
            m_buffer.consume(m_buffer.size());
            const bool binary = m_ws.got_binary();
            // The lobby's keep-alive texts are the socket's business, not the owner's.
            if ((binary || !is_keepalive(data)) && m_s.inbox->put(std::move(data), binary)) {
                // The owner's queue is full: nothing more is read, and the
                // silence is this side's, until the owner makes room. The
                // context waits meanwhile, though nothing of its own is pending.
                m_paused = true;
                m_held.emplace(m_s.ioc.get_executor());
                m_silence.cancel();
                return;
            }
            read();
        });
    }

    /// Something came from the other side: the silence starts again.
    void hear() {
        if (m_ended || m_closing || m_s.timing.silence_ms <= 0) return;
        m_silence.expires_after(std::chrono::milliseconds(m_s.timing.silence_ms));
        m_silence.async_wait([this](const error_code& ec) {
            if (!ec) abort();
        });
    }

    void ping_later() {
        if (m_ended || m_closing || m_s.timing.ping_ms <= 0) return;
        m_ping.expires_after(std::chrono::milliseconds(m_s.timing.ping_ms));
        m_ping.async_wait([this](const error_code& ec) {
            if (ec) return;
            m_ping_due = true;
            pump();
            ping_later();
        });
    }

    void begin_close() {
        m_closing = true;
        m_ping.cancel();
        m_silence.cancel();
        m_ws.async_close(websocket::close_code::normal, [this](const error_code&) { abort(); });
    }

    Socket::Impl& m_s;
    WsStream m_ws;
    beast::flat_buffer m_buffer;
    net::steady_timer m_ping;
    net::steady_timer m_silence;
    net::steady_timer m_close;
    std::string m_sending;
    bool m_open = false;
    bool m_writing = false;
    bool m_closing = false;
    bool m_close_wanted = false;
    bool m_ended = false;
    bool m_ping_due = false;
    bool m_paused = false;  ///< no read pending: the owner's inbox is full
    std::optional<net::executor_work_guard<net::io_context::executor_type>> m_held;  ///< while paused
};

}  // namespace

void Socket::Impl::wake() {
    lookup.wake();
    // Quitting ends every socket at once; an owner's let-go closes politely.
    const bool polite = stop.load() && !quitting();
    net::post(ioc, [this, polite] {
        if (!link) return;
        if (polite) link->stop();
        else link->abort();
    });
}

void AnyStream::teardown(beast::role_type, DoneHandler handler) {
    // This side's end comes after the close frames (or a failure, whose close
    // went out first): the connection goes at once rather than waiting on the
    // other side to close it, which a broken or hostile one never does.
    error_code ignored;
    tcp().socket().shutdown(tcp::socket::shutdown_both, ignored);
    tcp().socket().close(ignored);
    net::post(get_executor(), [h = std::move(handler)]() mutable { std::move(h)(error_code{}); });
}

void Socket::Impl::run() {
    InFlight counted;
    std::string host, path;
    u16 port = 0;
    bool secure = false;
    if (!counted.begin() || !crack_url(url, host, port, secure, path)) {
        finish(text_bad_address);
        return;
    }
    if (stop.load()) {
        finish({});
        return;
    }
    const Registration registration(*this, nullptr);
    ssl::context* context = nullptr;
    if (secure && !(context = tls_context())) {
        finish(text_cannot_start);
        return;
    }
    std::vector<tcp::endpoint> endpoints;
    Fault fault;
    if (!find_endpoints(host, port, connect_timeout_ms, *this, lookup, endpoints, fault) || closed()) {
        finish(stop.load() ? std::string() : text_unreachable);
        return;
    }
    link = std::make_unique<Link>(*this, secure ? context : nullptr);
    if (link->open(endpoints, host, port, secure, path)) {
        link->start();
        ioc.restart();
        ioc.run();
        finish(stop.load() ? std::string() : text_ended);
    }
    link.reset();
}

Socket::Socket(const std::string& url) : Socket(url, Timing{}) {}

Socket::Socket(const std::string& url, Timing timing) {
    auto inbox = std::make_shared<MessageInbox>();
    MessageInbox* const messages = inbox.get();
    m_impl = std::make_shared<Impl>(url, timing, max_message, std::move(inbox));
    m_impl->messages = messages;
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->run(); });
}

Socket::Socket(const std::string& url, Timing timing, std::size_t message_limit, std::shared_ptr<detail::Inbox> inbox)
    : m_impl(std::make_shared<Impl>(url, timing, message_limit, std::move(inbox))) {
    m_impl->inbox->resume = [impl = m_impl.get()] {
        net::post(impl->ioc, [impl] {
            if (impl->link) impl->link->resume();
        });
    };
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->run(); });
}

Socket::~Socket() {
    m_impl->request_stop();
    if (m_impl->thread.joinable()) m_impl->thread.join();
}

void Socket::send(std::string data, bool binary) {
    Impl& s = *m_impl;
    const std::lock_guard lock(s.mutex);
    if (s.state == 2 || s.outgoing.size() >= max_outgoing) return;
    s.outgoing.push_back(Message{std::move(data), static_cast<u8>(binary)});
    if (!s.wake_posted) {
        s.wake_posted = true;
        net::post(s.ioc, [impl = &s] {
            if (impl->link) impl->link->pump();
        });
    }
}

bool Socket::receive(Message& out) { return m_impl->messages && m_impl->messages->take(out); }

s32 Socket::state() const {
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->state;
}

s32 Socket::status() const {
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->status;
}

std::string Socket::error() const {
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->error;
}

}  // namespace qknet::http
