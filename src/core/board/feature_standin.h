#pragma once
// Stand-ins for the records of two board features that are not built yet:
// the select-screen tile patch and the copy of the game's ranking table. Only
// what the frame runner and the resets read or clear is here.

#include <array>

#include "core/common/types.h"

// TODO: select-screen tile patch: the picture, its colours and the saved words.
struct tile_patch_state {
    bool installed = false; ///< the frame runner applies it at each frame's end
};

// TODO: ranking names: the tracker that compares the table with this copy.
struct ranking_table_copy {
    static constexpr u32 table_bytes = 180; ///< the ranking table at 0x40F800
    std::array<u8, table_bytes> table{};
    bool valid = false;
};
