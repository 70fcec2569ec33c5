#pragma once
// Network addresses as the room link and the online code keep them: one
// canonical text per address ("192.0.2.7:3478", "[2001:db8::1]:9"), compared
// byte for byte, and the small operations on such texts. IPv4 and IPv4-mapped
// IPv6 addresses are always written as the dotted quad, so an address reads
// the same whether it came through a dual-stack socket or an IPv4 one.

#include <string>
#include <string_view>

#include "core/common/types.h"
#include "net/socket_layer.h"

namespace qknet {

namespace stun {
struct Endpoint;
}

// address_text.cpp

/// The host part: inside "[...]", else before the last ':', else the whole text.
std::string address_host(std::string_view text);
/// Whether the host is in a private, link-local or unique-local range.
bool is_private_address(std::string_view text);
/// Whether a peer may be sent to at this address: a real unicast host and port.
bool is_usable_candidate(std::string_view text, bool loopback_ok);

/// The canonical text of a socket address; empty for a family that is neither IPv4 nor IPv6.
std::string socket_address_text(const SocketAddress& address);
/// Reads "host:port" into a socket address: IPv4 hosts, and IPv6 hosts only with
/// dual_stack, which also turns IPv4 hosts into their mapped IPv6 form.
bool parse_socket_address(std::string_view text, bool dual_stack, SocketAddress& out);
/// The canonical form of an address text from outside; empty when it does not parse.
std::string normal_address_text(std::string_view text);
/// The canonical text of the first address of a host name (IPv4 preferred), or
/// empty. Blocks while the name is looked up: for worker threads.
std::string resolve_address(const std::string& host, u16 port, SocketApi& sockets = system_sockets());

namespace stun {
/// An address text as an endpoint: IPv4 when it reads so, else IPv6.
bool endpoint_from_text(std::string_view text, Endpoint& out);
}  // namespace stun

}  // namespace qknet
