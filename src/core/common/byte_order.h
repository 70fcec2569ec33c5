#pragma once
// Little-endian loads from byte memory. The board, its ROM images, zip
// archives and the state stream are all little-endian, as is the host, so a
// load is a plain copy that the compiler turns into one move.

#include <bit>
#include <cstring>

#include "core/common/types.h"

static_assert(std::endian::native == std::endian::little, "the loads below assume a little-endian host");

/// The 16-bit value in the two bytes at p, low byte first.
inline u16 load_le16(const u8* p) {
    u16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

/// The 32-bit value in the four bytes at p, low byte first.
inline u32 load_le32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

/// The 64-bit value in the eight bytes at p, low byte first.
inline u64 load_le64(const u8* p) {
    u64 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

/// Stores v in the two bytes at p, low byte first.
inline void store_le16(u8* p, u16 v) { std::memcpy(p, &v, sizeof v); }

/// Stores v in the four bytes at p, low byte first.
inline void store_le32(u8* p, u32 v) { std::memcpy(p, &v, sizeof v); }

/// Stores v in the eight bytes at p, low byte first.
inline void store_le64(u8* p, u64 v) { std::memcpy(p, &v, sizeof v); }
