// Integer arithmetic, logic, compares and tests: ADD, ADDC, SUB, SUBC, CMP,
// AND, OR, XOR, NEG, NOT, INC, DEC, TEST, TASI and the access checks.

#include "core/v60/v60_cpu.h"
#include "core/v60/v60_cpu_private.h"

namespace {
using v60_detail::bit;
using v60_detail::modify_second;
using v60_detail::size_bits;
using v60_detail::size_mask;
using v60_detail::size_sign;
constexpr v60_size B = v60_size::byte, H = v60_size::half, W = v60_size::word;

/// d + s + carry with every flag; the carry is the one out of the top bit.
[[gnu::always_inline]] inline u32 add_flags(v60_cpu& c, v60_size size, u32 s, u32 d, u32 carry) {
    const u64 sum = static_cast<u64>(d) + s + carry;
    const u32 r = trunc32(sum) & size_mask(size);
    c.m_flag_cy = bit(sum > size_mask(size));
    c.m_flag_ov = bit((s ^ r) & (d ^ r) & size_sign(size));
    c.set_sz(size, r);
    return r;
}

/// d - s - borrow with every flag; CY is the borrow, bit N of the wide difference.
[[gnu::always_inline]] inline u32 sub_flags(v60_cpu& c, v60_size size, u32 s, u32 d, u32 borrow) {
    const u64 diff = static_cast<u64>(d) - s - borrow;
    const u32 r = trunc32(diff) & size_mask(size);
    c.m_flag_cy = bit((diff >> size_bits(size)) & 1);
    c.m_flag_ov = bit((d ^ s) & (d ^ r) & size_sign(size));
    c.set_sz(size, r);
    return r;
}

[[gnu::always_inline]] inline u32 logic_flags(v60_cpu& c, v60_size size, u32 r) {
    c.m_flag_ov = 0;
    c.set_sz(size, r);
    return r;
}

/// Format III, the one operand read, changed and written back: r = f(d).
template <typename F>
[[gnu::always_inline]] inline u32 modify_single(v60_cpu& c, v60_size size, F f) {
    const u32 length = c.format3_operand(v60_kind::address, size);
    const u32 where = c.m_amresult;
    const u8 isreg = c.m_amflag;
    const u32 d = c.load_operand(where, isreg, size);
    c.store_operand(where, isreg, size, f(d));
    return 1 + length;
}

[[gnu::always_inline]] inline u32 add(v60_cpu& c, v60_size z) {
    return modify_second(c, z, z, [&c, z](u32 s, u32 d) { return add_flags(c, z, s, d, 0); });
}
[[gnu::always_inline]] inline u32 addc(v60_cpu& c, v60_size z) {
    return modify_second(c, z, z, [&c, z](u32 s, u32 d) { return add_flags(c, z, s, d, bit(c.m_flag_cy)); });
}
[[gnu::always_inline]] inline u32 sub(v60_cpu& c, v60_size z) {
    return modify_second(c, z, z, [&c, z](u32 s, u32 d) { return sub_flags(c, z, s, d, 0); });
}
[[gnu::always_inline]] inline u32 subc(v60_cpu& c, v60_size z) {
    return modify_second(c, z, z, [&c, z](u32 s, u32 d) { return sub_flags(c, z, s, d, bit(c.m_flag_cy)); });
}
[[gnu::always_inline]] inline u32 logic_and(v60_cpu& c, v60_size z) {
    return modify_second(c, z, z, [&c, z](u32 s, u32 d) { return logic_flags(c, z, d & s); });
}
[[gnu::always_inline]] inline u32 logic_or(v60_cpu& c, v60_size z) {
    return modify_second(c, z, z, [&c, z](u32 s, u32 d) { return logic_flags(c, z, d | s); });
}
[[gnu::always_inline]] inline u32 logic_xor(v60_cpu& c, v60_size z) {
    return modify_second(c, z, z, [&c, z](u32 s, u32 d) { return logic_flags(c, z, d ^ s); });
}

[[gnu::always_inline]] inline u32 compare(v60_cpu& c, v60_size z) {
    c.decode_operands(v60_kind::value, z, v60_kind::value, z);
    sub_flags(c, z, c.m_arg1, c.m_arg2, 0);
    return 2 + c.m_arg1_len + c.m_arg2_len;
}

[[gnu::always_inline]] inline u32 negate(v60_cpu& c, v60_size z) {
    return v60_detail::one_source(c, z, z, [&c, z](u32 s) {
        const u32 r = (0 - s) & size_mask(z);
        c.m_flag_cy = bit(s != 0);
        c.m_flag_ov = bit(s == size_sign(z));
        c.set_sz(z, r);
        return r;
    });
}

[[gnu::always_inline]] inline u32 complement(v60_cpu& c, v60_size z) {
    return v60_detail::one_source(c, z, z, [&c, z](u32 s) { return logic_flags(c, z, ~s & size_mask(z)); });
}

[[gnu::always_inline]] inline u32 increment(v60_cpu& c, v60_size z) {
    return modify_single(c, z, [&c, z](u32 d) {
        const u32 r = (d + 1) & size_mask(z);
        c.m_flag_cy = bit(d == size_mask(z));
        c.m_flag_ov = bit(d == size_sign(z) - 1);
        c.set_sz(z, r);
        return r;
    });
}

[[gnu::always_inline]] inline u32 decrement(v60_cpu& c, v60_size z) {
    return modify_single(c, z, [&c, z](u32 d) {
        const u32 r = (d - 1) & size_mask(z);
        c.m_flag_cy = bit(d == 0);
        c.m_flag_ov = bit(d == size_sign(z));
        c.set_sz(z, r);
        return r;
    });
}

[[gnu::always_inline]] inline u32 test(v60_cpu& c, v60_size z) {
    const u32 length = c.format3_operand(v60_kind::value, z);
    c.m_flag_cy = 0;
    c.m_flag_ov = 0;
    c.set_sz(z, c.m_amresult);
    return 1 + length;
}
} // namespace

