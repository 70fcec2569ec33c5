// The tile chip: pattern decoding and priorities, the pen caches and their
// change marks, and every scroll, split, line-scroll and window-mask rule
// checked pixel for pixel against a decoder that reads the memories directly.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/video/tile_support.h"
#include "video_support.h"

namespace {

using namespace tile_test;

constexpr u32 sentinel = 0xFF123456u;

struct tile_rig {
    tile_layers t;
    std::vector<u32> pal = test_palette();
    bitmap_rgb32 bm;

    tile_rig() { bm.allocate(496, 384); }
    void clear() { std::fill(bm.pixels.begin(), bm.pixels.end(), sentinel); }
    void draw(int layer, u32 flags = 0) {
        clear();
        t.draw(bm, {0, 495, 0, 383}, layer, flags);
    }
    u32 at(s32 x, s32 y) const { return bm.row(y)[x]; }
    /// The first pixel that differs from the reference, as text; empty when none.
    std::string compare(int layer, u32 flags) const {
        const reference ref{t};
        for (s32 y = 0; y < 384; ++y)
            for (s32 x = 0; x < 496; ++x) {
                const s64 want = ref.pixel(pal, layer, flags, x, y);
                const u32 expected = want < 0 ? sentinel : static_cast<u32>(want);
                if (at(x, y) != expected) {
                    char text[96];
                    std::snprintf(text, sizeof text, "(%d, %d): %08x, reference %08x", x, y, at(x, y), expected);
                    return text;
                }
            }
        return {};
    }
};

TEST(TileLayers, PatternsDecodeWithPensPrioritiesAndTransparency) {
    tile_rig r;
    // Pattern 5: pixel x of row y holds (x + y) & 15; the first pixel is the top nibble of the first word.
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x) set_pixel(r.t, 5, x, y, (x + y) & 15);
    EXPECT_EQ(r.t.char_ram[16 * 5], 0x0123);
    set_tile(r.t, 0, 0, 0, 5, 0);         // low priority at (0..7, 0..7)
    set_tile(r.t, 0, 0, 1, 5, 0, true);   // high priority at (8..15, 0..7)
    r.t.tile_ram[0x5000] = 0;
    r.t.refresh(r.pal.data());

    r.draw(0);
    EXPECT_EQ(r.at(0, 0), sentinel) << "pixel value 0 is transparent";
    EXPECT_EQ(r.at(3, 2), r.pal[5]);
    EXPECT_EQ(r.at(11, 2), sentinel) << "layer 0 leaves high-priority pixels";
    r.draw(1);
    EXPECT_EQ(r.at(3, 2), sentinel);
    EXPECT_EQ(r.at(11, 2), r.pal[5]);
    // Opaque: both priorities and pixel value 0, which shows the colour's first pen.
    r.draw(0, 0x10000);
    EXPECT_EQ(r.at(0, 0), r.pal[0]);
    EXPECT_EQ(r.at(11, 2), r.pal[5]);
    // Colour and pattern number share bits 7-13: colour 0x9A with pattern bits 5 names pattern 0x0D05.
    for (u32 x = 0; x < 8; ++x) set_pixel(r.t, 0x0D05, x, 0, 7);
    set_tile(r.t, 0, 0, 2, 5, 0x9A);
    r.t.full_refresh = true;
    r.t.refresh(r.pal.data());
    r.draw(0, 0x10000);
    EXPECT_EQ(r.at(16, 0), r.pal[0x9A * 16 + 7]);
    EXPECT_EQ(r.at(16, 1), r.pal[0x9A * 16]);
    EXPECT_EQ(r.t.palette, r.pal.data());
}

