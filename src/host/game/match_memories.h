#pragma once
// The player's own non-volatile memory, set aside while the board belongs to
// an online match or a watched one: the match starts from the same memory on
// both sides and must not leave its rankings in the player's. Put back at
// shut-down when the match glue has not done so itself.

#include <array>
#include <string>
#include <vector>

#include "core/board/kestrel.h"

struct match_memories {
    bool set_aside = false;  ///< the copies below hold the player's memory
    std::vector<u8> ram_a;
    std::array<u8, 128> eeprom{};
    std::array<std::string, kestrel::ranking_entries> ranking_names;

    // match_memories.cpp

    /// Copies the work RAM, the EEPROM image and the ranking names (unless
    /// already set aside) and empties the names.
    void take(kestrel& board);
    /// The real I/O board back in its place, then the three copies; the mark cleared.
    void put_back(kestrel& board);
};
