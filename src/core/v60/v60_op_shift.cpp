// Shifts, rotates, multiplication, division and single-bit instructions.
// TODO: not built yet; until then each opcode ends the run as unhandled.

#include "core/v60/v60_cpu.h"

u32 v60_cpu::op_shl_b() { return unhandled_opcode(); }
u32 v60_cpu::op_shl_h() { return unhandled_opcode(); }
u32 v60_cpu::op_shl_w() { return unhandled_opcode(); }
u32 v60_cpu::op_sha_b() { return unhandled_opcode(); }
u32 v60_cpu::op_sha_h() { return unhandled_opcode(); }
u32 v60_cpu::op_sha_w() { return unhandled_opcode(); }
u32 v60_cpu::op_rot_b() { return unhandled_opcode(); }
u32 v60_cpu::op_rot_h() { return unhandled_opcode(); }
u32 v60_cpu::op_rot_w() { return unhandled_opcode(); }
u32 v60_cpu::op_rotc_b() { return unhandled_opcode(); }
u32 v60_cpu::op_rotc_h() { return unhandled_opcode(); }
u32 v60_cpu::op_rotc_w() { return unhandled_opcode(); }
u32 v60_cpu::op_mul_b() { return unhandled_opcode(); }
u32 v60_cpu::op_mul_h() { return unhandled_opcode(); }
u32 v60_cpu::op_mul_w() { return unhandled_opcode(); }
u32 v60_cpu::op_mulu_b() { return unhandled_opcode(); }
u32 v60_cpu::op_mulu_h() { return unhandled_opcode(); }
u32 v60_cpu::op_mulu_w() { return unhandled_opcode(); }
u32 v60_cpu::op_div_b() { return unhandled_opcode(); }
u32 v60_cpu::op_div_h() { return unhandled_opcode(); }
u32 v60_cpu::op_div_w() { return unhandled_opcode(); }
u32 v60_cpu::op_divu_b() { return unhandled_opcode(); }
u32 v60_cpu::op_divu_h() { return unhandled_opcode(); }
u32 v60_cpu::op_divu_w() { return unhandled_opcode(); }
u32 v60_cpu::op_rem_b() { return unhandled_opcode(); }
u32 v60_cpu::op_rem_h() { return unhandled_opcode(); }
u32 v60_cpu::op_rem_w() { return unhandled_opcode(); }
u32 v60_cpu::op_remu_b() { return unhandled_opcode(); }
u32 v60_cpu::op_remu_h() { return unhandled_opcode(); }
u32 v60_cpu::op_remu_w() { return unhandled_opcode(); }
u32 v60_cpu::op_mulx() { return unhandled_opcode(); }
u32 v60_cpu::op_mulux() { return unhandled_opcode(); }
u32 v60_cpu::op_divx() { return unhandled_opcode(); }
u32 v60_cpu::op_divux() { return unhandled_opcode(); }
u32 v60_cpu::op_set1() { return unhandled_opcode(); }
u32 v60_cpu::op_clr1() { return unhandled_opcode(); }
u32 v60_cpu::op_not1() { return unhandled_opcode(); }
u32 v60_cpu::op_test1() { return unhandled_opcode(); }
