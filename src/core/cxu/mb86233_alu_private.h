#pragma once
// The ALU's work, inline so the instruction loop can use it without a call;
// `mb86233_cpu::alu_eval` and friends are the same functions out of line.

#include <bit>
#include <cmath>

#include "core/cxu/mb86233_cpu.h"
#include "core/cxu/mb86233_log.h"

namespace mb86233_alu {
namespace detail {

// The core's one NaN: every float result the flags look at is folded to it.
inline constexpr u32 nan_bits = 0xFFC00000;

enum class writeback : u8 { none, early, late_st, late_dst, late_prd, late_dst_prd };

inline constexpr writeback kinds[32] = {
    writeback::none,         // 0
    writeback::early,        // 1 and
    writeback::early,        // 2 or
    writeback::early,        // 3 xor
    writeback::early,        // 4 not
    writeback::late_st,      // 5 compare
    writeback::late_dst,     // 6 add
    writeback::late_dst,     // 7 sub
    writeback::late_prd,     // 8 mul
    writeback::late_dst_prd, // 9 mac
    writeback::late_dst_prd, // 10 msub
    writeback::late_dst,     // 11 abs
    writeback::late_dst,     // 12 prd + dst
    writeback::late_dst_prd, // 13 move prd, mul
    writeback::early,        // 14 integer move
    writeback::early,        // 15 float to integer
    writeback::late_dst,     // 16 div
    writeback::late_dst,     // 17 neg
    writeback::none,         // 18
    writeback::late_dst,     // 19 opa + opb
    writeback::late_dst,     // 20 opb - opa
    writeback::none,         // 21
    writeback::early,        // 22 shift right
    writeback::early,        // 23 shift left
    writeback::early,        // 24 arithmetic shift right
    writeback::early,        // 25 shift left
    writeback::early,        // 26 integer add
    writeback::early,        // 27 integer sub
    writeback::none,         // 28
    writeback::none,         // 29
    writeback::none,         // 30
    writeback::none,         // 31
};

inline f32 as_float(u32 v) { return std::bit_cast<f32>(v); }
inline u32 as_bits(f32 v) { return std::bit_cast<u32>(v); }
inline bool is_nan(u32 v) { return (v & 0x7FFFFFFF) > 0x7F800000; }

inline u32 int_flags(u32 v) {
    if (v == 0) return mb86233_st_z;
    return (v & 0x80000000) ? mb86233_st_n : 0;
}

// A product as the FPU gives it, with the NaN it propagates pinned to the
// first operand, then the second, then the default NaN: the compiler may swap
// the operands of a multiply, which would change which NaN comes out.
inline u32 mul_raw(u32 a, u32 b) {
    const u32 p = as_bits(as_float(a) * as_float(b));
    if (!is_nan(p)) return p;
    if (is_nan(a)) return a | 0x00400000;
    if (is_nan(b)) return b | 0x00400000;
    return nan_bits;
}

inline u32 mul_folded(u32 a, u32 b) {
    const u32 p = as_bits(as_float(a) * as_float(b));
    return is_nan(p) ? nan_bits : p;
}

inline s32 to_int_bits(f32 v, u32 rounding, bool& bad) {
    switch (rounding) {
    case 0: v = std::round(v); break; // halves away from zero
    case 1: v = std::ceil(v); break;
    case 2: v = std::floor(v); break;
    default: break;
    }
    // NaN fails both compares.
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) {
        bad = true;
        return static_cast<s32>(0x80000000u);
    }
    return static_cast<s32>(v); // truncates toward zero
}

} // namespace detail

