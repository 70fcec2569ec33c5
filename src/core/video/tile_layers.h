#pragma once
// The tile chip: four scrolling maps of 64 x 64 tiles of 8 x 8 pixels over a
// 496 x 384 screen. The board's memory map writes tile RAM and character RAM
// and sets the change marks; the refresh keeps a pen cache of every map from
// those marks, and a draw copies one layer (a map's low or high priority
// pixels) into a 32-bit picture through the palette.

#include <array>
#include <vector>

#include "core/common/types.h"
#include "core/video/bitmap.h"

/// The tile chip as the renderer sees it (tile RAM at V60 0x700000, character RAM at 0x780000).
struct tile_layers {
    static constexpr u32 tile_words = 0x8000;
    static constexpr u32 char_words = 0x40000;
    /// Tile-map entries that carry a change mark (the four maps; the tables above them carry none).
    static constexpr u32 marked_tile_words = 0x4000;
    /// Character patterns of 16 words, one mark each.
    static constexpr u32 patterns = char_words / 16;
    /// A map's pen cache: 512 x 512 pixels.
    static constexpr s32 map_size = 512;
    static constexpr s32 screen_width = 496;
    static constexpr s32 screen_height = 384;
    /// Draw flag: every pixel of the map counts, transparent ones and both priorities.
    static constexpr u32 opaque = 0x10000;

    // Tile RAM by word: line-scroll tables, scroll registers and window masks.
    static constexpr u32 line_scroll_base = 0x4000;
    static constexpr u32 hscroll_base = 0x5000;
    static constexpr u32 vscroll_base = 0x5004;
    static constexpr u32 mask_low_maps = 0x6000;
    static constexpr u32 mask_high_maps = 0x6800;

    u64 char_changes = 0;                     ///< character RAM words changed, plus wholesale changes
    std::vector<u16> char_ram = std::vector<u16>(char_words, 0);
    std::vector<u16> tile_ram = std::vector<u16>(tile_words, 0);
    s32 x_offset = 0;                         ///< picture column of screen column 0
    std::array<std::vector<u16>, 4> pixmaps;  ///< per map, the pen of every pixel; made at the first refresh
    std::array<std::vector<u8>, 4> flag_maps; ///< per map pixel: 0 transparent, else 0x10 + priority
    const u32* palette = nullptr;             ///< the board's 8192 converted colours, from the last refresh
    bool full_refresh = true;                 ///< rebuild every tile at the next refresh
    std::vector<u8> tile_dirty = std::vector<u8>(marked_tile_words, 0);
    std::vector<u8> char_dirty = std::vector<u8>(patterns, 0);
    bool tiles_changed = false;               ///< some tile_dirty mark is set
    bool chars_changed = false;               ///< some char_dirty mark is set
    /// While set, each drawn pixel also writes (map << 18) | pixmap index at its picture position.
    u32* source_index = nullptr;

    // tile_layers.cpp

    /// Brings the pen caches up to date from the change marks and keeps the palette.
    void refresh(const u32* colours);
    /// Draws layer 0..7 (map layer >> 1, priority layer & 1) of the screen into the picture.
    void draw(bitmap_rgb32& bitmap, const rectangle& rect, int layer, u32 flags);
    /// Copies screen rect from one map without the window mask (the split modes).
    void draw_rows(bitmap_rgb32& bitmap, const rectangle& rect, int map, s32 x_scroll, s32 y_scroll, int priority,
                   u32 flags);
    /// Copies screen [x1, x2) x [y1, y2) from pixmap position (sx, sy) under the window mask at word `mask`.
    void draw_rect(int map, bitmap_rgb32& bitmap, u32 mask, int priority, u32 flags, bool invert, s32 sx, s32 sy,
                   s32 x1, s32 y1, s32 x2, s32 y2);

private:
    void rebuild_entry(u32 index);
    bool ready() const { return palette != nullptr && !pixmaps[0].empty(); }
};
