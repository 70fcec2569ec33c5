// Single-precision floating point (group 5C): compare, move, negate, absolute
// value, scale by a power of two, and the four arithmetic operations.
//
// The arithmetic is the host's IEEE single precision in its default mode
// (round to nearest even, subnormals kept, nothing trapped) on SSE, with no
// contraction into fused operations, so every x86-64 host and every
// optimisation level computes the same bits. Only NaNs could differ between
// hosts (their payloads), and those are all stored as one pattern.

#include "core/v60/v60_op_float_bits.h"

namespace {
using v60_detail::bit;
using v60_float::is_nan;
using v60_float::to_bits;
using v60_float::to_float;
using v60_detail::W;

/// Operand 2 as a location read and written by the handler itself.
void decode_float_destination(v60_cpu& c) {
    c.m_arg2_len = c.general_operand(v60_kind::address, W, c.m_reg[v60_pc] + 2 + c.m_arg1_len,
                                     v60_group::m2(c.m_fmt_byte));
    c.m_arg2 = c.m_amresult;
    c.m_arg2_isreg = c.m_amflag;
}

u32 length_of(const v60_cpu& c) { return 2 + c.m_arg1_len + c.m_arg2_len; }

/// Stores an arithmetic result with the NaN rule; S is its sign bit. The
/// caller sets CY and Z.
u32 store_result(v60_cpu& c, u32 bits) {
    if (is_nan(bits)) bits = v60_float::nan_result;
    c.m_flag_ov = 0;
    c.m_flag_s = bit(bits & v60_float::sign_bit);
    c.store_operand(c.m_arg2, c.m_arg2_isreg, W, bits);
    return bits;
}

/// op2 = f(op2, op1) with CY clear and Z set only for +0 (-0 has a bit set).
template <typename F>
u32 arithmetic(v60_cpu& c, v60_size size1, F f) {
    v60_float::read_first(c, size1);
    decode_float_destination(c);
    const f32 d = to_float(c.load_operand(c.m_arg2, c.m_arg2_isreg, W));
    const u32 r = store_result(c, to_bits(f(d, c.m_arg1)));
    c.m_flag_cy = 0;
    c.m_flag_z = bit(r == 0);
    return length_of(c);
}

using c = v60_cpu;

const v60_group::table group_5c = {
    &c::op_cmpf_s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    &c::op_movf_s, &c::op_negf_s, &c::op_absf_s, nullptr, nullptr, nullptr, nullptr, nullptr,
    &c::op_sclf_s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    &c::op_addf_s, &c::op_subf_s, &c::op_mulf_s, &c::op_divf_s, nullptr, nullptr, nullptr, nullptr,
};
} // namespace

u32 v60_cpu::op_group_5c() { return v60_float::dispatch(*this, group_5c, 0x5C); }

u32 v60_cpu::op_cmpf_s() {
    v60_float::read_first(*this, W);
    m_arg2_len = general_operand(v60_kind::value, W, m_reg[v60_pc] + 2 + m_arg1_len, v60_group::m2(m_fmt_byte));
    m_arg2 = m_amresult;
    // The flags come from the difference, so two equal infinities (whose
    // difference is a NaN) compare neither less nor equal.
    const f32 difference = to_float(m_arg2) - to_float(m_arg1);
    m_flag_cy = 0;
    m_flag_ov = 0;
    m_flag_s = bit(difference < 0.0f);
    m_flag_z = bit(difference == 0.0f);
    return length_of(*this);
}

u32 v60_cpu::op_movf_s() {
    v60_float::read_first(*this, W);
    return v60_float::write_second(*this, m_arg1);
}

u32 v60_cpu::op_negf_s() {
    v60_float::read_first(*this, W);
    decode_float_destination(*this);
    const f32 x = to_float(m_arg1);
    store_result(*this, m_arg1 ^ v60_float::sign_bit);
    m_flag_cy = bit(x > 0.0f);
    m_flag_z = bit(x == 0.0f);
    return length_of(*this);
}

u32 v60_cpu::op_absf_s() {
    v60_float::read_first(*this, W);
    decode_float_destination(*this);
    // Only a value below zero loses its sign: -0 stays -0.
    const u32 bits = to_float(m_arg1) < 0.0f ? m_arg1 & ~v60_float::sign_bit : m_arg1;
    const f32 r = to_float(store_result(*this, bits));
    m_flag_cy = 0;
    m_flag_z = bit(r == 0.0f);
    return length_of(*this);
}

u32 v60_cpu::op_sclf_s() {
    return arithmetic(*this, v60_size::half, [](f32 d, u32 count) {
        const s32 c = sext16(count);
        const u32 n = static_cast<u32>(c >= 0 ? c : -c) & 31;
        // F is the signed word 1 << n as a float: n = 31 gives -2^31, which
        // also flips the sign.
        const f32 factor = static_cast<f32>(static_cast<s32>(1u << n));
        return c >= 0 ? d * factor : d / factor;
    });
}

u32 v60_cpu::op_addf_s() {
    return arithmetic(*this, W, [](f32 d, u32 s) { return d + to_float(s); });
}
u32 v60_cpu::op_subf_s() {
    return arithmetic(*this, W, [](f32 d, u32 s) { return d - to_float(s); });
}
u32 v60_cpu::op_mulf_s() {
    return arithmetic(*this, W, [](f32 d, u32 s) { return d * to_float(s); });
}
u32 v60_cpu::op_divf_s() {
    return arithmetic(*this, W, [](f32 d, u32 s) { return d / to_float(s); });
}
