#pragma once
// A small encoder for MB86233 instruction words, so tests and benchmarks can
// write programs as code. Each function returns one 32-bit instruction word.

#include "core/common/types.h"

namespace mb86233_asm {

// 9-bit address fields. Unit 0 serves the first field of an instruction,
// unit 1 the second (and the field of register transfers), as each format says.
constexpr u32 direct(u32 a) { return a & 0x7F; }                   ///< a
constexpr u32 based(u32 off) { return 0x080 | (off & 0x7F); }      ///< off + BASE + IDX
constexpr u32 based_step(u32 off) { return 0x100 | (off & 0x7F); } ///< off + BASE + IDX, then IDX += STEP
/// Register-relative forms (bits 6..5), each followed by IDX += sext5(inc).
enum class via : u32 { base_idx = 0, idx = 1, base_masked = 2, masked = 3 };
constexpr u32 indexed(via how, s32 inc) {
    return 0x180 | (static_cast<u32>(how) << 5) | (static_cast<u32>(inc) & 0x1F);
}

// Register numbers.
enum reg : u32 {
    r_base0 = 0, r_base1 = 1, r_idx0 = 2, r_idx1 = 3, r_step0 = 5, r_step1 = 6, r_sp = 8,
    r_masksel = 10, r_cnt0 = 12, r_cnt1 = 13, r_opa = 16, r_opb = 19, r_dst = 25, r_prd = 28,
    r_shift = 31, r_io0 = 32, r_52 = 52, r_60 = 60,
};

// ALU operations.
enum alu : u32 {
    a_none = 0, a_and = 1, a_or = 2, a_xor = 3, a_not = 4, a_cmp = 5, a_fadd = 6, a_fsub = 7,
    a_fmul = 8, a_fmac = 9, a_fmsub = 10, a_fabs = 11, a_fadd_prd = 12, a_move_prd = 13,
    a_imove = 14, a_ftoi = 15, a_fdiv = 16, a_fneg = 17, a_fadd_ab = 19, a_fsub_ba = 20,
    a_shr = 22, a_shl = 23, a_sar = 24, a_iadd = 26, a_isub = 27,
};

// Format 0x00 subs: where OPA and OPB come from.
enum lab_from : u32 { ld_data_ext = 0, ld_data_b = 3, ld_b_data = 4 };
/// Format 0x00: OPA := first field, OPB := second field, beside an ALU operation.
constexpr u32 lab(u32 op, u32 sub, u32 fa, u32 fb) {
    return (0x00u << 26) | ((op & 0x1F) << 21) | ((sub & 7) << 18) | ((fb & 0x1FF) << 9) | (fa & 0x1FF);
}

// Format 0x07 subs: memory to memory.
enum mov_kind : u32 { mv_data_to_ext = 0, mv_ext_to_data = 2, mv_data_to_b = 3, mv_b_to_data = 4, mv_prog_to_data = 5 };
/// Format 0x07 memory to memory: from unit0(fa) to unit1(fb).
constexpr u32 mov(u32 op, u32 sub, u32 fa, u32 fb) {
    return (0x07u << 26) | ((op & 0x1F) << 21) | ((sub & 7) << 18) | ((fb & 0x1FF) << 9) | (fa & 0x1FF);
}
// Format 0x07 sub 7 kinds.
enum xfer_kind : u32 { x_reg_to_data = 0, x_reg_to_ext = 1, x_b_to_reg = 2, x_data_to_reg = 3, x_ext_to_reg = 4, x_prog_to_reg = 5, x_reg_to_reg = 6 };
/// Format 0x07 sub 7: register r to or from the field f (unit 1, or unit 0 for program reads).
constexpr u32 xfer(u32 op, u32 kind, u32 r, u32 f) {
    return (0x07u << 26) | ((op & 0x1F) << 21) | (7u << 18) | ((kind & 7) << 15) | ((r & 0x3F) << 9) | (f & 0x1FF);
}
/// reg[to] := reg[from].
constexpr u32 move_reg(u32 to, u32 from, u32 op = a_none) { return xfer(op, x_reg_to_reg, to, from & 0x3F); }

/// Format 0x0D type 5: MODE := v.
constexpr u32 set_mode(u32 v) { return (0x0Du << 26) | (5u << 17) | (v & 0xFFFF); }
/// Format 0x0E: 0 PRD low 24 bits, 1 OPA, 2 OPB, 3 DST := sext24(v).
constexpr u32 imm(u32 which, u32 v) { return (0x0Eu << 26) | ((which & 3) << 24) | (v & 0xFFFFFF); }

/// Format 0x0F: the ALU alone; type 0 clears OPA, OPB, DST as asked first.
constexpr u32 alu_only(u32 op, u32 type = 1, u32 low = 0) {
    return (0x0Fu << 26) | ((op & 0x1F) << 20) | ((type & 7) << 17) | (low & 0x1FFFF);
}
constexpr u32 clear(bool a, bool b, bool d, u32 op = a_none) {
    return alu_only(op, 0, (a ? 4u : 0u) | (b ? 8u : 0u) | (d ? 0x10u : 0u));
}
/// REPT := n (the next instruction runs n times; 0 means 256).
constexpr u32 repeat(u32 n) { return alu_only(a_none, 2, n & 0xFF); }
/// REPT := reg[r].
constexpr u32 repeat_reg(u32 r) { return alu_only(a_none, 2, 0x8000 | (r & 0x3F)); }

/// Formats 0x10..0x1F: reg[r] := sext24(v).
constexpr u32 ldi(u32 r, u32 v) { return (1u << 30) | ((r & 0x3F) << 24) | (v & 0xFFFFFF); }

// Conditions and control types.
enum cond : u32 { c_z = 0, c_not_n = 1, c_z_or_n = 2, c_flag0 = 10, c_cnt0 = 16, c_cnt1 = 17, c_always = 22 };
enum ctl : u32 { t_jump = 0, t_jump_ind = 1, t_call = 2, t_call_ind = 3, t_ret = 5, t_load = 6 };
/// Format 0x2F (act when the condition holds) or 0x3F (when it does not).
constexpr u32 control(u32 c, u32 type, u32 low, bool when = true) {
    return ((when ? 0x2Fu : 0x3Fu) << 26) | ((c & 0x1F) << 20) | ((type & 7) << 17) | (low & 0x1FFFF);
}
constexpr u32 jump(u32 to, u32 c = c_always) { return control(c, t_jump, to & 0xFFFF); }
constexpr u32 jump_unless(u32 to, u32 c) { return control(c, t_jump, to & 0xFFFF, false); }
constexpr u32 call(u32 to) { return control(c_always, t_call, to & 0xFFFF); }
constexpr u32 ret() { return control(c_always, t_ret, 0); }
/// Loops back to `to` while counter 0 is not done (and counts it down).
constexpr u32 loop0(u32 to) { return jump(to, c_cnt0); }
/// reg[r] := data[unit0(f)], when the condition holds.
constexpr u32 cond_load(u32 r, u32 f, u32 c = c_always) { return control(c, t_load, ((r & 0x3F) << 9) | (f & 0x1FF)); }

} // namespace mb86233_asm
