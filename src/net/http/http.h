#pragma once
// The client of the online service over HTTP, HTTPS and WebSocket.
//
// Every call of request, Client::request and stream blocks its thread until
// the answer is read or the transfer fails, so the online code calls them from
// background threads only. A Socket is owned by one thread that never waits
// on the network: its calls take the socket's mutex for a copy or a move.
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
#include <functional>
#include <memory>
#include <mutex>
#include <string>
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

/// A GET's own head: fields in place of or beside the client's, and the
/// answer's Location, so that the caller can follow a redirect by its rules.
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

/// A WebSocket to the online service ("https://" or "http://" URL). The
/// owner's calls never wait on the network; one thread of the socket's own
/// connects, sends, pings and receives. States: 0 connecting, 1 open, 2 closed.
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
    /// Sends a close (1000) when open, waits for its answer about 1 s at most,
    /// and ends the socket's thread.
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    /// Queues a message; dropped when the socket is closed or 256 wait.
    void send(std::string data, bool binary);
    /// Takes the oldest whole message received; false when none waits.
    bool receive(Message& out);
    s32 state() const;
    /// The HTTP status of the upgrade's answer; 0 until known.
    s32 status() const;
    /// Why the socket closed; empty while it is not closed.
    std::string error() const;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace qknet::http
