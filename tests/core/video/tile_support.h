#pragma once
// Fixtures of the tile-layer tests: synthetic tile RAM, character RAM and a
// palette, a scene that uses every map, and a reference decoder that reads the
// memories directly (not the pen caches) for comparing pictures.

#include <cmath>
#include <random>
#include <vector>

#include "core/video/tile_layers.h"

namespace tile_test {

/// 8192 colours: pen p of the tile layers is a distinct colour for every p below 4096.
inline std::vector<u32> test_palette() {
    std::vector<u32> pal(0x2000);
    for (u32 i = 0; i < pal.size(); ++i) {
        const u32 c = i >> 4, v = i & 15;
        const u32 r = (c * 53u + v * 9u) & 0xFF, g = (c * 97u + 40u + v * 5u) & 0xFF, b = (c * 29u + 90u + v * 13u) & 0xFF;
        pal[i] = r << 16 | g << 8 | b;
    }
    return pal;
}

/// Sets pattern p's pixel (x, y) to v (0..15).
inline void set_pixel(tile_layers& t, u32 p, u32 x, u32 y, u32 v) {
    u16& w = t.char_ram[16 * p + 2 * y + (x < 4 ? 0 : 1)];
    const u32 shift = 12 - 4 * (x & 3);
    w = static_cast<u16>((w & ~(0xFu << shift)) | (v & 15) << shift);
}

/// Map t's entry (row, column): pattern, colour (bits 7-14, shared with the pattern number) and priority.
inline void set_tile(tile_layers& t, u32 map, u32 row, u32 column, u32 pattern, u32 colour, bool priority = false) {
    const u32 word = (pattern & 0x3FFF) | (colour & 0xFF) << 7 | (priority ? 0x8000u : 0u);
    t.tile_ram[0x1000 * map + 64 * (row & 63) + (column & 63)] = static_cast<u16>(word);
}

/// A word whose pattern number keeps its colour bits: the pattern is (colour << 7) | low, low < 128.
inline u32 pattern_of(u32 colour, u32 low) { return ((colour & 0x7F) << 7) | (low & 0x7F); }

/// Random memories from a seed: tiles, patterns (a quarter of the pixels transparent), masks and tables.
inline void random_memories(tile_layers& t, u32 seed) {
    std::mt19937 rng(seed);
    for (u16& w : t.char_ram) {
        u16 v = static_cast<u16>(rng());
        for (int n = 0; n < 4; ++n)
            if ((rng() & 3) == 0) v = static_cast<u16>(v & ~(0xF << (4 * n)));
        w = v;
    }
    for (u32 i = 0; i < 0x4000; ++i) t.tile_ram[i] = static_cast<u16>(rng());
    for (u32 i = 0x4000; i < 0x8000; ++i) t.tile_ram[i] = static_cast<u16>(rng());
    t.full_refresh = true;
}

/// The picture column (within the screen) and map a screen pixel shows, by the chip's rules; -1 when none.
struct reference {
    const tile_layers& t;

