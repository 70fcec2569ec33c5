// System, privileged and port instructions.
// TODO: not built yet; until then each opcode ends the run as unhandled.

#include "core/v60/v60_cpu.h"

u32 v60_cpu::op_halt() { return unhandled_opcode(); }
u32 v60_cpu::op_nop() { return unhandled_opcode(); }
u32 v60_cpu::op_brk() { return unhandled_opcode(); }
u32 v60_cpu::op_brkv() { return unhandled_opcode(); }
u32 v60_cpu::op_trap() { return unhandled_opcode(); }
u32 v60_cpu::op_trapfl() { return unhandled_opcode(); }
u32 v60_cpu::op_clrtlb() { return unhandled_opcode(); }
u32 v60_cpu::op_clrtlba() { return unhandled_opcode(); }
u32 v60_cpu::op_chlvl() { return unhandled_opcode(); }
u32 v60_cpu::op_reti() { return unhandled_opcode(); }
u32 v60_cpu::op_getpsw() { return unhandled_opcode(); }
u32 v60_cpu::op_updpsw_w() { return unhandled_opcode(); }
u32 v60_cpu::op_updpsw_h() { return unhandled_opcode(); }
u32 v60_cpu::op_ldpr() { return unhandled_opcode(); }
u32 v60_cpu::op_stpr() { return unhandled_opcode(); }
u32 v60_cpu::op_ldtask() { return unhandled_opcode(); }
u32 v60_cpu::op_sttask() { return unhandled_opcode(); }
u32 v60_cpu::op_in_b() { return unhandled_opcode(); }
u32 v60_cpu::op_in_h() { return unhandled_opcode(); }
u32 v60_cpu::op_in_w() { return unhandled_opcode(); }
u32 v60_cpu::op_out_b() { return unhandled_opcode(); }
u32 v60_cpu::op_out_h() { return unhandled_opcode(); }
u32 v60_cpu::op_out_w() { return unhandled_opcode(); }
