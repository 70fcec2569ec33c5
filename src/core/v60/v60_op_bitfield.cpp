// Bit fields (group 5D): extract with sign or zero extension or to the top
// of the word, and insert from the bottom or the top of a word.

#include "core/v60/v60_op_groups.h"

namespace {
using v60_group::count;
using v60_group::m1;
using v60_group::m2;

/// The field's mask. The shift count is taken modulo 32, so a length of 32
/// (like 0) gives an empty mask.
u32 field_mask(u32 length) { return (1u << (length & 31)) - 1; }

enum class extract : u8 { sign, zero, left };

u32 extract_field(v60_cpu& c, extract kind) {
    const u32 pc = c.m_reg[v60_pc];
    c.m_arg1_len = c.bit_operand(v60_kind::value, v60_size::bit_field, pc + 2, m1(c.m_sub_byte));
    c.m_arg1 = c.m_amresult;
    c.m_arg1_bit = c.m_ambit;
    const u32 n = c.m_arg3 = count(c, 2 + c.m_arg1_len);

    const u32 m = field_mask(n);
    const u32 f = (c.m_arg1 >> (static_cast<u32>(c.m_arg1_bit) & 31)) & m;
    u32 r = f;
    if (kind == extract::sign && (f & ((m + 1) / 2))) r = f | ~m;
    if (kind == extract::left) r = f << ((32 - n) & 31);

    c.m_wword = r;
    c.m_arg2_len = c.write_operand(v60_size::word, pc + 3 + c.m_arg1_len, m2(c.m_sub_byte));
    return 3 + c.m_arg1_len + c.m_arg2_len;
}

u32 insert_field(v60_cpu& c, bool from_left) {
    const u32 pc = c.m_reg[v60_pc];
    c.m_arg1_len = c.general_operand(v60_kind::value, v60_size::word, pc + 2, m1(c.m_sub_byte));
    c.m_arg1 = c.m_amresult;
    c.m_arg2_len = c.bit_operand(v60_kind::address, v60_size::bit_field, pc + 2 + c.m_arg1_len, m2(c.m_sub_byte));
    c.m_arg2 = c.m_amresult;
    c.m_arg2_bit = c.m_ambit;
    const u32 n = c.m_arg3 = count(c, 2 + c.m_arg1_len + c.m_arg2_len);

    const u32 m = field_mask(n);
    u32 v = c.m_arg1;
    if (from_left) v >>= (32 - n) & 31;
    const u32 offset = static_cast<u32>(c.m_arg2_bit);
    const u32 address = c.m_arg2 + (offset >> 3);
    const u32 k = offset & 7;
    // A whole word is read and written back, however short the field.
    const u32 x = c.m_data->read32(address);
    c.m_data->write32(address, (x & ~(m << k)) | ((v & m) << k));
    return 3 + c.m_arg1_len + c.m_arg2_len;
}

using c = v60_cpu;

const v60_group::table group_5d = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    &c::op_extbfs, &c::op_extbfz, &c::op_extbfl, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    &c::op_insbfr, &c::op_insbfl, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
} // namespace

u32 v60_cpu::op_group_5d() { return v60_group::dispatch(*this, m_sub_byte, group_5d, 0x5D); }

u32 v60_cpu::op_extbfs() { return extract_field(*this, extract::sign); }
u32 v60_cpu::op_extbfz() { return extract_field(*this, extract::zero); }
u32 v60_cpu::op_extbfl() { return extract_field(*this, extract::left); }
u32 v60_cpu::op_insbfr() { return insert_field(*this, false); }
u32 v60_cpu::op_insbfl() { return insert_field(*this, true); }
