#pragma once
// Native code for the code the map leaves out: where dispatch's interpreter
// loop meets the same instructions again and again, it has their straight
// runs made into small native blocks (the moves, arithmetic and logic with
// their operands decoded once, up to and including a closing branch). A block
// does exactly what the loop would do instruction by instruction (the charge
// and the yield point after each) and hands back to the loop, which keeps
// the call depth; so the loop's behaviour stays what it was.

#include <array>

#include "core/common/types.h"

class v60_cpu;

namespace rec {

/// A block: entered with PC at its first instruction, returns with PC at the
/// instruction to run next (after a yield point that took an interrupt which
/// returned elsewhere, wherever that left PC).
using block_function = void (*)(v60_cpu*);

/// The look-up in front of the block store: a block (or the knowledge that
/// none is made) by address.
struct block_slot {
    u32 address = 0xFFFFFFFF;
    block_function code = nullptr;
};
inline constexpr std::size_t block_slot_count = 4096;
extern std::array<block_slot, block_slot_count> block_slots;

// native_blocks.cpp

/// The block at `address`, made now when it has been met often enough; null
/// when there is none (yet).
block_function find_block_slow(u32 address);

/// The block at `address` or null: the look-up the interpreter loop makes
/// before each instruction.
inline block_function find_block(u32 address) {
    const block_slot& s = block_slots[(address ^ (address >> 12)) % block_slot_count];
    return s.address == address ? s.code : find_block_slow(address);
}

/// Blocks are made from the bound CPU's program bytes as they are: after the
/// bytes change, or another CPU is bound, none of the old ones is found
/// again. Their code stays for the process's life: a saved coroutine stack
/// may still return into it. True when there were any.
bool forget_blocks();
/// Whether blocks are made: the native forms are on (QK_NO_NATIVE_OPS not set
/// when the run time was attached).
void enable_blocks(bool on);

} // namespace rec
