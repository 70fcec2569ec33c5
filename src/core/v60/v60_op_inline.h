#pragma once
// Handler bodies of the integer instructions and the short branches, inline:
// their files define the handlers with them, and the interpreter loop runs
// the commonest of them in place, without the call through the handler table.

#include "core/v60/v60_cpu_private.h"

namespace v60_ops {
using v60_detail::bit;
using v60_detail::modify_second;
using v60_detail::size_bits;
using v60_detail::size_mask;
using v60_detail::size_sign;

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

/// Format III after its operand's decoding (as an address): the operand read,
/// changed and written back: r = f(d).
template <typename F>
[[gnu::always_inline]] inline u32 modify_single_rest(v60_cpu& c, v60_size size, u32 length, F f) {
    const u32 where = c.m_amresult;
    const u8 isreg = c.m_amflag;
    const u32 d = c.load_operand(where, isreg, size);
    c.store_operand(where, isreg, size, f(d));
    return 1 + length;
}

template <typename F>
[[gnu::always_inline]] inline u32 modify_single(v60_cpu& c, v60_size size, F f) {
    return modify_single_rest(c, size, c.format3_operand(v60_kind::address, size), f);
}

// The operations of the arithmetic and logic instructions, for the handlers
// and for instructions whose operands were decoded beforehand.
[[gnu::always_inline]] inline auto add_op(v60_cpu& c, v60_size z) {
    return [&c, z](u32 s, u32 d) { return add_flags(c, z, s, d, 0); };
}
[[gnu::always_inline]] inline auto sub_op(v60_cpu& c, v60_size z) {
    return [&c, z](u32 s, u32 d) { return sub_flags(c, z, s, d, 0); };
}
[[gnu::always_inline]] inline auto and_op(v60_cpu& c, v60_size z) {
    return [&c, z](u32 s, u32 d) { return logic_flags(c, z, d & s); };
}
[[gnu::always_inline]] inline auto or_op(v60_cpu& c, v60_size z) {
    return [&c, z](u32 s, u32 d) { return logic_flags(c, z, d | s); };
}
[[gnu::always_inline]] inline auto xor_op(v60_cpu& c, v60_size z) {
    return [&c, z](u32 s, u32 d) { return logic_flags(c, z, d ^ s); };
}
[[gnu::always_inline]] inline auto increment_op(v60_cpu& c, v60_size z) {
    return [&c, z](u32 d) {
        const u32 r = (d + 1) & size_mask(z);
        c.m_flag_cy = bit(d == size_mask(z));
        c.m_flag_ov = bit(d == size_sign(z) - 1);
        c.set_sz(z, r);
        return r;
    };
}
[[gnu::always_inline]] inline auto decrement_op(v60_cpu& c, v60_size z) {
    return [&c, z](u32 d) {
        const u32 r = (d - 1) & size_mask(z);
        c.m_flag_cy = bit(d == 0);
        c.m_flag_ov = bit(d == size_sign(z));
        c.set_sz(z, r);
        return r;
    };
}

[[gnu::always_inline]] inline u32 add(v60_cpu& c, v60_size z) { return modify_second(c, z, z, add_op(c, z)); }
[[gnu::always_inline]] inline u32 addc(v60_cpu& c, v60_size z) {
    return modify_second(c, z, z, [&c, z](u32 s, u32 d) { return add_flags(c, z, s, d, bit(c.m_flag_cy)); });
}
[[gnu::always_inline]] inline u32 sub(v60_cpu& c, v60_size z) { return modify_second(c, z, z, sub_op(c, z)); }
[[gnu::always_inline]] inline u32 subc(v60_cpu& c, v60_size z) {
    return modify_second(c, z, z, [&c, z](u32 s, u32 d) { return sub_flags(c, z, s, d, bit(c.m_flag_cy)); });
}
[[gnu::always_inline]] inline u32 logic_and(v60_cpu& c, v60_size z) { return modify_second(c, z, z, and_op(c, z)); }
[[gnu::always_inline]] inline u32 logic_or(v60_cpu& c, v60_size z) { return modify_second(c, z, z, or_op(c, z)); }
[[gnu::always_inline]] inline u32 logic_xor(v60_cpu& c, v60_size z) { return modify_second(c, z, z, xor_op(c, z)); }

[[gnu::always_inline]] inline u32 compare(v60_cpu& c, v60_size z) {
    c.decode_operands(v60_kind::value, z, v60_kind::value, z);
    sub_flags(c, z, c.m_arg1, c.m_arg2, 0);
    return 2 + c.m_arg1_len + c.m_arg2_len;
}

/// CMP with its operands decoded quickly (quick_pair).
[[gnu::always_inline]] inline u32 compare_quick(v60_cpu& c, v60_size z, u8 fmt, const v60_detail::quick_operand& a,
                                                const v60_detail::quick_operand& b, u32 length1, u32 length2) {
    v60_detail::quick_pair_take(c, fmt, v60_kind::value, z, v60_kind::value, z, a, b, length1, length2);
    sub_flags(c, z, c.m_arg1, c.m_arg2, 0);
    return 2 + length1 + length2;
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

[[gnu::always_inline]] inline u32 increment(v60_cpu& c, v60_size z) { return modify_single(c, z, increment_op(c, z)); }
[[gnu::always_inline]] inline u32 decrement(v60_cpu& c, v60_size z) { return modify_single(c, z, decrement_op(c, z)); }

/// TEST after its operand's decoding (as a value).
[[gnu::always_inline]] inline u32 test_rest(v60_cpu& c, v60_size z, u32 length) {
    c.m_flag_cy = 0;
    c.m_flag_ov = 0;
    c.set_sz(z, c.m_amresult);
    return 1 + length;
}

[[gnu::always_inline]] inline u32 test(v60_cpu& c, v60_size z) {
    return test_rest(c, z, c.format3_operand(v60_kind::value, z));
}

/// MOV and the zero-extending moves pass the value through.
inline u32 identity(u32 v) { return v; }

/// Conditional branches: the displacement counts from the branch's own address.
template <u32 Code>
[[gnu::always_inline]] inline u32 branch8(v60_cpu& c) {
    if (!c.condition(Code)) return 2;
    c.m_reg[v60_pc] += static_cast<u32>(sext8(c.fetch8(1)));
    return 0;
}

/// One instruction by its opcode byte: the commonest run here in place, the
/// same code their handlers run; the rest through the handler table. The
/// interpreter loop and native code's steps (with a constant opcode, so the
/// switch folds away) both run instructions through it.
[[gnu::always_inline]] inline u32 run_handler(v60_cpu& c, u8 opcode) {
    constexpr v60_size B = v60_size::byte, H = v60_size::half, W = v60_size::word;
    switch (opcode) {
    case 0x09: return v60_detail::one_source(c, B, B, identity);  // MOV.B
    case 0x0D: return v60_detail::one_source(c, B, W, identity);  // MOVZ.BW
    case 0x1B: return v60_detail::one_source(c, H, H, identity);  // MOV.H
    case 0x2D: return v60_detail::one_source(c, W, W, identity);  // MOV.W
    // The short branches: condition code = opcode & 0xF (6B has no instruction).
    case 0x60: return branch8<0>(c);
    case 0x61: return branch8<1>(c);
    case 0x62: return branch8<2>(c);
    case 0x63: return branch8<3>(c);
    case 0x64: return branch8<4>(c);
    case 0x65: return branch8<5>(c);
    case 0x66: return branch8<6>(c);
    case 0x67: return branch8<7>(c);
    case 0x68: return branch8<8>(c);
    case 0x69: return branch8<9>(c);
    case 0x6A: return branch8<10>(c);
    case 0x6C: return branch8<12>(c);
    case 0x6D: return branch8<13>(c);
    case 0x6E: return branch8<14>(c);
    case 0x6F: return branch8<15>(c);
    case 0x84: return add(c, W);
    case 0x8C: return logic_or(c, W);
    case 0xA4: return logic_and(c, W);
    case 0xAA: return sub(c, H);
    case 0xAC: return sub(c, W);
    case 0xB4: return logic_xor(c, W);
    case 0xB8: return compare(c, B);
    case 0xBC: return compare(c, W);
    case 0xD4: case 0xD5: return decrement(c, W);
    case 0xDC: case 0xDD: return increment(c, W);
    case 0xF0: case 0xF1: return test(c, B);
    case 0xF4: case 0xF5: return test(c, W);
    default: return v60_detail::plain_handlers[opcode](c);
    }
}

/// The moves, the arithmetic and logic without carry, the compares, INC, DEC
/// and TEST with their operands decoded beforehand as the quick decoders
/// would: `a` and `b` with their lengths for formats I and II (a format I
/// register as a register operand of length 0), `a` alone for format III.
/// Returns the length, or 0 for an opcode this does not take.
[[gnu::always_inline]] inline u32 run_quick(v60_cpu& c, u8 opcode, u8 fmt, const v60_detail::quick_operand& a,
                                            const v60_detail::quick_operand& b, u32 length1, u32 length2) {
    using v60_detail::modify_second_quick;
    using v60_detail::one_source_quick;
    constexpr v60_size B = v60_size::byte, H = v60_size::half, W = v60_size::word;
    // The operand size of the arithmetic and format III opcodes: bits 1-2.
    const auto z = static_cast<v60_size>((opcode >> 1) & 3);
    const auto single = [&c, &a, length1](v60_kind kind, v60_size size) {
        u8 isreg = 0;
        v60_detail::quick_take(c, kind, size, a, isreg);
        return length1;
    };
    switch (opcode) {
    case 0x09: return one_source_quick(c, B, B, fmt, a, b, length1, length2, identity);  // MOV.B
    case 0x0B: return one_source_quick(c, B, H, fmt, a, b, length1, length2, identity);  // MOVZ.BH
    case 0x0D: return one_source_quick(c, B, W, fmt, a, b, length1, length2, identity);  // MOVZ.BW
    case 0x1B: return one_source_quick(c, H, H, fmt, a, b, length1, length2, identity);  // MOV.H
    case 0x1D: return one_source_quick(c, H, W, fmt, a, b, length1, length2, identity);  // MOVZ.HW
    case 0x2D: return one_source_quick(c, W, W, fmt, a, b, length1, length2, identity);  // MOV.W
    case 0x80: case 0x82: case 0x84: return modify_second_quick(c, z, z, fmt, a, b, length1, length2, add_op(c, z));
    case 0x88: case 0x8A: case 0x8C: return modify_second_quick(c, z, z, fmt, a, b, length1, length2, or_op(c, z));
    case 0xA0: case 0xA2: case 0xA4: return modify_second_quick(c, z, z, fmt, a, b, length1, length2, and_op(c, z));
    case 0xA8: case 0xAA: case 0xAC: return modify_second_quick(c, z, z, fmt, a, b, length1, length2, sub_op(c, z));
    case 0xB0: case 0xB2: case 0xB4: return modify_second_quick(c, z, z, fmt, a, b, length1, length2, xor_op(c, z));
    case 0xB8: case 0xBA: case 0xBC: return compare_quick(c, z, fmt, a, b, length1, length2);
    case 0xD0: case 0xD1: case 0xD2: case 0xD3: case 0xD4: case 0xD5:
        return modify_single_rest(c, z, single(v60_kind::address, z), decrement_op(c, z));
    case 0xD8: case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xDD:
        return modify_single_rest(c, z, single(v60_kind::address, z), increment_op(c, z));
    case 0xF0: case 0xF1: case 0xF2: case 0xF3: case 0xF4: case 0xF5:
        return test_rest(c, z, single(v60_kind::value, z));
    default: return 0;
    }
}

} // namespace v60_ops
