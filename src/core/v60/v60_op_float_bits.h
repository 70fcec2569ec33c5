#pragma once
// Single-precision helpers of groups 5C and 5F. Values travel as their IEEE
// bits in registers and memory and only become floats for the arithmetic.

#include <bit>

#include "core/v60/v60_op_groups.h"

namespace v60_float {
/// Every NaN result is stored as this one pattern, whatever NaN the host made:
/// peers on different hosts must store the same bits.
inline constexpr u32 nan_result = 0xFFC00000;
inline constexpr u32 sign_bit = 0x80000000;

inline f32 to_float(u32 bits) { return std::bit_cast<f32>(bits); }
inline u32 to_bits(f32 value) { return std::bit_cast<u32>(value); }
inline bool is_nan(u32 bits) { return (bits & 0x7FFFFFFF) > 0x7F800000; }

/// Groups 5C and 5F: the second byte goes to m_fmt_byte. An unsupported entry
/// is a fatal core error "Unhandled <group> opcode at %08x".
inline u32 dispatch(v60_cpu& c, const v60_group::table& handlers, u32 group) {
    c.m_fmt_byte = c.fetch8(1);
    const v60_handler h = handlers[c.m_fmt_byte & 0x1F];
    if (!h) v60_fatal("Unhandled %02X opcode at %08x\n", static_cast<unsigned>(group), c.m_reg[v60_pc]);
    return (c.*h)();
}

/// Operand 1 as a value of the size (mode byte at PC + 2, m bit 6).
inline void read_first(v60_cpu& c, v60_size size) {
    c.m_arg1_len = c.general_operand(v60_kind::value, size, c.m_reg[v60_pc] + 2, v60_group::m1(c.m_fmt_byte));
    c.m_arg1 = c.m_amresult;
}

/// Writes m_wword to operand 2 (mode byte after operand 1, m bit 5); returns
/// the instruction's length.
inline u32 write_second(v60_cpu& c, u32 value) {
    c.m_wword = value;
    c.m_arg2_len = c.write_operand(v60_size::word, c.m_reg[v60_pc] + 2 + c.m_arg1_len, v60_group::m2(c.m_fmt_byte));
    return 2 + c.m_arg1_len + c.m_arg2_len;
}
} // namespace v60_float
