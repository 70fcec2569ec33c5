#pragma once
// The tile chip's memories as the board's memory map writes them, with the
// change marks the tile refresh reads.

#include <vector>

#include "core/common/types.h"

/// The tile chip as the board's memory map sees it: tile RAM (V60 0x700000),
/// character RAM (0x780000) and the marks the renderer refreshes from.
// TODO: tile layers: the pen caches, the refresh and the layer drawing.
struct tile_layers {
    static constexpr u32 tile_words = 0x8000;
    static constexpr u32 char_words = 0x40000;
    /// Tile-map entries that carry a change mark (the four maps; the tables above them carry none).
    static constexpr u32 marked_tile_words = 0x4000;
    /// Character patterns of 16 words, one mark each.
    static constexpr u32 patterns = char_words / 16;

    u64 char_changes = 0;                     ///< character RAM words changed, plus wholesale changes
    std::vector<u16> char_ram = std::vector<u16>(char_words, 0);
    std::vector<u16> tile_ram = std::vector<u16>(tile_words, 0);
    s32 x_offset = 0;
    bool full_refresh = true;                 ///< rebuild every tile at the next refresh
    std::vector<u8> tile_dirty = std::vector<u8>(marked_tile_words, 0);
    std::vector<u8> char_dirty = std::vector<u8>(patterns, 0);
    bool tiles_changed = false;               ///< some tile_dirty mark is set
    bool chars_changed = false;               ///< some char_dirty mark is set
};
