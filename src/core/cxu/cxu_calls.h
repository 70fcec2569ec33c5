#pragma once
// The simulated coprocessor's call set: the opcode in a call word and the
// table of the 71 calls with their argument counts.

#include <array>
#include <span>

#include "core/common/types.h"


struct cxu_sim;

/// One row of the call table: the operation, which pops its own arguments and
/// pushes its results, and the number of argument words it takes. An empty
/// row (no operation) is an opcode without a call.
struct cxu_call {
    void (*run)(cxu_sim& sim, std::span<const u8> tables) = nullptr;
    u8 argc = 0;
};

constexpr u32 cxu_opcode_count = 104;
/// Words above this carry opcode 104 or more and are never calls.
constexpr u32 cxu_last_call_word = 0x33FFFFFF;

/// The call word of an opcode; the low 23 bits are ignored when decoding.
constexpr u32 cxu_call_word(u32 opcode) { return opcode << 23; }
constexpr u32 cxu_opcode(u32 word) { return word >> 23; }

// cxu_calls.cpp

/// Indexed by opcode.
extern const std::array<cxu_call, cxu_opcode_count> cxu_calls;

/// The table row of a word, or null when the word is not a call.
inline const cxu_call* cxu_call_of(u32 word) {
    if (word > cxu_last_call_word) return nullptr;
    const cxu_call& c = cxu_calls[cxu_opcode(word)];
    return c.run ? &c : nullptr;
}

