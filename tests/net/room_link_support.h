#pragma once
// What the room link tests share: plain loopback sockets of the test's own
// (peers, strangers, a STUN server or relay played by the test), a bounded
// wait for a datagram, and the STUN messages a link handed to its sockets.

#include <gtest/gtest.h>
#include <poll.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "faulty_sockets.h"
#include "net/address_text.h"
#include "net/room_link.h"
#include "net/stun.h"
#include "net_test_support.h"

namespace qknet_test {

/// Waits until the socket has something to read, at most timeout_ms; loopback
/// normally delivers within the sender's call, so this only bounds a bad day.
inline bool wait_readable(qknet::SocketHandle socket, int timeout_ms = 5000) {
    pollfd p{static_cast<int>(socket), POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) == 1;
}

/// A plain UDP socket bound to one loopback address ("127.0.0.2", "::1" ...) and a free port.
class LoopbackSocket {
public:
    /// What arrived, and from where (canonical text).
    struct Datagram {
        bytes data;
        std::string from;
    };

    explicit LoopbackSocket(const std::string& ip = "127.0.0.1") {
        qknet::SocketApi& api = qknet::system_sockets();
        const qknet::AddressFamily family =
            ip.find(':') != std::string::npos ? qknet::AddressFamily::ipv6 : qknet::AddressFamily::ipv4;
        std::array<u8, 16> raw{};
        if (!qknet::ip_from_text(family, ip, raw)) return;
        const qknet::SocketAddress local = family == qknet::AddressFamily::ipv6
                                               ? qknet::SocketAddress::ipv6(raw, 0)
                                               : qknet::SocketAddress::ipv4({raw[0], raw[1], raw[2], raw[3]}, 0);
        m_socket = api.open_udp(family);
        if (m_socket == qknet::invalid_socket) return;
        api.set_non_blocking(m_socket);
        qknet::SocketAddress name;
        if (api.bind(m_socket, local) && api.local_name(m_socket, name)) m_address = qknet::socket_address_text(name);
    }
    ~LoopbackSocket() {
        if (m_socket != qknet::invalid_socket) qknet::system_sockets().close(m_socket);
    }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    bool bound() const { return !m_address.empty(); }
    /// The bound address, canonical ("127.0.0.2:40123", "[::1]:40124").
    const std::string& address() const { return m_address; }
    qknet::SocketHandle handle() const { return m_socket; }

    /// Sends to an address text.
    void send(const std::string& to, std::span<const u8> data) {
        qknet::SocketAddress address;
        ASSERT_TRUE(qknet::parse_socket_address(to, to.starts_with("["), address)) << to;
        ASSERT_TRUE(qknet::system_sockets().send_to(m_socket, data, address)) << "to " << to;
    }
    void send(const std::string& to, const std::string& text) { send(to, bytes_of(text)); }

