// The sockets of a POSIX system. Another system gets a file of its own beside
// this one. Nothing needs starting here, so start never fails; the error code
// is errno.

#if !defined(_WIN32)

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/socket_layer.h"

namespace qknet {
namespace {

// local_name and the receive calls tell the kernel it may write sizeof(sockaddr_storage) bytes
// into storage, so a smaller array would be overrun.
static_assert(sizeof(sockaddr_storage) <= sizeof(SocketAddress::storage));
// raw() hands out the storage as a sockaddr pointer, which needs the system's alignment.
static_assert(alignof(sockaddr_storage) <= alignof(SocketAddress));

// Unspecified becomes AF_UNSPEC, which lets getaddrinfo in resolve return addresses of either
// family.
int family_code(AddressFamily family) {
    switch (family) {
    case AddressFamily::ipv4: return AF_INET;
    case AddressFamily::ipv6: return AF_INET6;
    case AddressFamily::unspecified: break;
    }
    return AF_UNSPEC;
}

// The 0 for unspecified is what makes ip_text and ip_from_text turn that family down.
std::size_t ip_size(AddressFamily family) {
    return family == AddressFamily::ipv4 ? 4 : family == AddressFamily::ipv6 ? 16 : 0;
}

// These give the kernel the storage itself, not a copy, so what a call writes through the pointer
// lands in the SocketAddress. The length has to be set separately.
sockaddr* raw(SocketAddress& a) { return reinterpret_cast<sockaddr*>(a.storage.data()); }
const sockaddr* raw(const SocketAddress& a) { return reinterpret_cast<const sockaddr*>(a.storage.data()); }

// Copies the bytes out instead of casting the pointer, so fields are read from a real T and the
// aliasing rules hold. T must be no larger than the storage.
template <class T> T read_as(const SocketAddress& a) {
    T v;
    std::memcpy(&v, a.storage.data(), sizeof v);
    return v;
}

// The reverse of read_as: the length becomes the size of T, which the kernel expects for that
// family, and the bytes behind it stay zero.
template <class T> SocketAddress address_of(const T& v) {
    SocketAddress a;
    std::memcpy(a.storage.data(), &v, sizeof v);
    a.length = static_cast<int>(sizeof v);
    return a;
}

// Holds no state of its own: each operation works on the handle passed in, and its caller owns
// that handle until close. Failures come back as false, invalid_socket or a status, with the cause
// left in errno for last_error.
class PosixSockets final : public SocketApi {
public:
    bool start() override { return true; }
    void stop() override {}

    SocketHandle open_udp(AddressFamily family) override {
        const int fd = ::socket(family_code(family), SOCK_DGRAM, IPPROTO_UDP);
        return fd < 0 ? invalid_socket : fd;
    }

    bool set_ipv6_only(SocketHandle socket, bool on) override {
        const int value = on ? 1 : 0;
        return ::setsockopt(fd(socket), IPPROTO_IPV6, IPV6_V6ONLY, &value, sizeof value) == 0;
    }