TEST(TileLayers, ChangeMarksDecideWhatTheRefreshRebuilds) {
    tile_rig r;
    // Pattern 7 in every map; colour 0x80 keeps the pattern number (only bit 14 of the word).
    for (u32 m = 0; m < 4; ++m) set_tile(r.t, m, 5, 5, 7, m & 1 ? 0x80 : 0);
    for (u32 x = 0; x < 8; ++x) set_pixel(r.t, 7, x, 0, 3);
    for (u32 x = 0; x < 8; ++x) set_pixel(r.t, 8, x, 0, 11);
    r.t.refresh(r.pal.data());
    EXPECT_FALSE(r.t.full_refresh);
    const auto pen = [&r](u32 map) { return r.t.pixmaps[map][40 * 512 + 40]; };
    const auto base = [](u32 map) { return map & 1 ? 0x800u : 0u; };
    for (u32 m = 0; m < 4; ++m) EXPECT_EQ(pen(m), base(m) + 3);

    // Unmarked changes stay out of the cache: the refresh reads only the marks.
    set_pixel(r.t, 7, 0, 0, 9);
    set_tile(r.t, 0, 5, 5, 8, 0);
    r.t.refresh(r.pal.data());
    EXPECT_EQ(pen(0), 3u);

    // A marked pattern redraws its users in all four maps (map 0 now shows pattern 8).
    r.t.char_dirty[7] = 1;
    r.t.chars_changed = true;
    r.t.refresh(r.pal.data());
    EXPECT_EQ(pen(0), 3u) << "map 0's entry was not marked and no longer uses pattern 7";
    for (u32 m = 1; m < 4; ++m) EXPECT_EQ(pen(m), base(m) + 9);
    EXPECT_FALSE(r.t.chars_changed);
    for (const u8 f : r.t.tile_dirty) ASSERT_EQ(f, 0);
    for (const u8 f : r.t.char_dirty) ASSERT_EQ(f, 0);

    // A marked entry is rebuilt, the others stay.
    set_tile(r.t, 2, 5, 5, 8, 0);
    r.t.tile_dirty[0x2000 + 5 * 64 + 5] = 1;
    r.t.tiles_changed = true;
    r.t.refresh(r.pal.data());
    EXPECT_EQ(pen(2), 11u);
    EXPECT_EQ(pen(0), 3u);

    // A wholesale change rebuilds everything.
    r.t.full_refresh = true;
    r.t.refresh(r.pal.data());
    EXPECT_EQ(pen(0), 11u);
}

/// Every layer of random memories under one register setting, against the reference.
struct scroll_case {
    const char* what;
    u16 h[4];
    u16 v[4];
};

