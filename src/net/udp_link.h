#pragma once
// The plain UDP link: one non-blocking socket, IPv6 with IPv4 peers accepted
// as mapped addresses where the system allows it, plain IPv4 otherwise. A
// hosting side binds a port and learns its peer from the netplay datagrams
// that arrive until the session locks the link; a joining side resolves the
// host and fixes the peer at once.

#include <memory>
#include <string>
#include <vector>

#include "core/common/types.h"
#include "net/link.h"
#include "net/socket_layer.h"

namespace qknet {

/// A link over one UDP socket, opened once by bind (hosting) or connect (joining).
class UdpLink : public Link {
public:
    /// The peer is fixed: only its datagrams are taken.
    bool locked = false;

    // udp_link.cpp

    /// No socket yet; tests pass a socket layer of their own.
    explicit UdpLink(SocketApi& sockets = system_sockets());
    ~UdpLink() override;
    UdpLink(const UdpLink&) = delete;
    UdpLink& operator=(const UdpLink&) = delete;

    /// Opens the socket and binds it to the port on every local address; on false, error says why.
    bool bind(u16 port, std::string& error);
    /// Opens the socket and fixes the first address of host and port as the peer; on false, error says why.
    bool connect(const std::string& host, u16 port, std::string& error);
    /// The port the socket is bound to; 0 when none is open or the system cannot tell.
    u16 local_port();
    /// While locked, the fixed peer's address without the port (a mapped IPv4 address as IPv4); else empty.
    std::string peer_text();

    void send(const char* data, int length) override;
    bool receive(std::vector<unsigned char>& out) override;
    void lock() override;
    bool drained() const override;

    /// The most datagrams one receive call examines.
    static constexpr int max_reads_per_call = 256;

private:
    struct SocketState;

    bool open(std::string& error);

    SocketApi& m_sockets;
    std::unique_ptr<SocketState> m_state;
};

/// This machine's outgoing IPv4 address as dotted text, or empty. Sends nothing and never blocks.
std::string local_ipv4(SocketApi& sockets = system_sockets());

} // namespace qknet
