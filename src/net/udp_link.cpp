// The plain UDP link and the machine's outgoing IPv4 address.

#include "net/udp_link.h"

#include <algorithm>
#include <array>

#include "net/datagram_reader.h"
#include "net/datagrams.h"

namespace qknet {

// Keeps what the link needs between calls: its socket, the peer and the reader that hands out
// datagrams. After bind the link is unlocked, so receive records the sender of each netplay
// datagram in learned and send answers there, until lock copies learned to fixed. connect fills
// fixed and locks at once. From then on both directions use only fixed.
struct UdpLink::SocketState {
    SocketHandle socket = invalid_socket;
    SocketAddress fixed;   // the peer once locked
    SocketAddress learned; // the sender of the newest netplay datagram; length 0 = none
    bool started = false;  // this link started the system's network
    bool dual_stack = true;
    // The senders are checked as each datagram is handed out, against the lock of that time.
    DatagramReader reader;
};

namespace {

// An unspecified family matches nothing, not even another unspecified address. Families are
// compared as stored, so plain IPv4 and its mapped IPv6 form count as different peers.
bool same_peer(const SocketAddress& a, const SocketAddress& b) {
    const AddressFamily family = a.family();
    if (family == AddressFamily::unspecified || family != b.family() || a.port() != b.port()) return false;
    const std::span<const u8> x = a.ip(), y = b.ip();
    return std::equal(x.begin(), x.end(), y.begin(), y.end());
}

} // namespace

UdpLink::UdpLink(SocketApi& sockets) : m_sockets(sockets), m_state(std::make_unique<SocketState>()) {}

// The socket goes before the network under it, and stop runs only when this link's own open did
// the starting.
UdpLink::~UdpLink() {
    if (m_state->socket != invalid_socket) m_sockets.close(m_state->socket);
    if (m_state->started) m_sockets.stop();
}

bool UdpLink::open(std::string& error) {
    SocketState& s = *m_state;
    return open_link_socket(m_sockets, s.started, s.socket, s.dual_stack, error);
}

bool UdpLink::bind(u16 port, std::string& error) {
    if (!open(error)) return false;
    const SocketAddress local =
        SocketAddress::any(m_state->dual_stack ? AddressFamily::ipv6 : AddressFamily::ipv4, port);
    if (!m_sockets.bind(m_state->socket, local)) {
        error = "Couldn't use port " + std::to_string(port) +
                " (another program may have it): " + socket_error_text(m_sockets);
        // The socket stays open after a failed bind; the destructor closes it.
        return false;
    }
    return true;
}

bool UdpLink::connect(const std::string& host, u16 port, std::string& error) {
    if (!open(error)) return false;
    SocketState& s = *m_state;
    std::vector<SocketAddress> found;
    // A plain IPv4 socket can't reach IPv6 peers, so without dual stack only IPv4 results are
    // asked for.
    if (!m_sockets.resolve(host, std::to_string(port),
                           s.dual_stack ? AddressFamily::unspecified : AddressFamily::ipv4, found) ||
        found.empty()) {
        error = "Couldn't find " + host + ".";
        return false;
    }
    const SocketAddress& first = found.front();
    // A dual-stack socket reports IPv4 senders in mapped form (::ffff:a.b.c.d). The peer is stored
    // the same way, or same_peer would refuse its every datagram.
    if (s.dual_stack && first.family() == AddressFamily::ipv4) {
        std::array<u8, 4> ip{};
        std::copy_n(first.ip().begin(), 4, ip.begin());
        s.fixed = SocketAddress::v4_mapped(ip, first.port());
    } else {
        s.fixed = first;
    }
    locked = true;
    return true;
}

u16 UdpLink::local_port() {
    SocketAddress local;
    if (m_state->socket == invalid_socket || !m_sockets.local_name(m_state->socket, local)) return 0;
    return local.port();
}

std::string UdpLink::peer_text() {
    if (!locked) return {};
    const SocketAddress& peer = m_state->fixed;
    // A mapped address holds its IPv4 part in the last 4 of 16 bytes, hence the skip of 12.
    if (peer.is_v4_mapped()) return ip_text(AddressFamily::ipv4, peer.ip().subspan(12));
    return ip_text(peer.family(), peer.ip());
}

void UdpLink::send(const char* data, int length) {
    const SocketState& s = *m_state;
    if (s.socket == invalid_socket || length < 0) return;
    // An unlocked link that has heard no netplay datagram has nowhere to send, so the datagram is
    // dropped silently.
    const SocketAddress* to = locked ? &s.fixed : s.learned.length > 0 ? &s.learned : nullptr;
    if (!to) return;
    // A failed send is a lost datagram, which the session's protocol tolerates.
    m_sockets.send_to(s.socket, {reinterpret_cast<const u8*>(data), static_cast<std::size_t>(length)}, *to);
}

bool UdpLink::receive(std::vector<unsigned char>& out) {
    SocketState& s = *m_state;
    s.reader.begin_call();
    if (s.socket == invalid_socket) return false;
    // A bounded number of datagrams examined: a flood from strangers cannot hold the frame loop.
    for (int examined = 0; examined < max_reads_per_call; ++examined) {
        const ReceiveSlot* slot = s.reader.next(m_sockets, s.socket);
        if (!slot) return false;
        // A slot without a datagram still uses up one of the max_reads_per_call turns, as do the
        // strangers skipped below.
        if (slot->result.status != ReceiveStatus::taken) continue;
        // The reported length is capped at the buffer's size so that the span can't run past it.
        const std::span<const u8> datagram(slot->buffer.data(), std::min(slot->result.length, slot->buffer.size()));
        if (locked) {
            if (!same_peer(slot->from, s.fixed)) continue;
        } else {
            if (!is_netplay(datagram)) continue;
            // Until the lock the newest netplay sender wins, so replies may move from one address
            // to another.
            s.learned = slot->from;
        }
        out.assign(datagram.begin(), datagram.end());
        return true;
    }
    return false;
}

bool UdpLink::drained() const { return m_state->reader.drained(); }

void UdpLink::lock() {
    SocketState& s = *m_state;
    // With no sender learned yet the link stays unlocked and a later call can still lock it; once
    // locked, the peer never changes here.
    if (locked || s.learned.length == 0) return;
    s.fixed = s.learned;
    locked = true;
}

std::string local_ipv4(SocketApi& sockets) {
    if (!sockets.start()) return {};
    std::string text;
    const SocketHandle probe = sockets.open_udp(AddressFamily::ipv4);
    if (probe != invalid_socket) {
        // Connecting a UDP socket only picks the route; the address is a
        // public resolver's, and nothing is sent to it.
        SocketAddress local;
        if (sockets.connect(probe, SocketAddress::ipv4({9, 9, 9, 9}, 53)) && sockets.local_name(probe, local) &&
            local.family() == AddressFamily::ipv4) {
            text = ip_text(AddressFamily::ipv4, local.ip());
            // The wildcard address names no interface, so it is reported as no address.
            if (text == "0.0.0.0") text.clear();
        }
        sockets.close(probe);
    }
    sockets.stop();
    return text;
}

} // namespace qknet
