// Decrement-and-branch groups C6 and C7.
// TODO: not built yet; until then each opcode ends the run as unhandled.

#include "core/v60/v60_cpu.h"

u32 v60_cpu::op_group_c6() { return unhandled_opcode(); }
u32 v60_cpu::op_group_c7() { return unhandled_opcode(); }