u32 v60_cpu::op_add_b() { return add(*this, B); }
u32 v60_cpu::op_add_h() { return add(*this, H); }
u32 v60_cpu::op_add_w() { return add(*this, W); }
u32 v60_cpu::op_addc_b() { return addc(*this, B); }
u32 v60_cpu::op_addc_h() { return addc(*this, H); }
u32 v60_cpu::op_addc_w() { return addc(*this, W); }
u32 v60_cpu::op_sub_b() { return sub(*this, B); }
u32 v60_cpu::op_sub_h() { return sub(*this, H); }
u32 v60_cpu::op_sub_w() { return sub(*this, W); }
u32 v60_cpu::op_subc_b() { return subc(*this, B); }
u32 v60_cpu::op_subc_h() { return subc(*this, H); }
u32 v60_cpu::op_subc_w() { return subc(*this, W); }
u32 v60_cpu::op_cmp_b() { return compare(*this, B); }
u32 v60_cpu::op_cmp_h() { return compare(*this, H); }
u32 v60_cpu::op_cmp_w() { return compare(*this, W); }
u32 v60_cpu::op_and_b() { return logic_and(*this, B); }
u32 v60_cpu::op_and_h() { return logic_and(*this, H); }
u32 v60_cpu::op_and_w() { return logic_and(*this, W); }
u32 v60_cpu::op_or_b() { return logic_or(*this, B); }
u32 v60_cpu::op_or_h() { return logic_or(*this, H); }
u32 v60_cpu::op_or_w() { return logic_or(*this, W); }
u32 v60_cpu::op_xor_b() { return logic_xor(*this, B); }
u32 v60_cpu::op_xor_h() { return logic_xor(*this, H); }
u32 v60_cpu::op_xor_w() { return logic_xor(*this, W); }
u32 v60_cpu::op_neg_b() { return negate(*this, B); }
u32 v60_cpu::op_neg_h() { return negate(*this, H); }
u32 v60_cpu::op_neg_w() { return negate(*this, W); }
u32 v60_cpu::op_not_b() { return complement(*this, B); }
u32 v60_cpu::op_not_h() { return complement(*this, H); }
u32 v60_cpu::op_not_w() { return complement(*this, W); }
u32 v60_cpu::op_inc_b() { return increment(*this, B); }
u32 v60_cpu::op_inc_h() { return increment(*this, H); }
u32 v60_cpu::op_inc_w() { return increment(*this, W); }
u32 v60_cpu::op_dec_b() { return decrement(*this, B); }
u32 v60_cpu::op_dec_h() { return decrement(*this, H); }
u32 v60_cpu::op_dec_w() { return decrement(*this, W); }
u32 v60_cpu::op_test_b() { return test(*this, B); }
u32 v60_cpu::op_test_h() { return test(*this, H); }
u32 v60_cpu::op_test_w() { return test(*this, W); }

u32 v60_cpu::op_tasi() {
    // Test and set: the flags of d - 0xFF, then 0xFF written.
    return modify_single(*this, B, [this](u32 d) {
        sub_flags(*this, B, 0xFF, d, 0);
        return 0xFFu;
    });
}

// No memory protection on this board: every access check passes.
u32 v60_cpu::op_chkar() { return op_chkaw(); }
u32 v60_cpu::op_chkae() { return op_chkaw(); }
u32 v60_cpu::op_chkaw() {
    decode_operands(v60_kind::value, B, v60_kind::value, B);
    m_flag_z = 1;
    m_flag_s = 0;
    m_flag_cy = 0;
    return 2 + m_arg1_len + m_arg2_len;
}
