#pragma once
// The client of the online service over HTTP, HTTPS and WebSocket.
//
// Every call of request, Client::request and stream blocks its thread until
// the answer is read or the transfer fails, so the online code calls them from
// background threads only. A Socket is owned by one thread that never waits
// on the network: its calls take the socket's mutex for a copy or a move. A
// ReadSocket turns each message into its owner's small result on the
// socket's own thread; the owner takes a bounded number a pass.
//
// One backend serves every platform (http_beast.cpp, websocket_beast.cpp);
// nothing of it shows here. TLS is always verified against the system's
// certificates (plus one file that set_ca_file adds), with the host name
// checked; plain http:// goes to loopback addresses only. No proxy is used.
//
// Failures are plain English texts; where the network refused, the text ends
// in "(error N)" with the numbers the service's older clients reported:
// 12002 timed out, 12007 name not found, 12017 closed by this side,
// 12029 refused or unreachable, 12030 closed before the whole head,
// 12152 not HTTP, 12175 a TLS or certificate failure.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/types.h"

namespace qknet::http {

/// The result of a request. status 0 is the one sign that no answer came;
/// then error says why. Any other status is an answer, its body returned.
struct Answer {
    s32 status = 0;
    std::string body;   ///< the answer's bytes, at most the caller's bound
    std::string error;  ///< empty when an answer came
};

class Transfer;

/// Closes the transfers that hold it, from any thread: one not yet at its
/// answer's head ends with "(error 12017)", one reading ends with what it has.
/// A token stays cancelled: transfers started with it later end at once.
class CancelToken {
public:
    void cancel();
    bool cancelled() const;

private:
    friend class Transfer;
    mutable std::mutex m_mutex;
    bool m_cancelled = false;
    std::vector<Transfer*> m_transfers;
};

/// Called with each piece of a streamed answer; false ends the transfer.
using ChunkFunction = std::function<bool(const char* data, std::size_t size)>;

// http_beast.cpp

/// One request on a connection of its own. timeout_ms bounds each step
/// (name lookup, connect, TLS, sending, each wait for answer bytes); the body
/// keeps the longest prefix of at most max_bytes.
Answer request(const std::string& method, const std::string& url, const std::string& body, s32 timeout_ms,
               u64 max_bytes, const std::shared_ptr<CancelToken>& cancel = {});

/// A GET whose answer goes to on_chunk as it arrives; the Answer holds the
/// status (or the error) and no body. connect_timeout_ms bounds the steps up to
/// the sending, receive_timeout_ms each wait for the next bytes.
Answer stream(const std::string& url, const ChunkFunction& on_chunk, s32 connect_timeout_ms,
              s32 receive_timeout_ms, const std::shared_ptr<CancelToken>& cancel = {});

/// A GET's own head: fields in place of or beside the client's (without the
/// client's JSON content type), and the answer's Location, so that the caller
/// can follow a redirect by its rules.
struct GetHead {
    std::string user_agent;  ///< in place of the client's own; empty: the client's
    std::string accept;      ///< the Accept field; empty: none
    std::string location;    ///< filled from the answer: its Location field, empty when none
};

/// As stream, with the head's fields; bytes outside 0x20..0x7E in them make
/// a bad address.
Answer stream(const std::string& url, const ChunkFunction& on_chunk, s32 connect_timeout_ms,
              s32 receive_timeout_ms, GetHead& head, const std::shared_ptr<CancelToken>& cancel = {});

/// A connection kept between requests, for frequent uploads. No lock: one
/// request at a time. Its time-outs are those of its first request.
class Client {
public:
    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    /// As qknet::http::request, over the kept connection when host and port
    /// match; a kept connection the server closed before any answer byte is
    /// tried once more on a new one.
    Answer request(const std::string& method, const std::string& url, const std::string& body, s32 timeout_ms,
                   u64 max_bytes);

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// transfers.cpp

/// From now on every transfer fails with "quitting"; those in flight are
/// closed. Never undone.
void quit();
/// Transfers and socket threads running now.
s32 in_flight();

/// Trusts the certificates in this PEM file besides the system's. Call before
/// the first HTTPS transfer; false when the file cannot be read.
bool set_ca_file(const std::string& path);

/// Looks a host name up: its addresses as numeric texts, first choice first;
/// false (or no address) when the name is not found. Runs on a thread of its
/// own, so a slow answer only costs the transfer its time-out.
using Resolver = std::function<bool(const std::string& host, std::vector<std::string>& addresses)>;
/// Replaces the system's name lookup (for tests); an empty function restores it.
void set_resolver(Resolver resolver);

// url.cpp

/// Splits an http:// or https:// URL into host (as written, IPv6 in brackets),
/// port (the scheme's default when none), secure and path (with the query).
/// False for other schemes, user info, an empty or over-long host (255) or
/// path (2047), a port outside 1..65535, any byte outside 0x21..0x7E, and
/// plain http:// to anything but a loopback host (127.0.0.0/8, [::1], localhost).
bool crack_url(const std::string& url, std::string& host, u16& port, bool& secure, std::string& path);

/// The bounds of what a socket has read and its owner has not yet taken.
struct SocketLimits {
    std::size_t max_message = 1u << 20;  ///< a longer message ends the socket
    std::size_t max_waiting = 4096;      ///< messages (or results) waiting for the owner
    u64 max_waiting_bytes = 16u << 20;   ///< the received bytes behind them
};

namespace detail {

/// Where a socket's thread leaves each whole message it read (the keep-alive
/// texts aside): a queue of the owner's, shared with the socket.
class Inbox {
public:
    virtual ~Inbox() = default;
    /// On the socket's thread: takes one message; true when the socket is to
    /// read no further until resume is called.
    virtual bool put(std::string data, bool binary) = 0;
    /// Set by the socket before its thread starts: wakes the thread to read
    /// again. Called by the owner's thread once it made room.
    std::function<void()> resume;
};

}  // namespace detail

template <class T>
class ReadSocket;

/// A WebSocket to the online service ("https://" or "http://" URL). The
/// owner's calls never wait on the network; one thread of the socket's own
/// connects, sends, pings and receives. States: 0 connecting, 1 open, 2 closed.
/// Any failure of the connection (the lobby's close, a broken or over-long
/// frame, silence) closes it at once.
class Socket {
public:
    struct Message {
        std::string data;
        u8 binary = 0;  ///< 1: binary; 0: UTF-8 text
    };
    /// The keep-alive: a text "ping" every ping_ms, and the connection ends
    /// after silence_ms without a message from the other side.
    struct Timing {
        s32 ping_ms = 15000;
        s32 silence_ms = 45000;
    };
    static constexpr std::size_t max_outgoing = 256;
    static constexpr std::size_t max_incoming = 4096;
    static constexpr u64 max_incoming_bytes = 16u << 20;
    static constexpr std::size_t max_message = 1u << 20;

