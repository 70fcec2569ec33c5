#pragma once
// The native forms of the moves, the arithmetic and logic without carry, the
// compares, INC, DEC and TEST (native_operations.cpp).

#include <functional>

#include "core/rec/analyser.h"
#include "core/rec/decoded_steps.h"

extern "C" {
#include "sljitLir.h"
}

namespace rec {

struct generation_state;

/// The flag bytes, as masks.
inline constexpr u8 flag_cy = 1, flag_ov = 2, flag_s = 4, flag_z = 8;

/// Code that brings flags an operation left unstored up to date, from the
/// operands it keeps in saved registers until the next operation.
using settle_path = std::function<void(generation_state&)>;

/// Emits the operation of `ins`, whose operands `d` holds as decoded when
/// the code is made, as native code (not the PC, the charge or the yield
/// point after it); false, with nothing emitted, when it has no native form.
/// With `settle`, the flags in `unread` (ones the next operation overwrites
/// before anything reads them) may be left unstored: `settle` then holds the
/// code that stores them, for every way out before that operation.
bool emit_native_operation(generation_state& s, const instruction& ins, const decoded_instruction& d, u8 unread = 0,
                           settle_path* settle = nullptr);

/// The flags the native form of `ins` writes before it reads any; 0 when it
/// has no native form.
u8 native_flag_writes(generation_state& s, const instruction& ins, const decoded_instruction& d);

/// A push of `value` as JSR makes it: SP less 4, then the word at SP through
/// the data space. False, with nothing emitted, when the space has no pages
/// generated code can reach.
bool emit_native_push(generation_state& s, u32 value);

/// RSR's pop: the word at SP into PC, then SP plus 4 (false as for the push).
bool emit_native_pop_pc(generation_state& s);

/// A conditional branch's condition (the low four bits of its opcode) on
/// the flag bytes, each counting as set when non-zero, as the interpreter
/// reads them (the flags stay as they are): a jump taken when it holds,
/// null when it never does. R0 and R1 are used.
sljit_jump* emit_branch_condition(generation_state& s, u32 code);

} // namespace rec
