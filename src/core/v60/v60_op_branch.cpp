// Branches, calls, returns and stack frames.
// TODO: not built yet; until then each opcode ends the run as unhandled.

#include "core/v60/v60_cpu.h"

u32 v60_cpu::op_bv8() { return unhandled_opcode(); }
u32 v60_cpu::op_bnv8() { return unhandled_opcode(); }
u32 v60_cpu::op_bl8() { return unhandled_opcode(); }
u32 v60_cpu::op_bnl8() { return unhandled_opcode(); }
u32 v60_cpu::op_be8() { return unhandled_opcode(); }
u32 v60_cpu::op_bne8() { return unhandled_opcode(); }
u32 v60_cpu::op_bnh8() { return unhandled_opcode(); }
u32 v60_cpu::op_bh8() { return unhandled_opcode(); }
u32 v60_cpu::op_bn8() { return unhandled_opcode(); }
u32 v60_cpu::op_bp8() { return unhandled_opcode(); }
u32 v60_cpu::op_br8() { return unhandled_opcode(); }
u32 v60_cpu::op_blt8() { return unhandled_opcode(); }
u32 v60_cpu::op_bge8() { return unhandled_opcode(); }
u32 v60_cpu::op_ble8() { return unhandled_opcode(); }
u32 v60_cpu::op_bgt8() { return unhandled_opcode(); }
u32 v60_cpu::op_bv16() { return unhandled_opcode(); }
u32 v60_cpu::op_bnv16() { return unhandled_opcode(); }
u32 v60_cpu::op_bl16() { return unhandled_opcode(); }
u32 v60_cpu::op_bnl16() { return unhandled_opcode(); }
u32 v60_cpu::op_be16() { return unhandled_opcode(); }
u32 v60_cpu::op_bne16() { return unhandled_opcode(); }
u32 v60_cpu::op_bnh16() { return unhandled_opcode(); }
u32 v60_cpu::op_bh16() { return unhandled_opcode(); }
u32 v60_cpu::op_bn16() { return unhandled_opcode(); }
u32 v60_cpu::op_bp16() { return unhandled_opcode(); }
u32 v60_cpu::op_br16() { return unhandled_opcode(); }
u32 v60_cpu::op_blt16() { return unhandled_opcode(); }
u32 v60_cpu::op_bge16() { return unhandled_opcode(); }
u32 v60_cpu::op_ble16() { return unhandled_opcode(); }
u32 v60_cpu::op_bgt16() { return unhandled_opcode(); }
u32 v60_cpu::op_bsr() { return unhandled_opcode(); }
u32 v60_cpu::op_jmp() { return unhandled_opcode(); }
u32 v60_cpu::op_jsr() { return unhandled_opcode(); }
u32 v60_cpu::op_call() { return unhandled_opcode(); }
u32 v60_cpu::op_ret() { return unhandled_opcode(); }
u32 v60_cpu::op_rsr() { return unhandled_opcode(); }
u32 v60_cpu::op_prepare() { return unhandled_opcode(); }
u32 v60_cpu::op_dispose() { return unhandled_opcode(); }
u32 v60_cpu::op_push() { return unhandled_opcode(); }
u32 v60_cpu::op_pop() { return unhandled_opcode(); }
u32 v60_cpu::op_pushm() { return unhandled_opcode(); }
u32 v60_cpu::op_popm() { return unhandled_opcode(); }
