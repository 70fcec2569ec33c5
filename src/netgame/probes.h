#pragma once
// The game's progress read from its own RAM once a frame: both players'
// round bytes and whether each takes part with a chosen fighter; and a
// counter of rounds and matches that acts only on values that stayed.

#include <array>

#include "core/common/types.h"

class kestrel;

namespace qk1net {

/// One frame's look at the game.
struct probe {
    u16 word = 0;  ///< RAM B 0x1281 (player 1's round byte) and 0x1282 (player 2's)
    u8 bits = 0;   ///< bit 0 player 1, bit 1 player 2: in the game with a fighter chosen
};

/// Bit 0: RAM A 0x7483 has both bits 0x18; bit 1: RAM A 0x7503 has them.
u8 select_bits(const kestrel& board);
/// The probe of the board's current frame; always true.
bool select_state(const kestrel& board, probe& out);

/// Rounds and matches counted from probes that stayed the same for 30 frames,
/// so that values lasting only a few frames never count.
struct RoundCounter {
    std::array<u32, 2> matches_won{};
    std::array<u32, 2> rounds_won{};  ///< only in matches that count
    u32 rounds_seen = 0;              ///< every rise by one of either round byte
    std::array<u8, 2> last_stable{};  ///< the round bytes of the last value that stayed
    std::array<u8, 2> highest{};      ///< the current match's highest round bytes
    u16 last_word = 0;
    u8 last_bits = 0;
    u8 stable_bits = 0;
    u32 equal_count = 0;              ///< probes in a row equal to the last
    bool match_counts = false;        ///< both players were in when its first round was won

    /// One frame's probe.
    void feed(const probe& p);
    /// The board's probe, fed.
    void poll(const kestrel& board);
};

} // namespace qk1net
