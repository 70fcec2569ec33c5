// Single-precision floating-point groups 5C and 5F.
// TODO: not built yet; until then each opcode ends the run as unhandled.

#include "core/v60/v60_cpu.h"

u32 v60_cpu::op_group_5c() { return unhandled_opcode(); }
u32 v60_cpu::op_group_5f() { return unhandled_opcode(); }
