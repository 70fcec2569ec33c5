// Shifts, rotates, multiplication, division, remainders and single bits.
//
// Shift counts beyond the operand width give what the hardware's arithmetic
// gives (only the low five or six bits of an amount count, so a word shift by
// 32 leaves the word as it is); native forms of these instructions must match
// bit for bit. Division never reaches the host's divide with a zero divisor or
// the one overflowing quotient: both would trap the host.

#include <limits>

#include "core/v60/v60_cpu.h"
#include "core/v60/v60_cpu_private.h"

namespace {
using v60_detail::bit;
using v60_detail::modify_second;
using v60_detail::size_bits;
using v60_detail::size_mask;
using v60_detail::size_sign;
using v60_detail::B;
using v60_detail::H;
using v60_detail::W;

/// A zero-extended operand of the size as a signed value.
s32 as_signed(v60_size z, u32 v) {
    return z == B ? sext8(v) : z == H ? sext16(v) : static_cast<s32>(v);
}

/// The shifts and rotates: operand 1 is a signed byte count, positive to the left.
using count_fn = u32 (*)(v60_cpu&, v60_size, s32 n, u32 d);
u32 by_count(v60_cpu& c, v60_size z, count_fn f) {
    return modify_second(c, B, z, [&c, z, f](u32 s, u32 d) { return f(c, z, sext8(s), d); });
}

u32 shl(v60_cpu& c, v60_size z, s32 n, u32 d) {
    c.m_flag_ov = 0;
    if (n == 0) {
        c.m_flag_cy = 0;
        c.set_sz(z, d);
        return d;
    }
    if (n > 0) {
        u32 r;
        if (z == W) {
            r = d << (n & 31);
            c.m_flag_cy = bit(((static_cast<u64>(d) << (n & 63)) >> 32) & 1);
        } else {
            const u32 wide = d << (n & 31);
            r = wide & size_mask(z);
            c.m_flag_cy = bit((wide >> size_bits(z)) & 1);
        }
        c.set_sz(z, r);
        return r;
    }
    const u32 m = static_cast<u32>(-n);  // 1 to 128
    const u32 r = d >> (m & 31);
    c.m_flag_cy = z == W ? bit((static_cast<u64>(d) >> ((m - 1) & 63)) & 1) : bit((d >> ((m - 1) & 31)) & 1);
    c.m_flag_s = 0;
    c.m_flag_z = bit(r == 0);
    return r;
}

u32 sha(v60_cpu& c, v60_size z, s32 n, u32 d) {
    const u32 bits = size_bits(z), mask = size_mask(z);
    const bool negative = (d & size_sign(z)) != 0;
    u32 r = d;
    c.m_flag_ov = 0;
    if (n == 0) {
        c.m_flag_cy = 0;
    } else if (n < 0) {
        const u32 m = static_cast<u32>(-n);
        // The count is compared as a signed byte: -128 (m = 128) shifts by 0.
        if (sext8(m) <= static_cast<s32>(bits) - 1) r = static_cast<u32>(as_signed(z, d) >> (m & 31)) & mask;
        else r = negative ? mask : 0;
        c.m_flag_cy = bit((d >> ((m - 1) & 31)) & 1);
    } else {
        // `top` covers the n bits that leave the operand; OV says they were
        // not all copies of the sign.
        const u32 k = (bits - static_cast<u32>(n)) & 31;
        const u32 top = (n == 32 ? 0xFFFFFFFFu : (1u << (n & 31)) - 1) << k;
        c.m_flag_cy = bit((d >> k) & 1);
        c.m_flag_ov = bit(negative ? (d & top) != top : (d & top) != 0);
        r = static_cast<u32>(n) > bits - 1 ? 0 : (d << n) & mask;
    }
    c.set_sz(z, r);
    return r;
}

u32 rot(v60_cpu& c, v60_size z, s32 n, u32 d) {
    const u32 bits = size_bits(z);
    u32 r = d;
    c.m_flag_ov = 0;
    if (n == 0) {
        c.m_flag_cy = 0;
    } else {
        // Right by m is left by bits - m; -128 is a whole number of turns for
        // every width, which leaves the value and takes CY from its sign.
        const u32 left = n > 0 ? static_cast<u32>(n) % bits : (bits - static_cast<u32>(-n) % bits) % bits;
        if (left) r = ((d << left) | (d >> (bits - left))) & size_mask(z);
        c.m_flag_cy = n > 0 ? bit(r & 1) : bit(r & size_sign(z));
    }
    c.set_sz(z, r);
    return r;
}

u32 rotc(v60_cpu& c, v60_size z, s32 n, u32 d) {
    const u32 mask = size_mask(z), sign = size_sign(z);
    u32 r = d;
    c.m_flag_ov = 0;
    if (n == 0) {
        c.m_flag_cy = 0;
    } else if (n != -128) {  // -128 leaves the value and CY alone
        u32 carry = bit(c.m_flag_cy);
        for (s32 i = 0; i < n; ++i) {
            const u32 out = bit(r & sign);
            r = ((r << 1) | carry) & mask;
            carry = out;
        }
        for (s32 i = 0; i < -n; ++i) {
            const u32 out = r & 1;
            r = (r >> 1) | (carry ? sign : 0);
            carry = out;
        }
        c.m_flag_cy = static_cast<u8>(carry);
    }
    c.set_sz(z, r);
    return r;
}

/// Multiplication, division and remainders of one size: r = f(s, d).
using arith_fn = u32 (*)(v60_cpu&, v60_size, u32 s, u32 d);
u32 by_value(v60_cpu& c, v60_size z, arith_fn f) {
    return modify_second(c, z, z, [&c, z, f](u32 s, u32 d) {
        const u32 r = f(c, z, s, d) & size_mask(z);
        c.set_sz(z, r);
        return r;
    });
}

// OV is set for every product outside 0 to 2^N - 1, negative ones included.
u32 mul_signed(v60_cpu& c, v60_size z, u32 s, u32 d) {
    const s64 p = static_cast<s64>(as_signed(z, s)) * as_signed(z, d);
    c.m_flag_ov = bit(p < 0 || p > static_cast<s64>(size_mask(z)));
    return static_cast<u32>(p);
}

u32 mul_unsigned(v60_cpu& c, v60_size z, u32 s, u32 d) {
    const u64 p = static_cast<u64>(s) * d;
    c.m_flag_ov = bit(p > size_mask(z));
    return static_cast<u32>(p);
}

// A zero divisor leaves the dividend as the result. The most negative value
// by -1 overflows: OV set and the value kept (so S is set and Z clear).
u32 div_signed(v60_cpu& c, v60_size z, u32 s, u32 d) {
    const bool overflow = d == size_sign(z) && s == size_mask(z);
    c.m_flag_ov = bit(overflow);
    if (overflow || s == 0) return d;
    return static_cast<u32>(as_signed(z, d) / as_signed(z, s));
}

u32 div_unsigned(v60_cpu& c, v60_size, u32 s, u32 d) {
    c.m_flag_ov = 0;
    return s == 0 ? d : d / s;
}

// The remainder by -1 is 0 whatever the dividend; taken apart so that the most
// negative word never reaches the host's divide.
u32 rem_signed(v60_cpu& c, v60_size z, u32 s, u32 d) {
    c.m_flag_ov = 0;
    if (s == 0) return d;
    const s32 divisor = as_signed(z, s);
    return divisor == -1 ? 0 : static_cast<u32>(as_signed(z, d) % divisor);
}

u32 rem_unsigned(v60_cpu& c, v60_size, u32 s, u32 d) {
    c.m_flag_ov = 0;
    return s == 0 ? d : d % s;
}

/// MULX and MULUX: the word times the low word of a 64-bit location, which
/// receives the whole product. S and Z from the product; OV and CY stay.
u32 multiply_wide(v60_cpu& c, bool is_signed) {
    c.decode_operands(v60_kind::value, W, v60_kind::address, v60_size::dword);
    const u32 low = c.load_operand(c.m_arg2, c.m_arg2_isreg, W);
    const u64 p = is_signed ? static_cast<u64>(static_cast<s64>(static_cast<s32>(c.m_arg1)) * static_cast<s32>(low))
                            : static_cast<u64>(c.m_arg1) * low;
    c.store_operand64(c.m_arg2, c.m_arg2_isreg, p);
    c.m_flag_s = bit(p >> 63);
    c.m_flag_z = bit(p == 0);
    return 2 + c.m_arg1_len + c.m_arg2_len;
}

/// DIVX and DIVUX: the 64-bit location divided by the word; the quotient goes
/// to its low word, the remainder to its high word. A zero divisor, and the
/// signed -2^63 by -1, have no result: location and flags stay as they were.
u32 divide_wide(v60_cpu& c, bool is_signed) {
    c.decode_operands(v60_kind::value, W, v60_kind::address, v60_size::dword);
    const u32 length = 2 + c.m_arg1_len + c.m_arg2_len;
    const u64 dividend = c.load_operand64(c.m_arg2, c.m_arg2_isreg);
    const u32 s = c.m_arg1;
    if (s == 0) return length;
    u32 q;
    if (is_signed) {
        const s64 a = static_cast<s64>(dividend);
        const s64 b = static_cast<s32>(s);
        if (a == std::numeric_limits<s64>::min() && b == -1) return length;
        q = static_cast<u32>(a / b);
    } else {
        q = static_cast<u32>(dividend / s);
    }
    // The remainder as the hardware forms it, from the low words only.
    const u32 r = static_cast<u32>(dividend) - s * q;
    c.store_operand64(c.m_arg2, c.m_arg2_isreg, q | (static_cast<u64>(r) << 32));
    c.m_flag_s = bit(q >> 31);
    c.m_flag_z = bit(q == 0);
    return length;
}

/// The single-bit instructions: bit s & 31 of the word; CY is its old value, Z its complement.
void test_bit(v60_cpu& c, u32 d, u32 b) {
    c.m_flag_cy = bit(d & b);
    c.m_flag_z = bit(!(d & b));
}

template <typename F>
u32 change_bit(v60_cpu& c, F f) {
    return modify_second(c, W, W, [&c, f](u32 s, u32 d) {
        const u32 b = 1u << (s & 31);
        test_bit(c, d, b);
        return f(d, b);
    });
}
} // namespace

