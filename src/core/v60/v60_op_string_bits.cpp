// Bit strings (group 5B): search for a 0 or 1 bit upward, move upward and
// downward. Bits are handled one at a time through a held byte that is read
// and written as the string crosses byte boundaries.

#include "core/v60/v60_op_groups.h"

namespace {
using v60_group::count;
using v60_group::m1;
using v60_group::m2;
constexpr u32 source_address = 28;       // R28: the source byte being worked on
constexpr u32 destination_address = 27;  // R27: the destination byte

/// A bit position: its byte and the bit within it (0 the least significant).
struct bit_position {
    u32 address;
    u32 bit;
};

/// Byte address plus the offset taken as an unsigned number of bits: a
/// negative offset lands far above, not below.
bit_position normalise(u32 address, u32 offset) { return {address + (offset >> 3), offset & 7}; }

/// Bit n - 1 of a string that starts at p (for n = 0 the bit just below p).
bit_position to_last_bit(bit_position p, u32 n) {
    const s64 last = static_cast<s64>(p.bit) + n - 1;
    return {p.address + static_cast<u32>(last >> 3), static_cast<u32>(last & 7)};
}

/// Operand 1 (a bit address) and the count byte after it: address in m_arg1,
/// offset in m_arg1_bit, count in m_arg3.
void decode_bit_string(v60_cpu& c) {
    c.m_arg1_len = c.bit_operand(v60_kind::address, v60_size::bit_string, c.m_reg[v60_pc] + 2, m1(c.m_sub_byte));
    c.m_arg1 = c.m_amresult;
    c.m_arg1_bit = c.m_ambit;
    c.m_arg3 = count(c, 2 + c.m_arg1_len);
}

/// The destination bit string, operand 2: address in m_arg2, offset in m_arg2_bit.
void decode_bit_destination(v60_cpu& c) {
    c.m_arg2_len = c.bit_operand(v60_kind::address, v60_size::bit_string, c.m_reg[v60_pc] + 3 + c.m_arg1_len,
                                 m2(c.m_sub_byte));
    c.m_arg2 = c.m_amresult;
    c.m_arg2_bit = c.m_ambit;
}

u32 search_bit(v60_cpu& c, u32 wanted) {
    decode_bit_string(c);
    const u32 n = c.m_arg3;
    bit_position p = normalise(c.m_arg1, static_cast<u32>(c.m_arg1_bit));
    u8 held = c.m_data->read8(p.address);
    u32 i = 0;
    c.m_flag_z = 1;
    while (i < n) {
        c.m_reg[source_address] = p.address;
        if (((held >> p.bit) & 1) == wanted) {
            c.m_flag_z = 0;
            break;
        }
        if (++p.bit == 8) {
            p = {p.address + 1, 0};
            held = c.m_data->read8(p.address);
        }
        ++i;
    }
    // The index found (or n) goes to the word destination.
    c.m_wword = i;
    c.m_arg2_len = c.write_operand(v60_size::word, c.m_reg[v60_pc] + 3 + c.m_arg1_len, m2(c.m_sub_byte));
    return 3 + c.m_arg1_len + c.m_arg2_len;
}

inline u8 copy_bit(u8 held_destination, u32 destination_bit, u8 held_source, u32 source_bit) {
    const u32 b = (held_source >> source_bit) & 1;
    return trunc8((held_destination & ~(1u << destination_bit)) | (b << destination_bit));
}

/// MOVBSU copies from the lowest bit up; MOVBSD from bit n - 1 of both
/// strings down. A source byte is read as soon as the string enters it; a
/// destination byte is written when the string leaves it, then the next one
/// read.
u32 move_bits(v60_cpu& c, bool downward) {
    decode_bit_string(c);
    decode_bit_destination(c);
    const u32 n = c.m_arg3;
    bit_position s = normalise(c.m_arg1, static_cast<u32>(c.m_arg1_bit));
    bit_position d = normalise(c.m_arg2, static_cast<u32>(c.m_arg2_bit));
    if (downward) {
        s = to_last_bit(s, n);
        d = to_last_bit(d, n);
    }
    const u32 step = downward ? 0xFFFFFFFF : 1;  // to the next bit or byte, wrapping
    const u32 first = downward ? 7 : 0, last = downward ? 0 : 7;
    u8 src = c.m_data->read8(s.address);
    u8 dst = c.m_data->read8(d.address);
    for (u32 i = 0; i < n; ++i) {
        c.m_reg[source_address] = s.address;
        c.m_reg[destination_address] = d.address;
        dst = copy_bit(dst, d.bit, src, s.bit);
        if (s.bit == last) {
            s = {s.address + step, first};
            src = c.m_data->read8(s.address);
        } else {
            s.bit += step;
        }
        if (d.bit == last) {
            c.m_data->write8(d.address, dst);
            d = {d.address + step, first};
            dst = c.m_data->read8(d.address);
        } else {
            d.bit += step;
        }
    }
    // The partly changed last byte.
    if (d.bit != first) c.m_data->write8(d.address, dst);
    return 3 + c.m_arg1_len + c.m_arg2_len;
}

using c = v60_cpu;

const v60_group::table group_5b = {
    &c::op_sch0bsu, nullptr, &c::op_sch1bsu, nullptr, nullptr, nullptr, nullptr, nullptr,
    &c::op_movbsu, &c::op_movbsd, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
} // namespace

u32 v60_cpu::op_group_5b() { return v60_group::dispatch(*this, m_sub_byte, group_5b, 0x5B); }

u32 v60_cpu::op_sch0bsu() { return search_bit(*this, 0); }
u32 v60_cpu::op_sch1bsu() { return search_bit(*this, 1); }
u32 v60_cpu::op_movbsu() { return move_bits(*this, false); }
u32 v60_cpu::op_movbsd() { return move_bits(*this, true); }
