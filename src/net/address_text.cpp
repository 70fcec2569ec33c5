#include "net/address_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <span>
#include <vector>

#include "net/stun.h"

namespace qknet {

namespace {

// The port after the last ':': 1 to 5 decimal digits worth 1..65535; 0 for
// anything else (a sign, a blank, a trailing character, no ':').
u16 address_port(std::string_view text) {
    // The last ':' passes over those inside an IPv6 host.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return 0;
    const std::string_view digits = text.substr(colon + 1);
    // Five digits reach 99999 at most, so the sum cannot overflow; 65536 and above become 0 at the
    // end.
    if (digits.empty() || digits.size() > 5) return 0;
    u32 port = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return 0;
        port = port * 10 + static_cast<u32>(c - '0');
    }
    return port <= 0xFFFF ? static_cast<u16>(port) : 0;
}

bool is_scanf_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The host read the way scanf's "%u.%u.%u.%u" reads it: each number after
// optional blanks and sign, the dots exact, anything after the fourth number
// ignored. A number beyond 32 bits stays at the largest value instead of
// wrapping round into a small one.
bool read_four_numbers(std::string_view host, std::array<u32, 4>& out) {
    // Blanks may follow a dot but not precede it: "1. 2.3.4" reads and "1 .2.3.4" does not. On
    // failure out may already hold some of the numbers.
    std::size_t i = 0;
    for (int n = 0; n < 4; ++n) {
        if (n != 0) {
            if (i >= host.size() || host[i] != '.') return false;
            ++i;
        }
        while (i < host.size() && is_scanf_space(host[i])) ++i;
        bool negative = false;
        if (i < host.size() && (host[i] == '+' || host[i] == '-')) negative = host[i++] == '-';
        const std::size_t first = i;
        u64 value = 0;
        // Limiting at each digit keeps the next multiplication within 64 bits. 4294967297 stays at
        // 4294967295, where wrapping would give 1.
        for (; i < host.size() && host[i] >= '0' && host[i] <= '9'; ++i)
            value = std::min<u64>(value * 10 + static_cast<u64>(host[i] - '0'), 0xFFFFFFFF);
        if (i == first) return false;
        out[n] = negative ? static_cast<u32>(0 - value) : static_cast<u32>(value);
    }
    return true;
}

// A host text for the system's address readers, which stop at a zero byte:
// "1.2.3.4\0junk" must not read as 1.2.3.4.
bool has_zero_byte(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Needs at least four bytes in ip. The longest text is 21 characters, so it fits the buffer.
std::string dotted_quad(std::span<const u8> ip, u16 port) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", ip[0], ip[1], ip[2], ip[3], port);
    return text;
}

std::string lower(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values, which a plain char above 127 may have.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::string address_host(std::string_view text) {
    if (text.empty()) return {};
    if (text[0] == '[') {
        const std::size_t close = text.find(']');
        // For "[::1]:80" the bracket closes at index 4 and the host is the 3 characters from index
        // 1. With no closing bracket the rest of the text is the host.
        return std::string(text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    }
    // Without brackets the last ':' ends the host even in IPv6 text: "fe80::1" gives "fe80:".
    const std::size_t colon = text.rfind(':');
    return std::string(colon == std::string_view::npos ? text : text.substr(0, colon));
}

bool is_private_address(std::string_view text) {
    // The port is not checked, so an address without one is judged as well.
    const std::string host = address_host(text);
    std::array<u32, 4> n{};
    if (read_four_numbers(host, n))
        return n[0] == 10 || (n[0] == 172 && n[1] >= 16 && n[1] <= 31) || (n[0] == 192 && n[1] == 168) ||
               (n[0] == 169 && n[1] == 254);
    if (host.size() < 2) return false;
    // fc00::/7 unique-local, fe80::/10 link-local (and the old site-local).
    const std::string start = lower(host.substr(0, 2));
    return start == "fc" || start == "fd" || start == "fe";
}

bool is_usable_candidate(std::string_view text, bool loopback_ok) {
    const std::string host = address_host(text);
    if (host.empty() || address_port(text) == 0) return false;
    std::array<u32, 4> n{};
    if (read_four_numbers(host, n)) {
        // Decided before the range test, which 127 would pass.
        if (n[0] == 127) return loopback_ok;
        // The first number leaves out 0 and everything from 224 up, where multicast begins;
        // numbers held at the 32-bit limit fail too.
        return n[0] >= 1 && n[0] <= 223 && n[1] <= 255 && n[2] <= 255 && n[3] <= 255;
    }
    const std::string h = lower(host);
    if (h == "::" || h == "ff") return false;
    if (h.size() < 2) return true;
    if (h.starts_with("ff")) return false;  // multicast
    if (h == "::1") return loopback_ok;
    if (h.starts_with("::ffff:")) return false;  // IPv4-mapped: offered in IPv4 form instead
    // Host names and IPv6 text not ruled out above pass without being parsed.
    return true;
}

std::string socket_address_text(const SocketAddress& address) {
    const std::span<const u8> ip = address.ip();
    switch (address.family()) {
    case AddressFamily::ipv4: return dotted_quad(ip, address.port());
    case AddressFamily::ipv6: {
        // The IPv4 address is the last 4 of the 16 bytes, so a mapped address gets the same text
        // as the plain one.
        if (address.is_v4_mapped()) return dotted_quad(ip.subspan(12), address.port());
        const std::string host = ip_text(AddressFamily::ipv6, ip);
        return host.empty() ? std::string() : "[" + host + "]:" + std::to_string(address.port());
    }
    case AddressFamily::unspecified: break;
    }
    return {};
}

bool parse_socket_address(std::string_view text, bool dual_stack, SocketAddress& out) {
    const u16 port = address_port(text);
    if (port == 0) return false;
    const std::string host = address_host(text);
    if (has_zero_byte(host)) return false;
    std::array<u8, 4> v4{};
    // IPv4 is tried first, and dual_stack decides its form: mapped into IPv6 for a dual-stack
    // socket, plain otherwise. Without dual_stack an IPv6 host is refused. On failure out is left
    // as it was.
    if (ip_from_text(AddressFamily::ipv4, host, v4)) {
        out = dual_stack ? SocketAddress::v4_mapped(v4, port) : SocketAddress::ipv4(v4, port);
        return true;
    }
    std::array<u8, 16> v6{};
    if (dual_stack && ip_from_text(AddressFamily::ipv6, host, v6)) {
        out = SocketAddress::ipv6(v6, port);
        return true;
    }
    return false;
}

std::string normal_address_text(std::string_view text) {
    SocketAddress address;
    return parse_socket_address(text, true, address) ? socket_address_text(address) : std::string();
}

std::string resolve_address(const std::string& host, u16 port, SocketApi& sockets) {
    // The zero byte is checked before start(), so that returning here leaves no started socket
    // layer without its stop().
    if (has_zero_byte(host) || !sockets.start()) return {};
    const std::string service = std::to_string(port);
    std::vector<SocketAddress> found;
    // IPv6 is asked for only when IPv4 fails or finds nothing, and the list is emptied first so
    // that nothing from the failed try is used.
    if (!sockets.resolve(host, service, AddressFamily::ipv4, found) || found.empty()) {
        found.clear();
        sockets.resolve(host, service, AddressFamily::ipv6, found);
    }
    sockets.stop();
    return found.empty() ? std::string() : socket_address_text(found.front());
}

bool stun::endpoint_from_text(std::string_view text, Endpoint& out) {
    SocketAddress address;
    // Tried without dual_stack first so that an IPv4 address comes as 4 plain bytes; the second
    // try would give it as 16 mapped ones.
    const bool ipv4 = parse_socket_address(text, false, address);
    if (!ipv4 && !parse_socket_address(text, true, address)) return false;
    const std::span<const u8> ip = address.ip();
    // Reset so that the bytes after a 4-byte address hold the defaults and not those of an earlier
    // endpoint.
    out = Endpoint();
    out.family = ipv4 ? 0 : 1;
    std::copy(ip.begin(), ip.end(), out.address.begin());
    out.port = address.port();
    return true;
}

}  // namespace qknet