    bool set_buffer_sizes(SocketHandle socket, int bytes) override {
        // Both options are set before the results are combined; joining the calls directly with &&
        // would skip the receive buffer whenever the send buffer was refused.
        const bool send = ::setsockopt(fd(socket), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
        const bool receive = ::setsockopt(fd(socket), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
        return send && receive;
    }

    bool set_non_blocking(SocketHandle socket) override {
        // The present flags are read first and O_NONBLOCK added to them, because F_SETFL replaces
        // the whole set. If reading fails, nothing is written.
        const int flags = ::fcntl(fd(socket), F_GETFL, 0);
        return flags >= 0 && ::fcntl(fd(socket), F_SETFL, flags | O_NONBLOCK) == 0;
    }

    bool bind(SocketHandle socket, const SocketAddress& local) override {
        return ::bind(fd(socket), raw(local), static_cast<socklen_t>(local.length)) == 0;
    }

    bool connect(SocketHandle socket, const SocketAddress& peer) override {
        return ::connect(fd(socket), raw(peer), static_cast<socklen_t>(peer.length)) == 0;
    }

    bool local_name(SocketHandle socket, SocketAddress& out) override {
        out = SocketAddress{};
        // Goes in as the room available and comes back as the size of the address, which then
        // becomes out.length. On failure out stays an empty address of length 0.
        socklen_t length = sizeof(sockaddr_storage);
        if (::getsockname(fd(socket), raw(out), &length) != 0) return false;
        out.length = static_cast<int>(length);
        return true;
    }

    // Empties out first, so old results never mix with new ones. It returns false both when the
    // lookup fails and when it yields no usable address, so true means at least one entry.
    bool resolve(const std::string& host, const std::string& service, AddressFamily family,
                 std::vector<SocketAddress>& out) override {
        out.clear();
        addrinfo hints{};
        hints.ai_family = family_code(family);
        // Without a socket type getaddrinfo would list the same address once for each type, and
        // out would hold duplicates.
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* list = nullptr;
        if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0) return false;
        for (const addrinfo* i = list; i; i = i->ai_next) {
            // Keeps the copy below within storage; an entry without an address or with one too
            // large is passed over and the rest are still used.
            if (!i->ai_addr || i->ai_addrlen > sizeof(sockaddr_storage)) continue;
            SocketAddress a;
            std::memcpy(a.storage.data(), i->ai_addr, i->ai_addrlen);
            a.length = static_cast<int>(i->ai_addrlen);
            out.push_back(a);
        }
        ::freeaddrinfo(list);
        return !out.empty();
    }

    bool send_to(SocketHandle socket, std::span<const u8> data, const SocketAddress& to) override {
        // On a non-blocking socket a full send buffer also gives false, so false does not mean
        // that the socket is broken.
        return ::sendto(fd(socket), data.data(), data.size(), 0, raw(to), static_cast<socklen_t>(to.length)) >= 0;
    }

    // The call passes no flag against waiting, so it returns at once only on a socket that went
    // through set_non_blocking.
    Received receive_from(SocketHandle socket, std::span<u8> buffer, SocketAddress& from) override {
        // recvmsg reports a datagram cut short by the buffer (MSG_TRUNC), so
        // one too long is skipped rather than delivered in part.
        iovec part{buffer.data(), buffer.size()};
        msghdr message{};
        message.msg_name = from.storage.data();
        message.msg_namelen = sizeof(sockaddr_storage);
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        const ssize_t n = ::recvmsg(fd(socket), &message, 0);
        if (n < 0) return {failure_status(errno), 0};
        // Set before the length check, so the sender is known for a datagram that was too long as
        // well.
        from.length = static_cast<int>(message.msg_namelen);
        if (message.msg_flags & MSG_TRUNC) return {ReceiveStatus::too_long, 0};
        return {ReceiveStatus::taken, static_cast<std::size_t>(n)};
    }

#if defined(__linux__)
    // One recvmmsg takes every datagram waiting, up to the slots: a short
    // batch tells the socket is empty without a read that finds nothing.
    std::size_t receive_batch(SocketHandle socket, std::span<ReceiveSlot> slots) override {
        // Bounds the header arrays on the stack; more slots are served in rounds. With 40 slots
        // the rounds ask for 16, 16 and 8, as long as each comes back full.
        static constexpr std::size_t most = 16;
        std::array<mmsghdr, most> headers;
        std::array<iovec, most> parts;
        std::size_t filled = 0;
        while (filled < slots.size()) {
            const std::size_t count = std::min(most, slots.size() - filled);
            for (std::size_t i = 0; i < count; ++i) {
                ReceiveSlot& slot = slots[filled + i];
                slot.from = SocketAddress{};
                parts[i] = {slot.buffer.data(), slot.buffer.size()};
                // The arrays start uninitialized and are reused each round, so the header is
                // cleared to leave no stray control buffer or old flags for the kernel to act on.
                headers[i] = {};
                headers[i].msg_hdr.msg_name = slot.from.storage.data();
                headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
                headers[i].msg_hdr.msg_iov = &parts[i];
                headers[i].msg_hdr.msg_iovlen = 1;
            }
            const int n = ::recvmmsg(fd(socket), headers.data(), static_cast<unsigned>(count), 0, nullptr);
            if (n < 0) {
                // An earlier datagram refused by the other host is reported
                // alone, as a single read does; the datagrams behind it wait.
                const ReceiveStatus status = failure_status(errno);
                // Any other error, an empty socket included, ends the batch. Slots filled in
                // earlier rounds are still returned, and the slot at index filled is not counted.
                if (status != ReceiveStatus::refused && status != ReceiveStatus::too_long) break;
                slots[filled++].result = {status, 0};
                // The error used up one slot, so the loop goes round again for the datagrams
                // behind it, with count worked out anew from the slots left.
                continue;
            }
            // The kernel filled the first n headers in order, so header i belongs to slot filled +
            // i. Slots from n on were prepared but received nothing.
            for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
                ReceiveSlot& slot = slots[filled + i];
                const msghdr& message = headers[i].msg_hdr;
                slot.from.length = static_cast<int>(message.msg_namelen);
                slot.result = message.msg_flags & MSG_TRUNC ? Received{ReceiveStatus::too_long, 0}
                                                            : Received{ReceiveStatus::taken, headers[i].msg_len};
            }
            filled += static_cast<std::size_t>(n);
            // Fewer than asked for ends the batch: with 5 datagrams for 16 slots, n is 5 and the
            // function returns 5 without another system call.
            if (static_cast<std::size_t>(n) < count) break;
        }
        return filled;
    }
#endif

