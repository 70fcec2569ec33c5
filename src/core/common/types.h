/*
 * Aliases for exact-width integers and floats, plus constexpr helpers that cut a value to its low
 * bits or sign-extend those bits.
 */
#pragma once
// Fixed-width names for emulated registers, memory and bus values.

#include <cstdint>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using s8 = std::int8_t;
using s16 = std::int16_t;
using s32 = std::int32_t;
using s64 = std::int64_t;
using f32 = float;
using f64 = double;

static_assert(sizeof(f32) == 4 && sizeof(f64) == 8);

constexpr u8 trunc8(u32 v) { return static_cast<u8>(v); }
constexpr u16 trunc16(u32 v) { return static_cast<u16>(v); }
constexpr u32 trunc32(u64 v) { return static_cast<u32>(v); }
// Bits above the low 8 are ignored: 0x1FF gives -1 and 0x17F gives 127.
constexpr s32 sext8(u32 v) { return static_cast<s8>(static_cast<u8>(v)); }
constexpr s32 sext16(u32 v) { return static_cast<s16>(static_cast<u16>(v)); }
constexpr s64 sext32(u64 v) { return static_cast<s32>(static_cast<u32>(v)); }
