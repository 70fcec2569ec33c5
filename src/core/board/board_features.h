#pragma once
// Records of the board's add-on features that live beside the game's memory:
// the select-screen tile patch and the copy of the game's ranking table.

#include <array>

#include "core/common/types.h"

/// A picture laid over the select screen's 8 x 7 tile graphic, and the game's
/// own words found where it was written.
struct tile_patch_state {
    static constexpr u32 rows = 8;
    static constexpr u32 columns = 7;
    static constexpr u32 cells = rows * columns;
    static constexpr u32 pattern_words = 16;
    static constexpr u32 colours = 16;  ///< index 0 is transparent
    /// The tile RAM index of a cell (row by row) of the graphic at position.
    static constexpr u32 cell_index(u32 position, u32 cell) {
        return (position + 64 * (cell / columns) + cell % columns) % 0x8000;
    }

    bool installed = false;  ///< the frame runner applies it at each frame's end
    bool applied = false;    ///< written over the graphic right now
    s32 position = 0;        ///< tile RAM index of the graphic's top-left word
    std::array<u16, colours> palette{};
    std::array<u16, cells> tiles{};
    std::array<u16, cells * pattern_words> patterns{};
    std::array<u16, colours> saved_palette{};
    std::array<u16, cells> saved_tiles{};
    std::array<u16, cells * pattern_words> saved_patterns{};
};

/// The game's ranking table as the names were last matched against it.
struct ranking_table_copy {
    static constexpr u32 table_bytes = 180; ///< the ranking table at 0x40F800
    std::array<u8, table_bytes> table{};
    bool valid = false;
};