    void close(SocketHandle socket) override { ::close(fd(socket)); }

    int last_error() const override { return errno; }

private:
    static int fd(SocketHandle socket) { return static_cast<int>(socket); }

    // Sorts errno for both receive paths, so a single read and a batch report the same error
    // alike. Pass errno before any other call can change it.
    static ReceiveStatus failure_status(int code) {
        switch (code) {
        case EMSGSIZE: return ReceiveStatus::too_long;
        case ECONNREFUSED:
        case ECONNRESET: return ReceiveStatus::refused;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        // Compiled only where the two codes differ; where they are equal, a second case with the
        // same value would not compile.
        case EWOULDBLOCK:
#endif
            return ReceiveStatus::would_block;
        default: return ReceiveStatus::failed;
        }
    }
};

} // namespace

AddressFamily SocketAddress::family() const {
    // A default SocketAddress has length 0 and ends here as unspecified, so port() gives 0 and
    // ip() an empty span for it.
    if (length < static_cast<int>(sizeof(sa_family_t))) return AddressFamily::unspecified;
    switch (read_as<sockaddr>(*this).sa_family) {
    case AF_INET: return AddressFamily::ipv4;
    case AF_INET6: return AddressFamily::ipv6;
    default: return AddressFamily::unspecified;
    }
}

u16 SocketAddress::port() const {
    switch (family()) {
    case AddressFamily::ipv4: return ntohs(read_as<sockaddr_in>(*this).sin_port);
    case AddressFamily::ipv6: return ntohs(read_as<sockaddr_in6>(*this).sin6_port);
    case AddressFamily::unspecified: break;
    }
    return 0;
}

// The span points into this object's storage, in network byte order. It must not outlive the
// address, and it shows new bytes if the address is overwritten.
std::span<const u8> SocketAddress::ip() const {
    switch (family()) {
    case AddressFamily::ipv4: return {storage.data() + offsetof(sockaddr_in, sin_addr), 4};
    case AddressFamily::ipv6: return {storage.data() + offsetof(sockaddr_in6, sin6_addr), 16};
    case AddressFamily::unspecified: break;
    }
    return {};
}

bool SocketAddress::is_v4_mapped() const {
    // Comes before the memcmp because only an IPv6 address guarantees the 16 bytes it reads from;
    // ip() may otherwise be 4 bytes or none.
    if (family() != AddressFamily::ipv6) return false;
    static constexpr u8 prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(ip().data(), prefix, sizeof prefix) == 0;
}

SocketAddress SocketAddress::ipv4(std::array<u8, 4> ip, u16 port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    std::memcpy(&a.sin_addr, ip.data(), ip.size());
    return address_of(a);
}

SocketAddress SocketAddress::ipv6(std::array<u8, 16> ip, u16 port) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    std::memcpy(&a.sin6_addr, ip.data(), ip.size());
    return address_of(a);
}

SocketAddress SocketAddress::v4_mapped(std::array<u8, 4> ip, u16 port) {
    std::array<u8, 16> mapped{};
    mapped[10] = mapped[11] = 0xFF;
    std::memcpy(mapped.data() + 12, ip.data(), ip.size());
    return ipv6(mapped, port);
}

SocketAddress SocketAddress::any(AddressFamily family, u16 port) {
    // An all-zero address is the any-address in both families. Unspecified falls to the IPv4 form.
    return family == AddressFamily::ipv6 ? ipv6({}, port) : ipv4({}, port);
}

SocketApi& system_sockets() {
    // Built on the first call and shared by all callers, so the reference stays good until the
    // program's statics are destroyed.
    static PosixSockets sockets;
    return sockets;
}

std::string ip_text(AddressFamily family, std::span<const u8> ip) {
    // inet_ntop takes no input length and reads as many bytes as the family needs, so the span
    // must match it exactly.
    if (ip.empty() || ip.size() != ip_size(family)) return {};
    char text[65] = {};
    if (!::inet_ntop(family_code(family), ip.data(), text, sizeof text)) return {};
    return text;
}

bool ip_from_text(AddressFamily family, const std::string& text, std::span<u8> out) {
    const std::size_t size = ip_size(family);
    if (size == 0 || out.size() < size) return false;
    // Parsed into a local buffer first, so out is left untouched when the text is no address. A
    // longer out is accepted, and only its first 4 or 16 bytes are written.
    u8 bytes[16] = {};
    if (::inet_pton(family_code(family), text.c_str(), bytes) != 1) return false;
    std::memcpy(out.data(), bytes, size);
    return true;
}

} // namespace qknet

#endif // !_WIN32
