#pragma once
// The native forms of the moves, the arithmetic and logic without carry, the
// compares, INC, DEC and TEST (native_operations.cpp).

#include "core/rec/analyser.h"
#include "core/rec/decoded_steps.h"

extern "C" {
#include "sljitLir.h"
}

namespace rec {

struct generation_state;

/// Emits the operation of `ins`, whose operands `d` holds as decoded when
/// the code is made, as native code (not the PC, the charge or the yield
/// point after it); false, with nothing emitted, when it has no native form.
bool emit_native_operation(generation_state& s, const instruction& ins, const decoded_instruction& d);

/// A conditional branch's condition (the low four bits of its opcode) on
/// the flag bytes, each counting as set when non-zero, as the interpreter
/// reads them (the flags stay as they are): a jump taken when it holds,
/// null when it never does. R0 and R1 are used.
sljit_jump* emit_branch_condition(generation_state& s, u32 code);

} // namespace rec