const scroll_case scroll_cases[] = {
    {"no scroll", {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"no wrap at the edges: -h 16, v 128", {0x1F0, 0x1F0, 0x1F0, 0x1F0}, {128, 128, 128, 128}},
    {"wraps: -h 17, v 129", {0x1EF, 0x1EF, 0x1EF, 0x1EF}, {129, 129, 129, 129}},
    {"wraps one way each", {0x1EF, 3, 0x100, 0x1FF}, {0, 300, 511, 0x0E00 | 5}},
    {"maps switched off", {5, 5, 5, 5}, {0x8000, 0x8003, 0x8000 | 0x2000, 0x8000}},
    {"line scroll on every map", {0x8000, 0x8000 | 0x1EF, 0x8000, 0x8000}, {3, 200, 450, 0}},
    {"vertical split, both pairs", {7, 9, 300, 0}, {0x2000 | 100, 0, 0x2000 | 0x1C0, 0}},
    {"vertical split, other half first", {7, 0, 0x1FF, 0}, {0x2000 | 0x100 | 0x40, 0, 0x2000 | 0x3F, 0}},
    {"horizontal split", {0x200 | 100, 0, 300, 0}, {0x4000 | 12, 0, 0x6000 | 5, 0}},
    {"splits with line scroll", {0x8000, 0, 0x8000, 0}, {0x4000 | 40, 0, 0x2000 | 0x150, 0}},
    {"split partner switched off still shows", {40, 0, 0x200 | 40, 0}, {0x4000, 0x8000, 0x4000, 0x8000}},
};

TEST(TileLayers, EveryScrollSplitAndMaskRuleMatchesTheReference) {
    tile_rig r;
    random_memories(r.t, 1234);
    // Line-scroll words with both half selectors; masks random (from the memories).
    for (const scroll_case& c : scroll_cases) {
        SCOPED_TRACE(c.what);
        for (u32 m = 0; m < 4; ++m) {
            r.t.tile_ram[0x5000 + m] = c.h[m];
            r.t.tile_ram[0x5004 + m] = c.v[m];
        }
        r.t.refresh(r.pal.data());
        for (int layer = 0; layer < 8; ++layer)
            for (const u32 flags : {0u, 0x10000u}) {
                r.draw(layer, flags);
                EXPECT_EQ(r.compare(layer, flags), "") << "layer " << layer << " flags " << flags;
            }
    }
}

TEST(TileLayers, WindowMaskBitGivesEightPixelsToTheOddMap) {
    tile_rig r;
    for (u32 m = 0; m < 4; ++m)
        for (u32 row = 0; row < 64; ++row)
            for (u32 col = 0; col < 64; ++col) set_tile(r.t, m, row, col, 0, m + 1);
    r.t.tile_ram[0x6000 + 4 * 10 + 1] = 0x8000 >> 2;  // row 10, columns 128 + 16 .. 128 + 23
    r.t.refresh(r.pal.data());
    r.draw(0, 0x10000);
    EXPECT_EQ(r.at(143, 10), r.pal[16]);
    EXPECT_EQ(r.at(144, 10), sentinel);
    EXPECT_EQ(r.at(151, 10), sentinel);
    EXPECT_EQ(r.at(152, 10), r.pal[16]);
    EXPECT_EQ(r.at(144, 11), r.pal[16]);
    r.draw(2, 0x10000);
    EXPECT_EQ(r.at(144, 10), r.pal[32]);
    EXPECT_EQ(r.at(143, 10), sentinel);
    r.draw(4, 0x10000);  // maps 2 and 3 have their own mask
    EXPECT_EQ(r.at(144, 10), r.pal[48]);
}

TEST(TileLayers, DrawsStayOnTheScreenAndInsideThePicture) {
    tile_rig r;
    random_memories(r.t, 99);
    for (u32 m = 0; m < 4; ++m) r.t.tile_ram[0x5004 + m] &= 0x1FFF;  // every map on
    r.t.refresh(r.pal.data());
    bitmap_rgb32 big;
    big.allocate(600, 500);
    for (const u16 mode : {0x0000, 0x2000, 0x4000}) {
        r.t.tile_ram[0x5004] = static_cast<u16>((r.t.tile_ram[0x5004] & 0x1FF) | mode);
        for (const u16 line : {0x0000, 0x8000}) {
            r.t.tile_ram[0x5000] = static_cast<u16>((r.t.tile_ram[0x5000] & 0x3FF) | line);
            std::fill(big.pixels.begin(), big.pixels.end(), sentinel);
            r.t.draw(big, {-100, 10000, -100, 10000}, 0, 0x10000);
            for (s32 y = 0; y < big.height; ++y)
                for (s32 x = 0; x < big.width; ++x)
                    if (x > 495 || y > 383) ASSERT_EQ(big.row(y)[x], sentinel) << x << "," << y << " mode " << mode;
        }
    }
    // A picture smaller than the screen, with and without an offset: cut, not overrun. It holds
    // the corner a picture wide enough for the whole screen at the offset gets.
    bitmap_rgb32 small, whole;
    small.allocate(100, 50);
    whole.allocate(496 + 500, 384);
    const auto expect_the_corner = [&](const char* what, const std::function<void(bitmap_rgb32&)>& draw) {
        for (bitmap_rgb32* p : {&small, &whole}) {
            std::fill(p->pixels.begin(), p->pixels.end(), sentinel);
            draw(*p);
        }
        for (s32 y = 0; y < small.height; ++y)
            for (s32 x = 0; x < small.width; ++x)
                ASSERT_EQ(small.row(y)[x], whole.row(y)[x]) << what << " at " << x << "," << y;
    };
    for (const s32 offset : {0, 60, 500}) {
        r.t.x_offset = offset;
        for (int layer = 0; layer < 8; ++layer)
            expect_the_corner("a layer", [&](bitmap_rgb32& p) { r.t.draw(p, {0, 495, 0, 383}, layer, 0x10000); });
    }
    r.t.x_offset = 0;
    expect_the_corner("a rectangle from far outside", [&](bitmap_rgb32& p) {
        r.t.draw_rect(1, p, 0x7FFF, 0, 0x10000, false, 511, 511, -40, -40, 9999, 9999);
    });
    expect_the_corner("rows scrolled far", [&](bitmap_rgb32& p) {
        r.t.draw_rows(p, {-5, 9999, -5, 9999}, 7, 1 << 30, -(1 << 30), 1, 0);
    });
    const auto untouched = [](const bitmap_rgb32& p) {
        return std::all_of(p.pixels.begin(), p.pixels.end(), [](u32 v) { return v == sentinel; });
    };
    EXPECT_FALSE(untouched(small)) << "the rows reach the corner";
    // Before the first refresh there is nothing to draw.
    tile_layers fresh;
    std::fill(small.pixels.begin(), small.pixels.end(), sentinel);
    fresh.draw(small, {0, 99, 0, 49}, 0, 0x10000);
    EXPECT_TRUE(untouched(small));
}

} // namespace