/// Evaluates ALU operation `op` into the pending results.
inline void eval(mb86233_cpu& c, u32 op) {
    using namespace detail;
    op &= 0x1F;
    // The float rule: the NaN folds to the core's NaN and reads as negative.
    auto float_result = [&c](u32 r) {
        c.alu_mask = mb86233_alu_flags;
        if (is_nan(r)) {
            c.alu_r1 = nan_bits;
            c.alu_set = mb86233_st_n;
        } else {
            c.alu_r1 = r;
            c.alu_set = (r & 0x7FFFFFFF) == 0 ? mb86233_st_z : ((r & 0x80000000) ? mb86233_st_n : 0);
        }
    };
    auto int_result = [&c](u32 r) {
        c.alu_mask = mb86233_alu_flags;
        c.alu_r1 = r;
        c.alu_set = int_flags(r);
    };
    const u32 sh = c.shift & 31u;

    switch (op) {
    case 0: break;
    case 1: int_result(c.dst & c.opa); break;
    case 2: int_result(c.dst | c.opa); break;
    case 3: int_result(c.dst ^ c.opa); break;
    case 4: int_result(~c.dst); break;
    case 5: {
        const u32 keep = c.alu_r1;
        float_result(as_bits(as_float(c.dst) - as_float(c.opa)));
        c.alu_r1 = keep;
        break;
    }
    case 6: float_result(as_bits(as_float(c.dst) + as_float(c.opa))); break;
    case 7: float_result(as_bits(as_float(c.dst) - as_float(c.opa))); break;
    case 8:
        c.alu_r1 = mul_folded(c.opb, c.opa);
        c.alu_mask = 0;
        c.alu_set = 0;
        break;
    case 9:
        float_result(as_bits(as_float(c.prd) + as_float(c.dst)));
        c.alu_r2 = mul_folded(c.opb, c.opa);
        break;
    case 10:
        float_result(as_bits(as_float(c.dst) - as_float(c.prd)));
        c.alu_r2 = mul_raw(c.opb, c.opa);
        break;
    case 11:
        c.alu_r1 = c.dst & 0x7FFFFFFF;
        c.alu_mask = mb86233_alu_flags;
        c.alu_set = c.alu_r1 == 0 ? mb86233_st_z : 0;
        break;
    case 12: float_result(as_bits(as_float(c.prd) + as_float(c.dst))); break;
    case 13:
        c.alu_r1 = c.prd;
        c.alu_mask = mb86233_alu_flags;
        c.alu_set = (c.prd & 0x7FFFFFFF) == 0 ? mb86233_st_z : ((c.prd & 0x80000000) ? mb86233_st_n : 0);
        c.alu_r2 = mul_raw(c.opb, c.opa);
        break;
    case 14:
        if (is_nan(c.dst)) {
            c.alu_r1 = nan_bits;
            c.alu_mask = mb86233_alu_flags;
            c.alu_set = mb86233_st_n;
        } else {
            int_result(c.dst);
        }
        break;
    case 15: {
        bool bad = false;
        const s32 v = is_nan(c.dst) ? (bad = true, static_cast<s32>(0x80000000u))
                                  : to_int_bits(as_float(c.dst), (c.mode >> 1) & 3, bad);
        int_result(static_cast<u32>(v));
        if (bad) c.alu_set = mb86233_st_n;
        break;
    }
    case 16: float_result(as_bits(as_float(c.dst) / as_float(c.opa))); break;
    case 17:
        c.alu_mask = mb86233_alu_flags;
        if ((c.dst & 0x7FFFFFFF) == 0) {
            c.alu_r1 = 0;
            c.alu_set = mb86233_st_z;
        } else {
            c.alu_r1 = c.dst ^ 0x80000000;
            c.alu_set = (c.alu_r1 & 0x80000000) ? mb86233_st_n : 0;
        }
        break;
    case 19: float_result(as_bits(as_float(c.opa) + as_float(c.opb))); break;
    case 20: float_result(as_bits(as_float(c.opb) - as_float(c.opa))); break;
    case 22: int_result(c.dst >> sh); break;
    case 23:
    case 25: int_result(c.dst << sh); break;
    case 24: int_result(static_cast<u32>(static_cast<s32>(c.dst) >> sh)); break;
    case 26: int_result(c.opa + c.dst); break;
    case 27: int_result(c.dst - c.opa); break;
    default: mb86233_log("unhandled alu pre %02x\n", op); break;
    }
}

/// The early write-back of `op`, when it has one.
inline void early(mb86233_cpu& c, u32 op) {
    using namespace detail;
    if (kinds[op & 0x1F] != writeback::early) return;
    c.dst = c.alu_r1;
    c.st = (c.st & ~c.alu_mask) | c.alu_set;
}

/// The late write-back of `op`, when it has one; it costs one unit of c.budget.
inline void late(mb86233_cpu& c, u32 op) {
    using namespace detail;
    switch (kinds[op & 0x1F]) {
    case writeback::late_st: c.st = (c.st & ~c.alu_mask) | c.alu_set; break;
    case writeback::late_dst:
        c.dst = c.alu_r1;
        c.st = (c.st & ~c.alu_mask) | c.alu_set;
        break;
    case writeback::late_prd: c.prd = c.alu_r1; break;
    case writeback::late_dst_prd:
        c.dst = c.alu_r1;
        c.prd = c.alu_r2;
        c.st = (c.st & ~c.alu_mask) | c.alu_set;
        break;
    default: return;
    }
    --c.budget;
}

} // namespace mb86233_alu
