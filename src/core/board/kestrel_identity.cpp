/*
 * Folds seven of the board's images into one 64-bit value: each is hashed by itself, then chained
 * in a fixed order, so both contents and position count.
 */
#include <array>

#include "core/board/kestrel.h"
#include "core/common/byte_order.h"

namespace {

constexpr u64 fnv_prime = 0x100000001B3;

/// One image: four multiply-xorshift lanes over its 32-byte blocks, the tail
/// bytes FNV-style, then a final mix.
u64 image_hash(std::span<const u8> bytes) {
    const u64 n = bytes.size();
    std::array<u64, 4> s{n ^ 0x9E3779B97F4A7C15, 0xC2B2AE3D27D4EB4F, 0x165667B19E3779F9, 0x27D4EB2F165667C5};
    const u64 blocks = n / 32;
    const u8* p = bytes.data();
    for (u64 b = 0; b < blocks; ++b, p += 32) {
        for (int j = 0; j < 4; ++j) {
            s[j] = (load_le64(p + 8 * j) ^ s[j]) * 0xFF51AFD7ED558CCD;
            s[j] ^= s[j] >> 29;
        }
    }
    u64 h = (s[3] * 7) ^ (s[2] * 5) ^ (s[1] * 3) ^ s[0];
    // A 70-byte image has two full blocks; bytes 64 to 69 are taken here one at a time.
    for (u64 i = blocks * 32; i < n; ++i) h = (h ^ bytes[i]) * fnv_prime;
    return (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53;
}

} // namespace

u64 kestrel::rom_identity_hash() const {
    u64 acc = 0xCBF29CE484222325;
    // Reordering or extending this list changes the result even for unchanged images.
    for (const std::vector<u8>* image : {&maincpu, &copro_tables, &polygons, &sndcpu, &pcm1, &pcm2, &cxu_program}) {
        const u64 m = image_hash(*image);
        acc = (acc * fnv_prime) ^ m ^ (m >> 33);
    }
    return acc;
}
