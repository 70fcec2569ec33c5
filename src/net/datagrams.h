#pragma once
// The netplay datagrams: a 13-byte header ("QKNP", the message type, the
// session token) and a body of little-endian fields without padding. Writers
// append fields to a fresh byte vector; the reader is a bounds-checked cursor
// over one received datagram whose `ok` flag drops a message that runs short.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/types.h"

namespace qknet {

/// The message types; 0 and anything above 9 are never sent.
enum class Message : u8 {
    hello = 1,
    answer = 2,
    refusal = 3,
    chunk = 4,
    chunk_ack = 5,
    ready = 6,
    go = 7,
    inputs = 8,
    goodbye = 9,
};

/// Bytes of the header at the start of every datagram.
inline constexpr std::size_t header_size = 13;
/// The bytes of the start settings one chunk carries.
inline constexpr u32 chunk_bytes = 1024;
/// The protocol number a hello carries.
inline constexpr u16 protocol_version = 2;

// datagrams.cpp

/// A new datagram holding the header.
std::vector<unsigned char> write_header(Message type, u64 token);
/// The same header written over a kept buffer, so that a message sent every frame allocates nothing.
void write_header(std::vector<unsigned char>& out, Message type, u64 token);
void put_u8(std::vector<unsigned char>& out, u8 value);
void put_u16(std::vector<unsigned char>& out, u16 value);
void put_u32(std::vector<unsigned char>& out, u32 value);
void put_u64(std::vector<unsigned char>& out, u64 value);
/// A length byte (capped at 255) and that many bytes of the text.
void put_str8(std::vector<unsigned char>& out, std::string_view text);

/// Whether a datagram begins with the netplay magic "QKNP".
bool is_netplay(std::span<const unsigned char> datagram);

/// A cursor over one received datagram. A read past the end clears ok; once
/// ok is false every read yields 0 or an empty text.
class Reader {
public:
    explicit Reader(std::span<const unsigned char> datagram, std::size_t start = 0);

    u8 read_u8();
    u16 read_u16();
    u32 read_u32();
    u64 read_u64();
    /// A length byte and that many bytes of text; empty (ok cleared) when either is missing.
    std::string read_str8();
    /// The next n bytes; empty (ok cleared) when fewer remain.
    std::span<const unsigned char> read_bytes(std::size_t n);
    /// Bytes not read yet.
    std::size_t remaining() const { return ok ? m_end - m_pos : 0; }

    bool ok = true;

private:
    u64 number(int width);

    std::span<const unsigned char> m_data;
    std::size_t m_pos;
    std::size_t m_end;
};

/// Only the bytes 0x20..0x7E, at most max_length of them.
std::string clean_text(std::string_view text, std::size_t max_length);
/// The clean text of at most 40 characters, then only letters, digits and "+-._";
/// "another version" when nothing is left.
std::string clean_version(std::string_view text);
/// 64 random bits from the system's random device and the monotonic clock.
u64 random_u64();
/// The monotonic clock in nanoseconds.
s64 monotonic_ns();

} // namespace qknet
