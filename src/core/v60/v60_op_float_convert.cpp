// Conversions between words and single precision (group 5F).
//
// CVT.SW rounds by the mode in TKCW. It works on the value's bits with
// integer arithmetic only, so it neither depends on nor changes the host's
// rounding mode, and a value out of range is caught before any conversion
// could overflow.

#include "core/v60/v60_op_float_bits.h"

namespace {
using v60_detail::bit;

/// x's integral value by the rounding mode (TKCW bits 2-0), for a value
/// below 2^23 in magnitude: mode 0 to nearest with halves away from zero,
/// 1 toward minus infinity, 2 toward plus infinity, 3-7 toward zero.
s64 round_small(bool negative, u32 exponent, u32 fraction, u32 mode) {
    // The value is significand × 2^-shift, shift from 1 (2^22 and up) to 149.
    const u64 significand = exponent ? (fraction | 0x800000u) : fraction;
    const u32 shift = exponent ? 150 - exponent : 149;
    u64 magnitude = 0, rest = significand, half = ~0ull;
    if (shift < 40) {
        magnitude = significand >> shift;
        rest = significand & ((1ull << shift) - 1);
        half = 1ull << (shift - 1);
    }
    bool up = false;  // away from zero
    switch (mode) {
    case 0: up = rest >= half; break;
    case 1: up = negative && rest != 0; break;
    case 2: up = !negative && rest != 0; break;
    default: break;
    }
    if (up) ++magnitude;
    return negative ? -static_cast<s64>(magnitude) : static_cast<s64>(magnitude);
}

using c = v60_cpu;

const v60_group::table group_5f = {
    &c::op_cvt_ws, &c::op_cvt_sw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
} // namespace

u32 v60_cpu::op_group_5f() { return v60_float::dispatch(*this, group_5f, 0x5F); }

u32 v60_cpu::op_cvt_ws() {
    v60_float::read_first(*this, v60_size::word);
    const f32 r = static_cast<f32>(static_cast<s32>(m_arg1));
    const u32 bits = v60_float::to_bits(r);
    m_flag_cy = bit(r < 0.0f);
    m_flag_ov = 0;
    m_flag_s = bit(bits & v60_float::sign_bit);
    m_flag_z = bit(r == 0.0f);
    return v60_float::write_second(*this, bits);
}

u32 v60_cpu::op_cvt_sw() {
    v60_float::read_first(*this, v60_size::word);
    const u32 x = m_arg1;
    const bool negative = (x & v60_float::sign_bit) != 0;
    const u32 exponent = (x >> 23) & 0xFF;
    const u32 fraction = x & 0x7FFFFF;

    // x's value as a 64-bit integer, when it has one: below 2^23 rounded by
    // the mode, from 2^23 on already integral; -2^63 is the lowest that fits.
    bool in_range = true;
    s64 v = 0;
    if (exponent < 150) {
        v = round_small(negative, exponent, fraction, m_reg[v60_tkcw] & 7);
    } else if (exponent < 127 + 63) {
        const u64 magnitude = static_cast<u64>(fraction | 0x800000u) << (exponent - 150);
        v = negative ? -static_cast<s64>(magnitude) : static_cast<s64>(magnitude);
    } else if (negative && exponent == 127 + 63 && fraction == 0) {
        v = INT64_MIN;
    } else {
        in_range = false;  // 2^63 and beyond, infinities and NaNs
    }

    u32 r = 0;
    if (in_range) {
        r = static_cast<u32>(v);
        m_flag_s = bit(r & 0x80000000u);
        m_flag_z = bit(r == 0);
        // OV: the word's sign disagrees with x's. Larger values whose bit 31
        // happens to agree are not caught.
        m_flag_ov = bit((r & 0x80000000u) ? v >= 0 : v <= -1);
    } else {
        m_flag_s = 0;
        m_flag_z = 1;
        m_flag_ov = bit(negative && !v60_float::is_nan(x));  // x ≤ -1
    }
    return v60_float::write_second(*this, r);
}
