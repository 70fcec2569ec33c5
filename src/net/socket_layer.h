#pragma once
// The system's datagram sockets, as the netplay links use them: a small layer
// of our own with one implementation per system (socket_layer_posix.cpp here),
// behind an interface that tests wrap to make single operations fail.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/types.h"

namespace qknet {

/// The system's socket handle.
using SocketHandle = std::intptr_t;
/// The handle of no socket.
inline constexpr SocketHandle invalid_socket = -1;

/// Address families the links speak; `unspecified` is any other, or "any" when resolving.
enum class AddressFamily : u8 { unspecified, ipv4, ipv6 };

/// A socket address in the system's own layout (a full-size address storage) and its length.
struct SocketAddress {
    alignas(8) std::array<u8, 128> storage{};
    int length = 0;

    // socket_layer_posix.cpp

    /// The family the storage holds.
    AddressFamily family() const;
    /// The port in host order; 0 for another family.
    u16 port() const;
    /// The 4 (IPv4) or 16 (IPv6) address bytes; empty for another family.
    std::span<const u8> ip() const;
    /// An IPv6 address of the form ::ffff:a.b.c.d.
    bool is_v4_mapped() const;

    /// An IPv4 socket address (length 16 on this system's layout).
    static SocketAddress ipv4(std::array<u8, 4> ip, u16 port);
    /// An IPv6 socket address, flow information and scope zero (length 28).
    static SocketAddress ipv6(std::array<u8, 16> ip, u16 port);
    /// The IPv4-mapped IPv6 form of an IPv4 address.
    static SocketAddress v4_mapped(std::array<u8, 4> ip, u16 port);
    /// The any-address of the family (every local address) with the port.
    static SocketAddress any(AddressFamily family, u16 port);
};

/// How one datagram read ended.
enum class ReceiveStatus : u8 {
    taken,       ///< a datagram is in the buffer
    too_long,    ///< longer than the buffer; it is lost
    refused,     ///< the system reports an earlier datagram refused by the other host
    would_block, ///< nothing is waiting
    failed,      ///< any other error
};

/// The outcome of one read: its status and, when taken, the datagram's length.
struct Received {
    ReceiveStatus status = ReceiveStatus::failed;
    std::size_t length = 0;
};

/// One datagram of a batch read: the buffer it goes to, its sender, and how its read ended.
struct ReceiveSlot {
    std::span<u8> buffer;
    SocketAddress from;
    Received result;
};

/// The socket operations the links use. The system's own is system_sockets();
/// tests derive from it to fail chosen operations.
class SocketApi {
public:
    virtual ~SocketApi() = default;

    /// Starts the system's network for one user (Winsock 2.2); never fails where nothing needs starting.
    virtual bool start() = 0;
    /// Undoes one start.
    virtual void stop() = 0;
    /// A UDP datagram socket of the family, or invalid_socket.
    virtual SocketHandle open_udp(AddressFamily family) = 0;
    /// The IPv6-only option; off lets IPv4 peers reach an IPv6 socket as mapped addresses.
    virtual bool set_ipv6_only(SocketHandle socket, bool on) = 0;
    /// Asks for send and receive buffers of the size; the system may grant less.
    virtual bool set_buffer_sizes(SocketHandle socket, int bytes) = 0;
    virtual bool set_non_blocking(SocketHandle socket) = 0;
    virtual bool bind(SocketHandle socket, const SocketAddress& local) = 0;
    /// Fixes the socket's peer (for a UDP socket this sends nothing).
    virtual bool connect(SocketHandle socket, const SocketAddress& peer) = 0;
    /// The address the socket is bound to.
    virtual bool local_name(SocketHandle socket, SocketAddress& out) = 0;
    /// The addresses of a host name or address text and service (a port's decimal text) for
    /// datagram sockets of the family (unspecified: any), in the resolver's order.
    virtual bool resolve(const std::string& host, const std::string& service, AddressFamily family,
                         std::vector<SocketAddress>& out) = 0;
    /// Sends one datagram; false when the system refused it.
    virtual bool send_to(SocketHandle socket, std::span<const u8> data, const SocketAddress& to) = 0;
    /// Reads one datagram into the buffer and its sender into from; never blocks.
    virtual Received receive_from(SocketHandle socket, std::span<u8> buffer, SocketAddress& from) = 0;
    /// Reads the datagrams waiting into the slots, in order, never blocking, and returns how many
    /// slots it filled (each taken, too_long or refused). Fewer than the slots means nothing more
    /// was waiting, or a read failed. This form reads one at a time (socket_layer.cpp); a system
    /// that reads many in one call overrides it.
    virtual std::size_t receive_batch(SocketHandle socket, std::span<ReceiveSlot> slots);
    virtual void close(SocketHandle socket) = 0;
    /// The system's code of the last failed operation on this thread.
    virtual int last_error() const = 0;
};

// socket_layer_posix.cpp

/// The system's sockets.
SocketApi& system_sockets();

/// The system's text form of an address (inet_ntop); empty when it has none.
std::string ip_text(AddressFamily family, std::span<const u8> ip);
/// Reads an address text of the family (inet_pton) into out (4 or 16 bytes); false when it is not one.
bool ip_from_text(AddressFamily family, const std::string& text, std::span<u8> out);

// socket_layer.cpp

/// "error " and the decimal code of the last socket error.
std::string socket_error_text(const SocketApi& api = system_sockets());

/// A link's socket, opened the way every link opens it: the network started unless
/// started says so already, a UDP socket of the IPv6 family taking IPv4 peers as
/// mapped addresses (dual_stack true) or else of the IPv4 family, large buffers,
/// non-blocking. On false, error holds the text and socket is invalid_socket.
bool open_link_socket(SocketApi& api, bool& started, SocketHandle& socket, bool& dual_stack, std::string& error);

} // namespace qknet