    /// The next datagram, waiting at most timeout_ms for it.
    std::optional<Datagram> take(int timeout_ms = 5000) {
        if (!wait_readable(m_socket, timeout_ms)) return std::nullopt;
        std::array<u8, 4096> buffer{};
        qknet::SocketAddress from;
        const qknet::Received r = qknet::system_sockets().receive_from(m_socket, buffer, from);
        if (r.status != qknet::ReceiveStatus::taken) return std::nullopt;
        return Datagram{bytes(buffer.begin(), buffer.begin() + r.length), qknet::socket_address_text(from)};
    }
    /// Reads and forgets everything waiting.
    void drain() {
        while (take(0)) {
        }
    }

private:
    qknet::SocketHandle m_socket = qknet::invalid_socket;
    std::string m_address;
};

inline bool ipv6_loopback_present() { return LoopbackSocket("::1").bound(); }

/// Where a link reaches a loopback socket of the test's: its IPv4 loopback address and port.
inline std::string loopback_address(qknet::RoomLink& link) {
    return "127.0.0.1:" + std::to_string(link.local_port());
}

/// Lets the link read what was sent to it: waits until its socket has a datagram,
/// then receives until nothing waits; the netplay datagrams it delivered.
inline std::vector<bytes> deliver(qknet::RoomLink& link) {
    std::vector<bytes> delivered;
    EXPECT_TRUE(wait_readable(link.state().socket)) << "nothing reached the link";
    bytes out;
    while (link.receive(out)) delivered.push_back(out);
    return delivered;
}

/// A STUN message the link sent, as decoded, with its bytes and destination.
struct SentMessage {
    qknet::stun::Message message;
    bytes raw;
    std::string to;
};

/// The STUN messages among the sends from index first on, to the address when one is given.
inline std::vector<SentMessage> stun_sent(const FaultySockets& sockets, std::size_t first = 0,
                                          const std::string& to = {}) {
    std::vector<SentMessage> out;
    for (std::size_t i = first; i < sockets.sent.size(); ++i) {
        const FaultySockets::Sent& s = sockets.sent[i];
        SentMessage m{{}, bytes(s.data.begin(), s.data.end()), qknet::socket_address_text(s.to)};
        if (!qknet::stun::decode(s.data.data(), s.data.size(), m.message)) continue;
        if (to.empty() || m.to == to) out.push_back(std::move(m));
    }
    return out;
}

/// The sent STUN messages of one type.
inline std::vector<SentMessage> of_type(const std::vector<SentMessage>& sent, u16 type) {
    std::vector<SentMessage> out;
    for (const SentMessage& m : sent)
        if (m.message.type == type) out.push_back(m);
    return out;
}

/// An answer of the type to a request: same transaction id, no attributes yet.
inline qknet::stun::Message answer_to(const qknet::stun::Message& request, u16 type) {
    qknet::stun::Message m;
    m.type = type;
    m.transaction_id = request.transaction_id;
    return m;
}

/// An ERROR-CODE value for a code.
inline void add_error(qknet::stun::Message& m, int code) {
    const u8 value[4] = {0, 0, static_cast<u8>(code / 100), static_cast<u8>(code % 100)};
    m.add(qknet::stun::error_code_attribute, value, sizeof value);
}

inline void add_text(qknet::stun::Message& m, u16 type, const std::string& text) { m.add(type, text.data(), text.size()); }

inline qknet::stun::Endpoint endpoint_of(const std::string& text) {
    qknet::stun::Endpoint e;
    EXPECT_TRUE(qknet::stun::endpoint_from_text(text, e)) << text;
    return e;
}

/// An address as the link's logs show it once masked.
inline std::string masked(const std::string& address) { return "<" + address + ">"; }

/// The LIFETIME a message carries; -1 without one.
inline long lifetime_of(const qknet::stun::Message& m) {
    const std::vector<u8>* v = m.find(qknet::stun::lifetime);
    if (!v || v->size() != 4) return -1;
    return long{(*v)[0]} << 24 | long{(*v)[1]} << 16 | long{(*v)[2]} << 8 | long{(*v)[3]};
}

/// A room link on the test's clock and a socket layer that records every send;
/// loopback candidates allowed, opened on a free port unless told not to.
struct TestLink {
    double now = 0;
    FaultySockets sockets;
    qknet::RoomLink link{sockets, ManualClock{&now}};

    explicit TestLink(bool open_now = true) {
        link.set_loopback_ok(true);
        if (open_now) open();
    }
    void open() {
        std::string error;
        ASSERT_TRUE(link.open(0, error)) << error;
    }
    /// Where loopback sockets of the test reach the link.
    std::string address() { return loopback_address(link); }
    /// Moves the clock and runs the link's timers.
    void at(double ms) {
        now = ms;
        link.poll();
    }
    /// The STUN messages sent from index first on, to the address when given.
    std::vector<SentMessage> stun_since(std::size_t first, const std::string& to = {}) const {
        return stun_sent(sockets, first, to);
    }
    /// Destinations (canonical) of the sends from index first on.
    std::vector<std::string> destinations_since(std::size_t first) const {
        std::vector<std::string> out;
        for (std::size_t i = first; i < sockets.sent.size(); ++i)
            out.push_back(qknet::socket_address_text(sockets.sent[i].to));
        return out;
    }
};

/// Brings the link's relay to ready through a relay the test plays, which
/// answers the first Allocate with the relayed address (no challenge).
inline void make_relay_ready(TestLink& t, LoopbackSocket& relay, const std::string& relayed) {
    const std::size_t mark = t.sockets.sent.size();
    t.link.set_relay(relay.address(), "user", "secret");
    t.link.poll();
    const std::vector<SentMessage> asked = of_type(t.stun_since(mark, relay.address()), qknet::stun::allocate_request);
    ASSERT_EQ(asked.size(), 1u);
    qknet::stun::Message ok = answer_to(asked[0].message, qknet::stun::allocate_success);
    ok.add_address(qknet::stun::xor_relayed_address, endpoint_of(relayed));
    relay.send(t.address(), qknet::stun::encode(ok, {}));
    deliver(t.link);
    relay.drain();
    ASSERT_EQ(t.link.relay_address(), relayed);
}

} // namespace qknet_test
