#pragma once
// The game's own memories set aside while the board plays online: an online
// match boots the game from the host's start settings and runs it on the
// match's memories, so the player's work RAM, EEPROM image and ranking names
// are kept here at the first match and put back when online play is over.

#include <array>
#include <string>
#include <vector>

#include "core/common/types.h"

class kestrel;

struct match_copies {
    bool kept = false;  ///< copies are held; a later match keeps the first ones
    std::vector<u8> ram_a;
    std::array<u8, 128> eeprom{};
    std::string ranking_names;

    // match_copies.cpp

    /// Takes the copies unless they are already kept.
    void keep(const kestrel& board);
    /// Puts the real I/O board back and the copies into the board; nothing when none are kept.
    void restore(kestrel& board);
};
