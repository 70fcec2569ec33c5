#pragma once
// Helpers of the sub-opcode groups (58, 59, 5A, 5B, 5C, 5D, 5F): dispatch on
// the second byte and the count bytes of the string and bit-field layouts.
// Included only by the groups' own files.

#include "core/v60/v60_cpu.h"
#include "core/v60/v60_cpu_private.h"
#include "core/v60/v60_fatal.h"

namespace v60_group {
/// A group's 32 handlers by the low five bits of its second byte; null marks
/// an entry the core does not support.
using table = v60_handler[32];

/// Stores the second byte in `second` and calls its handler. An unsupported
/// entry is a fatal core error "Unhandled <group> opcode at PC: /%06x".
inline u32 dispatch(v60_cpu& c, u8& second, const table& handlers, u32 group) {
    second = c.fetch8(1);
    const v60_handler h = handlers[second & 0x1F];
    if (!h) v60_fatal("Unhandled %02X opcode at PC: /%06x\n", static_cast<unsigned>(group), c.m_reg[v60_pc]);
    return (c.*h)();
}

/// A count or pattern byte of the instruction stream at PC + offset: with
/// bit 7 set the whole of register R(bits 4-0), else the byte itself (0-127).
inline u32 count(const v60_cpu& c, u32 offset) {
    const u8 b = c.fetch8(offset);
    return (b & 0x80) ? c.m_reg[b & 0x1F] : b;
}

/// The m bits of the second byte: bit 6 for operand 1, bit 5 for operand 2.
inline u32 m1(u8 second) { return (second >> 6) & 1; }
inline u32 m2(u8 second) { return (second >> 5) & 1; }
} // namespace v60_group