    u16 reg(u32 word) const { return t.tile_ram[word]; }
    /// Pen and flag of map pixel (col, row), decoded from the memories.
    void decode(int map, s32 col, s32 row, u32& pen, u32& flag) const {
        const u16 w = t.tile_ram[0x1000u * static_cast<u32>(map) + 64u * static_cast<u32>(row >> 3) +
                                 static_cast<u32>(col >> 3)];
        const u32 p = w & 0x3FFF;
        const u32 bits = static_cast<u32>(t.char_ram[16 * p + 2 * (row & 7)]) << 16 | t.char_ram[16 * p + 2 * (row & 7) + 1];
        const u32 v = (bits >> (28 - 4 * (col & 7))) & 15;
        pen = ((w >> 7) & 0xFF) * 16 + v;
        flag = v == 0 ? 0 : 0x10 + (w >> 15);
    }
    /// The colour of screen pixel (x, y) in layer, or -1 when the layer leaves it.
    s64 pixel(const std::vector<u32>& pal, int layer, u32 flags, s32 x, s32 y) const {
        const int m = layer >> 1, pri = layer & 1;
        const u16 vs = reg(0x5004 + static_cast<u32>(m)), hs = reg(0x5000 + static_cast<u32>(m));
        if (vs & 0x8000) return -1;
        const u16 mode = reg(0x5004 + static_cast<u32>(m & 2)) & 0x6000;
        const s32 v = vs & 511;
        const u16 ls = reg(0x4000 + 0x200 * static_cast<u32>(m) + static_cast<u32>(y));
        int map = m;
        s32 col, row = (y + v) & 511;
        if (mode != 0) {
            if (m & 1) return -1;
            const u16 neg_v = static_cast<u16>(-vs);
            const bool line = (hs & 0x8000) != 0;
            const s32 u = line ? (ls & 511) : (hs & 511);
            bool own;
            if (mode == 0x2000) own = ((neg_v & 0x200) != 0) == (y < (neg_v & 511));
            else own = (((line ? ls : hs) & 0x200) != 0) == (x < u);
            map = own ? m : m + 1;
            col = (x - u) & 511;
        } else {
            const u32 mask_word = (layer < 4 ? 0x6000u : 0x6800u) + 4u * static_cast<u32>(y) + static_cast<u32>(x >> 7);
            const u32 bit = (reg(mask_word) >> (15 - ((x & 127) >> 3))) & 1;
            if (bit != static_cast<u32>(m & 1)) return -1;
            const s32 sx = (-static_cast<s32>((hs & 0x8000) ? ls : hs)) & 511;
            col = (sx + x) & 511;
        }
        u32 pen, flag;
        decode(map, col, row, pen, flag);
        if (!(flags & 0x10000) && flag != static_cast<u32>(0x10 + pri)) return -1;
        return pal[pen & 0x1FFF];
    }
};

/// A scene that uses every map: stripes (map 3) in the top rows, sky and hills with a wavy line
/// scroll (map 2) below them,
/// a band of checkered blocks (map 1) sharing the screen with a framed panel (map 0) by the window mask.
inline void scene(tile_layers& t) {
    // Patterns: 1 solid gradient rows, 2 checker, 3 a ring, 4 stripes, 5 a hill top.
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x) {
            set_pixel(t, 1, x, y, 1 + y);
            set_pixel(t, 2, x, y, ((x >> 1) + (y >> 1)) & 1 ? 3 : 12);
            const s32 dx = 2 * static_cast<s32>(x) - 7, dy = 2 * static_cast<s32>(y) - 7;
            const s32 d = dx * dx + dy * dy;
            set_pixel(t, 3, x, y, d < 20 ? 0 : d < 50 ? 9 : 0);
            set_pixel(t, 4, x, y, (x + y) % 4 < 2 ? 5 : 0);
            set_pixel(t, 5, x, y, y >= 7 - ((x * 3) & 7) / 2 ? 6 + (y & 3) : 0);
        }
    // Copies of the five patterns under each colour's pattern numbers (colour and pattern share bits 7-13).
    for (u32 c = 1; c < 128; ++c)
        for (u32 p = 1; p <= 5; ++p)
            for (u32 w = 0; w < 16; ++w) t.char_ram[16 * pattern_of(c, p) + w] = t.char_ram[16 * p + w];

    for (u32 r = 0; r < 64; ++r)
        for (u32 c = 0; c < 64; ++c) {
            set_tile(t, 3, r, c, pattern_of(110 + r / 8, 4), 110 + r / 8);  // stripes, behind the backdrop
            const u32 ground = 40 + (c * 7 % 13);
            if (r < 36) set_tile(t, 2, r, c, pattern_of(40 + r / 4, 1), 40 + r / 4);  // sky bands
            else if (r == 36) set_tile(t, 2, r, c, pattern_of(20 + c % 3, 5), 20 + c % 3);
            else if (r > 36) set_tile(t, 2, r, c, pattern_of(ground % 30, (r + c) % 2 ? 2 : 4), ground % 30, c % 5 == 0);
            if (r >= 10 && r < 22 && ((r + c) % 4) < 2) set_tile(t, 1, r, c, pattern_of(60 + c % 8, 2), 60 + c % 8, r > 16);
            if (r >= 3 && r < 44 && c >= 4 && c < 58 && (r == 3 || r == 43 || c == 4 || c == 57))
                set_tile(t, 0, r, c, pattern_of(90, 2), 90, true);
            else if (r >= 30 && r < 34 && c >= 8 && c < 30) set_tile(t, 0, r, c, pattern_of(100 + r, 3), 100 + r);
        }
    // Scrolls: map 3 still, map 2 wavy by line, map 1 across, map 0 down (wrapping).
    t.tile_ram[0x5003] = 0;
    t.tile_ram[0x5007] = 0;
    t.tile_ram[0x5002] = 0x8000;
    t.tile_ram[0x5006] = 20;
    for (u32 y = 0; y < 384; ++y)
        t.tile_ram[0x4000 + 0x200 * 2 + y] =
            static_cast<u16>(static_cast<s32>(std::lround(12.0 * std::sin(y / 9.0))) - static_cast<s32>(y / 3)) & 0x1FF;
    t.tile_ram[0x5001] = static_cast<u16>(-37 & 0x1FF);
    t.tile_ram[0x5005] = 8;
    t.tile_ram[0x5000] = 0;
    t.tile_ram[0x5004] = 500;  // wraps vertically
    // Maps 2 and 3 share the screen by rows; maps 0 and 1 share rows 96..191: the right half of the screen goes to map 1 there, map 0 elsewhere.
    for (u32 y = 0; y < 384; ++y)
        for (u32 k = 0; k < 4; ++k) {
            u16 m = 0xFFFF;  // map 1 everywhere...
            if (y < 96 || y >= 192) m = 0;
            else if (k == 1) m = 0x00FF;  // ...from column 192 in those rows
            else if (k == 0) m = 0;
            t.tile_ram[0x6000 + 4 * y + k] = m;
            t.tile_ram[0x6800 + 4 * y + k] = y < 32 ? 0xFFFF : 0;  // the top rows to map 3
        }
    t.full_refresh = true;
}

} // namespace tile_test