    explicit Socket(const std::string& url);
    Socket(const std::string& url, Timing timing);
    /// Sends a close (1000) when open and ends the socket's thread within
    /// about 1 s, whatever is in flight; at once once quit() was called.
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    /// Queues a message; dropped when the socket is closed or 256 wait.
    void send(std::string data, bool binary);
    /// Takes the oldest whole message received; false when none waits.
    /// Messages past the incoming limits are dropped.
    bool receive(Message& out);
    s32 state() const;
    /// The HTTP status of the upgrade's answer; 0 until known.
    s32 status() const;
    /// Why the socket closed; empty while it is not closed.
    std::string error() const;

    struct Impl;

private:
    template <class T>
    friend class ReadSocket;
    /// Messages go to inbox; receive() gives none.
    Socket(const std::string& url, Timing timing, std::size_t message_limit, std::shared_ptr<detail::Inbox> inbox);

    std::shared_ptr<Impl> m_impl;
};

/// A WebSocket whose messages are read on the socket's own thread into small
/// results of the owner's type T, which the owner takes a bounded number at a
/// time: what grows with what the other side sends never costs the owner's
/// thread more than a move per result. While limits.max_waiting results (or
/// results read from limits.max_waiting_bytes received bytes) wait, the
/// socket reads no further and the silence is not counted: the other side's
/// sending waits on TCP, and nothing is dropped. A message longer than
/// limits.max_message ends the socket. Otherwise as Socket.
template <class T>
class ReadSocket {
public:
    /// On the socket's thread: turns one message into out (a default T);
    /// false drops the message. Must not throw.
    using Reader = std::function<bool(std::string_view data, bool binary, T& out)>;

    ReadSocket(const std::string& url, const SocketLimits& limits, Reader reader, Socket::Timing timing = {})
        : m_queue(std::make_shared<Queue>(limits, std::move(reader))),
          m_socket(url, timing, limits.max_message, m_queue) {}

    /// As Socket::send.
    void send(std::string data, bool binary) { m_socket.send(std::move(data), binary); }
    /// Moves at most max waiting results, oldest first, to the end of out; how many.
    std::size_t take(std::vector<T>& out, std::size_t max) {
        return m_queue->take(max, [&out](T&& result) { out.push_back(std::move(result)); });
    }
    /// Moves the oldest waiting result into out; false when none waits.
    bool take(T& out) {
        return m_queue->take(1, [&out](T&& result) { out = std::move(result); }) == 1;
    }
    /// As Socket::state. Results may still wait once it is 2: read the state
    /// first, then take, to know that nothing more will come.
    s32 state() const { return m_socket.state(); }
    s32 status() const { return m_socket.status(); }
    std::string error() const { return m_socket.error(); }

private:
    class Queue final : public detail::Inbox {
    public:
        Queue(const SocketLimits& limits, Reader reader) : m_limits(limits), m_reader(std::move(reader)) {}

        bool put(std::string data, bool binary) override {
            T result{};
            const bool kept = m_reader(data, binary, result);
            const std::lock_guard lock(m_mutex);
            if (kept) {
                const u64 bytes = data.empty() ? 1 : data.size();
                m_bytes += bytes;
                m_waiting.push_back(Waiting{std::move(result), bytes});
            }
            m_paused = full();
            return m_paused;
        }

        template <class Sink>
        std::size_t take(std::size_t max, Sink&& sink) {
            std::size_t n = 0;
            bool wake = false;
            {
                const std::lock_guard lock(m_mutex);
                for (; n < max && !m_waiting.empty(); ++n) {
                    sink(std::move(m_waiting.front().result));
                    m_bytes -= m_waiting.front().bytes;
                    m_waiting.pop_front();
                }
                if (m_paused && !full()) {
                    m_paused = false;
                    wake = true;
                }
            }
            if (wake && resume) resume();
            return n;
        }

    private:
        struct Waiting {
            T result;
            u64 bytes;
        };
        bool full() const { return m_waiting.size() >= m_limits.max_waiting || m_bytes >= m_limits.max_waiting_bytes; }

        const SocketLimits m_limits;
        const Reader m_reader;
        std::mutex m_mutex;  // guards the fields below
        std::deque<Waiting> m_waiting;
        u64 m_bytes = 0;
        bool m_paused = false;
    };

    std::shared_ptr<Queue> m_queue;
    Socket m_socket;  // after the queue: its thread ends before the queue goes
};

}  // namespace qknet::http
