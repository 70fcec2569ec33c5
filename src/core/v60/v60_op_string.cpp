// Character-string and bit-string groups 58, 5A and 5B.
// TODO: not built yet; until then each opcode ends the run as unhandled.

#include "core/v60/v60_cpu.h"

u32 v60_cpu::op_group_58() { return unhandled_opcode(); }
u32 v60_cpu::op_group_5a() { return unhandled_opcode(); }
u32 v60_cpu::op_group_5b() { return unhandled_opcode(); }
