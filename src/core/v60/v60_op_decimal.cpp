// Packed decimal (group 59): add and subtract with carry on one BCD byte,
// and the conversions between packed and zoned digits. Digits are taken as
// they come (0-15); bad ones are never trapped, only logged by CVTD.ZP.

#include "core/v60/v60_op_groups.h"

namespace {
using v60_group::count;
using v60_group::m1;
using v60_group::m2;
using v60_detail::B;
using v60_detail::H;

/// Operand 1 as a value, operand 2 as an address (or register), then the
/// extra byte into m_arg3. Returns the instruction's length.
u32 decode_operands(v60_cpu& c, v60_size size1, v60_size size2) {
    const u32 pc = c.m_reg[v60_pc];
    c.m_arg1_len = c.general_operand(v60_kind::value, size1, pc + 2, m1(c.m_sub_byte));
    c.m_arg1 = c.m_amresult;
    c.m_arg2_len = c.general_operand(v60_kind::address, size2, pc + 2 + c.m_arg1_len, m2(c.m_sub_byte));
    c.m_arg2 = c.m_amresult;
    c.m_arg2_isreg = c.m_amflag;
    c.m_arg3 = count(c, 2 + c.m_arg1_len + c.m_arg2_len);
    return 3 + c.m_arg1_len + c.m_arg2_len;
}

s32 decimal_value(u32 bcd) { return static_cast<s32>(10 * ((bcd >> 4) & 0xF) + (bcd & 0xF)); }

u8 to_bcd(s32 r) { return trunc8(static_cast<u32>((r / 10) * 16 + r % 10)); }

enum class operation : u8 { add, subtract, subtract_reverse };

u32 add_subtract(v60_cpu& c, operation op) {
    static constexpr const char* names[] = {"ADDDC", "SUBDC", "SUBRDC"};
    const u32 length = decode_operands(c, B, B);
    const u32 s = c.m_arg1 & 0xFF;
    const u32 d = c.load_operand(c.m_arg2, c.m_arg2_isreg, B);
    const s32 carry = c.m_flag_cy ? 1 : 0;
    // The pattern byte means nothing to this core; a non-zero one is noted.
    if (c.m_arg3 != 0) v60_log("%s %x (pat: %x)\n", names[static_cast<int>(op)], s, c.m_arg3);

    s32 r = 0;
    bool borrow_or_carry = false;
    if (op == operation::add) {
        r = (decimal_value(s) + decimal_value(d) + carry) & 0xFF;
        borrow_or_carry = r > 99;
        if (borrow_or_carry) r = (r - 100) & 0xFF;
    } else {
        const s32 wide = op == operation::subtract ? decimal_value(d) - decimal_value(s) - carry
                                                   : decimal_value(s) - decimal_value(d) - carry;
        r = static_cast<s8>(static_cast<u8>(wide));
        borrow_or_carry = r < 0;
        if (borrow_or_carry) r += 100;
    }
    // Z is only ever cleared, so a chain over a long number keeps it only
    // when every byte came out 0.
    c.m_flag_cy = v60_detail::bit(borrow_or_carry);
    if (borrow_or_carry || r != 0) c.m_flag_z = 0;
    c.store_operand(c.m_arg2, c.m_arg2_isreg, B, to_bcd(r));
    return length;
}

/// CVTD.PZ and CVTD.ZP: operand 1 a value, operand 2 written once (am3) with
/// the result of the value and the zone byte behind operand 2, whose length
/// is found before the write. Returns the instruction's length.
template <typename F>
u32 convert(v60_cpu& c, v60_size size1, v60_size size2, F result) {
    const u32 pc = c.m_reg[v60_pc];
    c.m_arg1_len = c.general_operand(v60_kind::value, size1, pc + 2, m1(c.m_sub_byte));
    c.m_arg1 = c.m_amresult;
    const u32 mode2 = pc + 2 + c.m_arg1_len;
    c.m_modeaddr = mode2;
    c.m_modebit = static_cast<u8>(m2(c.m_sub_byte));
    c.m_opsize = static_cast<u8>(size2);
    c.m_arg3 = count(c, 2 + c.m_arg1_len + c.am_length());
    const u32 r = result(c.m_arg1, c.m_arg3 & 0xFF);
    c.set_result(size2, r);
    c.m_arg2_len = c.write_operand(size2, mode2, m2(c.m_sub_byte));
    // Z is only cleared: by a non-zero packed byte, whichever side it is on.
    const u32 packed = size1 == B ? c.m_arg1 & 0xFF : r;
    if (packed != 0) c.m_flag_z = 0;
    return 3 + c.m_arg1_len + c.m_arg2_len;
}

using c = v60_cpu;

const v60_group::table group_59 = {
    &c::op_adddc, &c::op_subdc, &c::op_subrdc, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    &c::op_cvtd_pz, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    &c::op_cvtd_zp, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
} // namespace

u32 v60_cpu::op_group_59() { return v60_group::dispatch(*this, m_sub_byte, group_59, 0x59); }

u32 v60_cpu::op_adddc() { return add_subtract(*this, operation::add); }
u32 v60_cpu::op_subdc() { return add_subtract(*this, operation::subtract); }
u32 v60_cpu::op_subrdc() { return add_subtract(*this, operation::subtract_reverse); }

u32 v60_cpu::op_cvtd_pz() {
    return convert(*this, B, H, [](u32 s, u32 zone) {
        s &= 0xFF;
        // The high digit comes first in memory: it is the low byte of the halfword.
        return (zone | (s >> 4)) | ((zone | (s & 0xF)) << 8);
    });
}

u32 v60_cpu::op_cvtd_zp() {
    return convert(*this, H, B, [](u32 zoned, u32 zone) {
        const u32 first = zoned & 0xFF, second = (zoned >> 8) & 0xFF;
        if ((first >> 4) != (zone >> 4) || (second >> 4) != (zone >> 4)) v60_log("CVTD.ZP Decimal exception #1!\n");
        if ((first & 0xF) > 9 || (second & 0xF) > 9) v60_log("CVTD.ZP Decimal exception #2!\n");
        return ((first & 0xF) << 4) | (second & 0xF);
    });
}
