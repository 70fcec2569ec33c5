// Decimal group 59 and bit-field group 5D.
// TODO: not built yet; until then each opcode ends the run as unhandled.

#include "core/v60/v60_cpu.h"

u32 v60_cpu::op_group_59() { return unhandled_opcode(); }
u32 v60_cpu::op_group_5d() { return unhandled_opcode(); }
