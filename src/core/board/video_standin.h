#pragma once
// Stand-ins for the video renderer's records that the board holds: the frame
// picture and the tile chip's memories with their change marks. Only what the
// memory map and the board's construction touch is here; the renderer replaces
// this file with its own records.

#include <vector>

#include "core/common/types.h"

/// A picture of 32-bit pixels, row after row (row y starts at pixel y x width).
struct bitmap_rgb32 {
    s32 width = 0;
    s32 height = 0;
    std::vector<u32> pixels;

    /// Reallocates the picture, every pixel zero.
    void allocate(s32 w, s32 h) {
        width = w;
        height = h;
        pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    }
};

/// An inclusive pixel rectangle.
struct rectangle {
    s32 min_x = 0;
    s32 max_x = 0;
    s32 min_y = 0;
    s32 max_y = 0;
};

/// The tile chip as the board's memory map sees it: tile RAM (V60 0x700000),
/// character RAM (0x780000) and the marks the renderer refreshes from.
// TODO: video renderer: pixmaps, refresh and drawing replace this record.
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
