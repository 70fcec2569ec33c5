// The netplay datagrams' writers, reader and text cleaning.

#include "net/datagrams.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

namespace qknet {

std::vector<unsigned char> write_header(Message type, u64 token) {
    std::vector<unsigned char> out;
    out.reserve(64);
    write_header(out, type, token);
    return out;
}

void write_header(std::vector<unsigned char>& out, Message type, u64 token) {
    // Replaces whatever the buffer held but keeps its capacity; with the type and token behind it,
    // the vector then holds exactly the 13 header bytes.
    out.assign({'Q', 'K', 'N', 'P'});
    put_u8(out, static_cast<u8>(type));
    put_u64(out, token);
}

namespace {

void put_le(std::vector<unsigned char>& out, u64 value, int width) {
    // Shifting, rather than copying memory, gives the same bytes on a host of either byte order:
    // 0x0102 with width 2 goes out as 02 01.
    for (int i = 0; i < width; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

} // namespace

void put_u8(std::vector<unsigned char>& out, u8 value) { out.push_back(value); }
void put_u16(std::vector<unsigned char>& out, u16 value) { put_le(out, value, 2); }
void put_u32(std::vector<unsigned char>& out, u32 value) { put_le(out, value, 4); }
void put_u64(std::vector<unsigned char>& out, u64 value) { put_le(out, value, 8); }

void put_str8(std::vector<unsigned char>& out, std::string_view text) {
    // The length must fit its one byte, so a longer text is cut at 255 without notice to the
    // caller.
    const std::size_t n = std::min<std::size_t>(text.size(), 255);
    out.push_back(static_cast<unsigned char>(n));
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
}

bool is_netplay(std::span<const unsigned char> datagram) {
    // The size test comes first so that the comparison never reads past a tiny datagram. A match
    // proves neither a full header nor a known type.
    return datagram.size() >= 4 && std::memcmp(datagram.data(), "QKNP", 4) == 0;
}

// A start beyond the datagram is pulled back to its end, which keeps m_pos <= m_end, so the
// subtractions in the reads cannot wrap.
Reader::Reader(std::span<const unsigned char> datagram, std::size_t start)
    : m_data(datagram), m_pos(std::min(start, datagram.size())), m_end(datagram.size()) {}

u64 Reader::number(int width) {
    if (!ok) return 0;
    // Short: the bytes that remain, as the low-order bytes.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(width), m_end - m_pos);
    // The read that runs short still returns what it found: 34 12 left for a 4-byte field yields
    // 0x1234 with ok cleared. Callers must test ok before they use a value.
    u64 value = 0;
    for (std::size_t i = 0; i < n; ++i) value |= static_cast<u64>(m_data[m_pos + i]) << (8 * i);
    m_pos += n;
    if (n < static_cast<std::size_t>(width)) ok = false;
    return value;
}

u8 Reader::read_u8() { return static_cast<u8>(number(1)); }
u16 Reader::read_u16() { return static_cast<u16>(number(2)); }
u32 Reader::read_u32() { return static_cast<u32>(number(4)); }
u64 Reader::read_u64() { return number(8); }

std::string Reader::read_str8() {
    if (!ok || m_pos >= m_end) {
        ok = false;
        return {};
    }
    const std::size_t n = m_data[m_pos];
    // m_pos < m_end holds here, so taking off the length byte cannot wrap. On failure the cursor
    // stays on the length byte.
    if (m_end - m_pos - 1 < n) {
        ok = false;
        return {};
    }
    const auto* text = reinterpret_cast<const char*>(m_data.data() + m_pos + 1);
    m_pos += 1 + n;
    return std::string(text, n);
}

std::span<const unsigned char> Reader::read_bytes(std::size_t n) {
    if (!ok || m_end - m_pos < n) {
        ok = false;
        return {};
    }
    // This is a view into the datagram, not a copy; it is valid only as long as the receive buffer
    // is unchanged.
    const std::span<const unsigned char> out = m_data.subspan(m_pos, n);
    m_pos += n;
    return out;
}

std::string clean_text(std::string_view text, std::size_t max_length) {
    std::string out;
    for (const char c : text) {
        // The limit counts kept characters; dropped bytes do not use it up.
        if (out.size() >= max_length) break;
        if (c >= 0x20 && c <= 0x7E) out.push_back(c);
    }
    return out;
}

std::string clean_version(std::string_view text) {
    std::string out;
    for (const char c : clean_text(text, 40))
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '+' || c == '-' ||
            c == '.' || c == '_')
            out.push_back(c);
    return out.empty() ? "another version" : out;
}

s64 monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

u64 random_u64() {
    u64 a = 0, b = 0;
    try {
        std::random_device device("default");
        a = device();
        b = device();
    } catch (...) {
        // No random device: the clock alone still tells matches apart.
    }
    const u64 t = static_cast<u64>(monotonic_ns());
    // One draw fills the high half and the other the low half, while the clock, multiplied by an
    // odd constant, reaches both. If the device throws, the clock term still varies.
    return (a << 32) ^ (t * 0x9e3779b97f4a7c15ull) ^ b;
}

} // namespace qknet
