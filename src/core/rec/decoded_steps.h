#pragma once
// Steps of the generic form for the commonest instructions (the moves, the
// arithmetic and logic without carry, the compares, INC, DEC and TEST), with
// their operands decoded once, when the native code is made: what is left at
// run time is the operation itself, on the registers of the moment.

#include <array>

#include "core/common/types.h"
#include "core/rec/runtime.h"
#include "core/v60/v60_cpu_private.h"

namespace rec {

/// The opcodes that have decoded steps.
inline constexpr std::array<u8, 42> decoded_opcodes = {
    0x09, 0x0B, 0x0D, 0x1B, 0x1D, 0x2D,                          // MOV, MOVZ
    0x80, 0x82, 0x84, 0x88, 0x8A, 0x8C, 0xA0, 0xA2, 0xA4,        // ADD, OR, AND
    0xA8, 0xAA, 0xAC, 0xB0, 0xB2, 0xB4, 0xB8, 0xBA, 0xBC,        // SUB, XOR, CMP
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD8, 0xD9, 0xDA, 0xDB,  // DEC, INC
    0xDC, 0xDD, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5,              // TEST
};

/// An instruction's operands as decoded when its native code was made: as
/// the quick decoders take them (a format I register as a register operand
/// of length 0; format III uses `first` alone).
struct decoded_instruction {
    v60_detail::shaped_operand first, second;
    u32 length1 = 0, length2 = 0;
    u8 fmt = 0;
    u8 length = 0;  ///< the whole instruction's
};

/// Runs one decoded instruction as a step: returns its length, or 0 as step<N>.
using decoded_step = u32 (*)(v60_cpu*, const decoded_instruction*);

/// The decoded step for the instruction at `address` whose first 16 bytes are
/// `bytes` and whose length is `length` (0: whatever it decodes to), with
/// `out` filled; null when the interpreter would not decode it quickly
/// (another opcode or operand mode).
/// The caller makes sure the bytes are what the CPU will find there, in a
/// direct page, as the quick decoders need.
decoded_step find_decoded_step(const u8* bytes, u32 address, u32 length, decoded_instruction& out);

/// The end of every step: PC moved on by the length, the charge and the
/// yield point. Returns the length, or 0 when an interrupt handler taken at
/// the yield point returned somewhere else than the next instruction.
[[gnu::always_inline]] inline u32 end_step(v60_cpu* cpu, u32 length) {
    const u32 next = cpu->m_reg[v60_pc] += length;
    budget -= 8;
    if (budget <= 0 || cpu->m_irq_line) [[unlikely]] {
        yield();
        if (cpu->m_reg[v60_pc] != next) return 0;
    }
    return length;
}

} // namespace rec
