/*
 * Forwards the three ALU steps to the inline functions doing the work.
 */
#include "core/cxu/mb86233_alu_private.h"

void mb86233_cpu::alu_eval(u32 op) { mb86233_alu::eval(*this, op); }
void mb86233_cpu::alu_early(u32 op) { mb86233_alu::early(*this, op); }
void mb86233_cpu::alu_late(u32 op) { mb86233_alu::late(*this, op); }