u32 v60_cpu::op_shl_b() { return by_count(*this, B, shl); }
u32 v60_cpu::op_shl_h() { return by_count(*this, H, shl); }
u32 v60_cpu::op_shl_w() { return by_count(*this, W, shl); }
u32 v60_cpu::op_sha_b() { return by_count(*this, B, sha); }
u32 v60_cpu::op_sha_h() { return by_count(*this, H, sha); }
u32 v60_cpu::op_sha_w() { return by_count(*this, W, sha); }
u32 v60_cpu::op_rot_b() { return by_count(*this, B, rot); }
u32 v60_cpu::op_rot_h() { return by_count(*this, H, rot); }
u32 v60_cpu::op_rot_w() { return by_count(*this, W, rot); }
u32 v60_cpu::op_rotc_b() { return by_count(*this, B, rotc); }
u32 v60_cpu::op_rotc_h() { return by_count(*this, H, rotc); }
u32 v60_cpu::op_rotc_w() { return by_count(*this, W, rotc); }

u32 v60_cpu::op_mul_b() { return by_value(*this, B, mul_signed); }
u32 v60_cpu::op_mul_h() { return by_value(*this, H, mul_signed); }
u32 v60_cpu::op_mul_w() { return by_value(*this, W, mul_signed); }
u32 v60_cpu::op_mulu_b() { return by_value(*this, B, mul_unsigned); }
u32 v60_cpu::op_mulu_h() { return by_value(*this, H, mul_unsigned); }
u32 v60_cpu::op_mulu_w() { return by_value(*this, W, mul_unsigned); }
u32 v60_cpu::op_div_b() { return by_value(*this, B, div_signed); }
u32 v60_cpu::op_div_h() { return by_value(*this, H, div_signed); }
u32 v60_cpu::op_div_w() { return by_value(*this, W, div_signed); }
u32 v60_cpu::op_divu_b() { return by_value(*this, B, div_unsigned); }
u32 v60_cpu::op_divu_h() { return by_value(*this, H, div_unsigned); }
u32 v60_cpu::op_divu_w() { return by_value(*this, W, div_unsigned); }
u32 v60_cpu::op_rem_b() { return by_value(*this, B, rem_signed); }
u32 v60_cpu::op_rem_h() { return by_value(*this, H, rem_signed); }
u32 v60_cpu::op_rem_w() { return by_value(*this, W, rem_signed); }
u32 v60_cpu::op_remu_b() { return by_value(*this, B, rem_unsigned); }
u32 v60_cpu::op_remu_h() { return by_value(*this, H, rem_unsigned); }
u32 v60_cpu::op_remu_w() { return by_value(*this, W, rem_unsigned); }

u32 v60_cpu::op_mulx() { return multiply_wide(*this, true); }
u32 v60_cpu::op_mulux() { return multiply_wide(*this, false); }
u32 v60_cpu::op_divx() { return divide_wide(*this, true); }
u32 v60_cpu::op_divux() { return divide_wide(*this, false); }

u32 v60_cpu::op_set1() { return change_bit(*this, [](u32 d, u32 b) { return d | b; }); }
u32 v60_cpu::op_clr1() { return change_bit(*this, [](u32 d, u32 b) { return d & ~b; }); }
u32 v60_cpu::op_not1() { return change_bit(*this, [](u32 d, u32 b) { return d ^ b; }); }

u32 v60_cpu::op_test1() {
    decode_operands(v60_kind::value, W, v60_kind::value, W);
    test_bit(*this, m_arg2, 1u << (m_arg1 & 31));
    return 2 + m_arg1_len + m_arg2_len;
}
