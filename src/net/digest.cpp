/*
 * Computes MD5, SHA-1 and HMAC-SHA1 over a message that is complete in memory. Both digests hand
 * their block step to pad_and_run, which feeds it the whole blocks in order and then one or two
 * padded ones; the step carries the running state from block to block in h. The HMAC is built from
 * SHA-1 calls alone. No state outlives a call, and the caller provides an output buffer of the
 * digest's full size.
 */
#include "net/digest.h"

#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace qknet {

namespace {

// Both digests pad the same way: a 1 bit, zeros, then the bit length as 64
// bits, little-endian for MD5 and big-endian for SHA-1. The block function
// sees whole 64-byte blocks only.
template <typename Block>
void pad_and_run(const u8* data, std::size_t length, bool big_endian_length, Block&& block) {
    std::size_t whole = length / 64 * 64;
    for (std::size_t i = 0; i < whole; i += 64) block(data + i);
    u8 tail[128] = {};
    const std::size_t rest = length - whole;
    // The test keeps memcpy from being given a null pointer when the message is empty.
    if (rest != 0) std::memcpy(tail, data + whole, rest);
    tail[rest] = 0x80;
    // The 0x80 byte and the length need 9 bytes: 55 leftover bytes still fit one block, 56 need a
    // second.
    const std::size_t tail_size = rest < 56 ? 64 : 128;
    const u64 bits = static_cast<u64>(length) * 8;
    for (int i = 0; i < 8; ++i) {
        const u8 b = static_cast<u8>(bits >> (8 * i));
        // The loop yields the lowest byte first, so big-endian order fills the last 8 bytes from
        // the end backwards.
        tail[big_endian_length ? tail_size - 1 - i : tail_size - 8 + i] = b;
    }
    block(tail);
    if (tail_size == 128) block(tail + 64);
}

// Assembling the word from single bytes works at any alignment and on a host of either byte order.
u32 load_be32(const u8* p) { return u32{p[0]} << 24 | u32{p[1]} << 16 | u32{p[2]} << 8 | p[3]; }
u32 load_le32_bytes(const u8* p) { return u32{p[3]} << 24 | u32{p[2]} << 16 | u32{p[1]} << 8 | p[0]; }

constexpr std::array<u32, 64> md5_sines = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr std::array<int, 16> md5_shifts = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

}  // namespace

void md5(const void* data, std::size_t length, u8* out) {
    u32 h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    pad_and_run(static_cast<const u8*>(data), length, false, [&h](const u8* block) {
        u32 m[16];
        for (int i = 0; i < 16; ++i) m[i] = load_le32_bytes(block + 4 * i);
        u32 a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; ++i) {
            u32 f;
            int g;
            switch (i / 16) {
            case 0: f = (b & c) | (~b & d); g = i; break;
            case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
            case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
            default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
            }
            // Each round has its own row of four shifts, used in turn: step 21 takes entry 1 * 4 +
            // 1 = 5, a shift of 9.
            const u32 rotated = std::rotl(a + f + md5_sines[i] + m[g], md5_shifts[i / 16 * 4 + i % 4]);
            a = d;
            d = c;
            c = b;
            // b changes last, because c must first take its old value.
            b += rotated;
        }
        // The block's result is added to the state it started from, and the next block goes on
        // from that sum.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
    });
    // Low byte of each word first: out[5] is bits 8 to 15 of h[1].
    for (int i = 0; i < 16; ++i) out[i] = static_cast<u8>(h[i / 4] >> (8 * (i % 4)));
}

void sha1(const void* data, std::size_t length, u8* out) {
    u32 h[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    pad_and_run(static_cast<const u8*>(data), length, true, [&h](const u8* block) {
        u32 w[80];
        for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
        // Each new word needs only earlier ones, the nearest three back, so the array fills in a
        // single upward pass.
        for (int i = 16; i < 80; ++i) w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            u32 f, k;
            if (i < 20) f = (b & c) | (~b & d), k = 0x5a827999;
            else if (i < 40) f = b ^ c ^ d, k = 0x6ed9eba1;
            else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8f1bbcdc;
            else f = b ^ c ^ d, k = 0xca62c1d6;
            const u32 t = std::rotl(a, 5) + f + e + k + w[i];
            // t was taken from the old values, and the shift runs from e up to a so that none is
            // overwritten before it is copied.
            e = d;
            d = c;
            c = std::rotl(b, 30);
            b = a;
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    });
    // High byte of each word first, the reverse of MD5: out[5] is bits 16 to 23 of h[1].
    for (int i = 0; i < 20; ++i) out[i] = static_cast<u8>(h[i / 4] >> (24 - 8 * (i % 4)));
}

void hmac_sha1(const void* key, std::size_t key_length, const void* data, std::size_t length, u8* out) {
    u8 block_key[64] = {};
    // A hashed key fills only the first 20 bytes and a short one only its own length; the rest
    // stays zero. A key of exactly 64 bytes is used as it is.
    if (key_length > 64) sha1(key, key_length, block_key);
    else if (key_length != 0) std::memcpy(block_key, key, key_length);

    // inner = SHA-1(key ^ ipad || data); out = SHA-1(key ^ opad || inner)
    std::array<u8, 64 + 20> outer;
    // sha1 takes one contiguous input, so the message is copied behind the 64 key bytes, at the
    // cost of an allocation per call.
    std::vector<u8> inner_input(64 + length);
    for (int i = 0; i < 64; ++i) {
        inner_input[i] = block_key[i] ^ 0x36;
        outer[i] = block_key[i] ^ 0x5c;
    }
    if (length != 0) std::memcpy(inner_input.data() + 64, data, length);
    // The inner digest lands directly behind the outer key block, so the second hash covers 64 +
    // 20 = 84 bytes. out is written only after key and data have been read.
    sha1(inner_input.data(), inner_input.size(), outer.data() + 64);
    sha1(outer.data(), outer.size(), out);
}

}  // namespace qknet
