// The select-screen tile patch on synthetic tile RAM: the picture's colours
// and patterns, and the search, apply, refresh, move and restore of each
// frame's end.
#include <vector>

#include "board_fixture.h"

namespace board_test {
namespace {

// Checks how a 56 by 64 picture becomes 56 patterns of 8 by 8 pixels, their tile words and up to
// 15 colours, and how these replace a 7 by 8 tile graphic in synthetic memory. The tests install a
// picture with set_tile_patch, draw the game's graphic into tile RAM, then call apply_tile_patch
// once per simulated frame end. Installing alone writes nothing to the screen; applying saves the
// game's words first, so that a null picture or a vanished graphic can put them back.
constexpr u32 pixels = 56 * 64;
// Word index into char RAM. A pattern takes 16 words, so this is pattern 0x3080, and the patch
// spans 56 * 16 = 896 words from here.
constexpr u32 pattern_base = 0x30800;
constexpr u32 palette_base = 1552;

/// The palette's colour of a word: 5-bit fields widened, halved without bit 15.
u32 rgb_of(u16 w) {
    // Repeats the top three bits at the bottom so that 0x1F becomes 0xFF rather than 0xF8. For
    // example, 0x2222 holds red 2, green 17 and blue 8, which widen to 16, 140 and 66 and, with
    // bit 15 clear, halve to 8, 70 and 33.
    const auto widen = [](u32 x) { return (x << 3) | (x >> 2); };
    u32 r = widen(w & 0x1F), g = widen((w >> 5) & 0x1F), bl = widen((w >> 10) & 0x1F);
    if (!(w & 0x8000)) r >>= 1, g >>= 1, bl >>= 1;
    return (r << 16) | (g << 8) | bl;
}

std::vector<u32> plain_picture(u32 colour) { return std::vector<u32>(pixels, colour); }

/// Distinct colours 0x010203 x (k + 1) for k < n, one per pixel from the first, the rest the first colour.
std::vector<u32> colours_picture(u32 n) {
    std::vector<u32> p(pixels, 0x010203);
    // At k = 0 this writes the fill colour again, so the picture holds exactly n colours, not n +
    // 1.
    for (u32 k = 0; k < n; ++k) p[k] = 0x010203 * (k + 1);
    return p;
}

/// The game's own words of the graphic: the search's top row and column 1,
/// other words that no patch word equals.
u16 game_word(u32 row, u32 col) {
    // These equal the patch's own top-row words, so patching leaves that row unchanged. The other
    // rows run from 0xB0C0 to 0xB0F6, clear of the patch's 0xB080 to 0xB0B7.
    if (row == 0) return static_cast<u16>(0xB080 + col);
    return static_cast<u16>(0xB0C0 + 8 * (row - 1) + col);
}

class TilePatch : public BoardTest {
protected:
    void show_graphic(u32 at) {
        // A tile RAM row is 64 words wide, so the cell below is 64 words on.
        for (u32 r = 0; r < 8; ++r)
            for (u32 k = 0; k < 7; ++k) b.tiles.tile_ram[at + 64 * r + k] = game_word(r, k);
    }
    u16& tile(u32 at, u32 r, u32 k) { return b.tiles.tile_ram[at + 64 * r + k]; }
    // Compares the tile words at the given place and the patterns at their fixed place; the
    // palette is left to the tests.
    bool patched_at(u32 at) {
        for (u32 c = 0; c < 56; ++c)
            if (tile(at, c / 7, c % 7) != b.tile_patch.tiles[c]) return false;
        for (u32 w = 0; w < 896; ++w)
            if (b.tiles.char_ram[pattern_base + w] != b.tile_patch.patterns[w]) return false;
        return true;
    }
    // Leaves char_changes alone, so a test must compare that counter with an earlier reading.
    void clear_marks() {
        std::fill(b.tiles.tile_dirty.begin(), b.tiles.tile_dirty.end(), 0);
        std::fill(b.tiles.char_dirty.begin(), b.tiles.char_dirty.end(), 0);
        b.tiles.tiles_changed = b.tiles.chars_changed = false;
    }
};

TEST_F(TilePatch, FifteenColoursInstallASixteenthRefuses) {
    EXPECT_TRUE(b.set_tile_patch(colours_picture(15).data()));
    EXPECT_TRUE(b.tile_patch.installed);
    // The 15th colour is 0x0F1E2D. Index 0 is kept out of use, so it lands in the last entry, 15.
    EXPECT_EQ(b.tile_patch.palette[15], 0x8000 | ((0x2D >> 3) << 10) | ((0x1E >> 3) << 5) | (0x0F >> 3));
    // Colours are counted before they are cut to five bits: 0x010203 and 0x020406 both become
    // 0x8000 but still take two entries.
    EXPECT_FALSE(b.set_tile_patch(colours_picture(16).data()));
    EXPECT_FALSE(b.tile_patch.installed) << "a refused picture leaves no patch";
}

TEST_F(TilePatch, ColoursAndPatternOrderFollowThePicture) {
    // Background A everywhere; C at the last pixel of cell (0, 0); B at the first of cell (2, 0).
    std::vector<u32> p = plain_picture(0x123456);
    p[7 * 56 + 7] = 0x00FF08;
    // First met after the other two colours, so it gets index 3.
    p[16 * 56 + 0] = 0xFFFFFF;
    ASSERT_TRUE(b.set_tile_patch(p.data()));
    const tile_patch_state& t = b.tile_patch;
    EXPECT_EQ(t.palette[0], 0x8000);
    EXPECT_EQ(t.palette[1], 0x8000 | (10 << 10) | (6 << 5) | 2); // 0x123456
    EXPECT_EQ(t.palette[2], 0x8000 | (1 << 10) | (31 << 5) | 0); // 0x00FF08
    EXPECT_EQ(t.palette[3], 0xFFFF);
    for (u32 c = 4; c < 16; ++c) EXPECT_EQ(t.palette[c], 0x8000);
    // A word holds four pixels and a pixel row takes two words, so words 14 and 15 are the cell's
    // bottom row.
    EXPECT_EQ(t.patterns[0 * 16 + 14], 0x1111);
    EXPECT_EQ(t.patterns[0 * 16 + 15], 0x1112) << "the rightmost pixel in the low nibble";
    EXPECT_EQ(t.patterns[50 * 16 + 0], 0x3111) << "cell (2, 0) uses pattern 50";
    EXPECT_EQ(t.patterns[50 * 16 + 1], 0x1111);
    EXPECT_EQ(t.tiles[0], 0xB080);
    EXPECT_EQ(t.tiles[2 * 7 + 0], 0xB080 + 50);
    EXPECT_EQ(t.tiles[6 * 7 + 6], 0xB080 + 55);
    EXPECT_EQ(t.tiles[7 * 7 + 6], 0xB080 + 49);
    std::vector<bool> used(56);
    // A word below 0xB080 or past the 56 patterns makes at() throw instead of marking a wrong
    // slot.
    for (u16 w : t.tiles) used.at(w - 0xB080) = true;
    EXPECT_EQ(std::count(used.begin(), used.end(), true), 56) << "every pattern once";
}

TEST_F(TilePatch, TheColoursTopByteIsIgnored) {
    std::vector<u32> p = colours_picture(9);
    ASSERT_TRUE(b.set_tile_patch(p.data()));
    // A copy, not a reference, because the next install overwrites the board's state.
    const tile_patch_state first = b.tile_patch;
    for (u32& c : p) c |= 0xA5000000;
    ASSERT_TRUE(b.set_tile_patch(p.data()));
    EXPECT_EQ(b.tile_patch.palette, first.palette);
    EXPECT_EQ(b.tile_patch.patterns, first.patterns);
    EXPECT_EQ(b.tile_patch.tiles, first.tiles);
}

TEST_F(TilePatch, AppliedWhereTheGraphicIsAndMovedWithIt) {
    std::vector<u32> p = colours_picture(5);
    ASSERT_TRUE(b.set_tile_patch(p.data()));
    b.apply_tile_patch();
    EXPECT_FALSE(b.tile_patch.applied) << "no graphic, nothing done";

    show_graphic(0x100);
    // The values stop at 895 * 3 = 2685, below the patch's smallest word, 0x1111, so only word 5,
    // set below, can already match.
    for (u32 w = 0; w < 896; ++w) b.tiles.char_ram[pattern_base + w] = static_cast<u16>(w * 3);
    const u16 already = b.tile_patch.patterns[5];
    b.tiles.char_ram[pattern_base + 5] = already;
    b.palette_ram[palette_base] = 0x1111;
    b.palette_ram[palette_base + 1] = 0x2222;
    clear_marks();
    const u64 changes = b.tiles.char_changes;
    b.apply_tile_patch();
    ASSERT_TRUE(b.tile_patch.applied);
    EXPECT_EQ(b.tile_patch.position, 0x100);
    EXPECT_TRUE(patched_at(0x100));
    EXPECT_EQ(b.palette_ram[palette_base], 0x1111) << "entry 1552 is never written";
    EXPECT_EQ(b.palette_ram[palette_base + 1], b.tile_patch.palette[1]);
    EXPECT_EQ(b.palette_rgb[palette_base + 4], rgb_of(b.tile_patch.palette[4])) << "written through the palette path";
    EXPECT_EQ(b.tiles.tile_dirty[0x100 + 64 * 2], 1);
    EXPECT_EQ(b.tiles.tile_dirty[0x100], 0) << "the top row already held the patch's words";
    EXPECT_TRUE(b.tiles.tiles_changed);
    // Pattern marks are kept per 16-word pattern, tile marks per word.
    EXPECT_EQ(b.tiles.char_dirty[pattern_base / 16], 1);
    EXPECT_TRUE(b.tiles.chars_changed);
    EXPECT_EQ(b.tiles.char_changes - changes, 896u - 1) << "word 5 held the patch's value already";

    // The game moves the graphic down a row, clearing the old top row.
    for (u32 k = 0; k < 7; ++k) tile(0x100, 0, k) = 0;
    // The new block overlaps seven rows of the old one, so only the old top row lies outside it.
    show_graphic(0x140);
    b.apply_tile_patch();
    EXPECT_EQ(b.tile_patch.position, 0x140);
    EXPECT_TRUE(patched_at(0x140));
    EXPECT_EQ(tile(0x100, 0, 3), 0) << "the game's own write stays";

    ASSERT_TRUE(b.set_tile_patch(nullptr));
    EXPECT_FALSE(b.tile_patch.installed);
    EXPECT_FALSE(b.tile_patch.applied);
    for (u32 r = 0; r < 8; ++r)
        for (u32 k = 0; k < 7; ++k) EXPECT_EQ(tile(0x140, r, k), game_word(r, k)) << r << " " << k;
    // Still the words from before the first apply: the move must not save the patch's own patterns
    // as the game's.
    for (u32 w = 0; w < 896; ++w)
        ASSERT_EQ(b.tiles.char_ram[pattern_base + w], w == 5 ? already : static_cast<u16>(w * 3)) << w;
    EXPECT_EQ(b.palette_ram[palette_base + 1], 0x2222);
    EXPECT_EQ(b.palette_rgb[palette_base + 1], rgb_of(0x2222));
}

TEST_F(TilePatch, TheGamesLaterWritesAreRespected) {
    ASSERT_TRUE(b.set_tile_patch(colours_picture(3).data()));
    show_graphic(0x200);
    b.apply_tile_patch();
    ASSERT_TRUE(b.tile_patch.applied);

    // A new word in the block: the refresh saves it and patches over it again.
    tile(0x200, 3, 4) = 0x1234;
    // Column 4 is not among the cells the search compares, so the graphic is still found here.
    b.apply_tile_patch();
    EXPECT_EQ(tile(0x200, 3, 4), b.tile_patch.tiles[3 * 7 + 4]);

    // Words the game overwrites after patching keep the game's value on restore.
    tile(0x200, 5, 2) = 0x5555;
    b.tiles.char_ram[pattern_base + 40] = 0x6666;
    b.palette_ram[palette_base + 2] = 0x7777;
    ASSERT_TRUE(b.set_tile_patch(nullptr));
    EXPECT_EQ(tile(0x200, 3, 4), 0x1234) << "the word saved by the refresh comes back";
    EXPECT_EQ(tile(0x200, 5, 2), 0x5555);
    EXPECT_EQ(tile(0x200, 5, 3), game_word(5, 3));
    EXPECT_EQ(b.tiles.char_ram[pattern_base + 40], 0x6666);
    EXPECT_EQ(b.palette_ram[palette_base + 2], 0x7777);
}

TEST_F(TilePatch, GoneFromScreenRestoresAndRemovalWhileHiddenOnlyUninstalls) {
    ASSERT_TRUE(b.set_tile_patch(colours_picture(3).data()));
    show_graphic(0);
    b.apply_tile_patch();
    ASSERT_TRUE(b.tile_patch.applied);
    tile(0, 4, 1) = 0x0001; // column 1 no longer matches: the graphic is gone
    b.apply_tile_patch();
    EXPECT_FALSE(b.tile_patch.applied);
    EXPECT_TRUE(b.tile_patch.installed);
    EXPECT_EQ(tile(0, 2, 2), game_word(2, 2));

    // The words are already restored, so a second restore on removal would show up as a difference
    // from this copy.
    std::vector<u16> before = b.tiles.tile_ram;
    ASSERT_TRUE(b.set_tile_patch(nullptr));
    EXPECT_FALSE(b.tile_patch.installed);
    EXPECT_EQ(b.tiles.tile_ram, before);
}

TEST_F(TilePatch, TheSearchFindsTheFirstMatchUpToItsLastStart) {
    ASSERT_TRUE(b.set_tile_patch(colours_picture(2).data()));
    // Drawn first but higher in memory, so the match at 0x3000 shows that address decides, not
    // drawing order.
    show_graphic(0x3DFF);
    show_graphic(0x3000);
    b.apply_tile_patch();
    EXPECT_EQ(b.tile_patch.position, 0x3000);
    ASSERT_TRUE(b.set_tile_patch(nullptr));

    // Removal leaves both graphics in tile RAM; without this the one at 0x3000 would be found
    // again.
    std::fill(b.tiles.tile_ram.begin(), b.tiles.tile_ram.end(), 0);
    ASSERT_TRUE(b.set_tile_patch(colours_picture(2).data()));
    show_graphic(0x3DFF);
    b.apply_tile_patch();
    EXPECT_EQ(b.tile_patch.position, 0x3DFF);
    EXPECT_TRUE(patched_at(0x3DFF));
    ASSERT_TRUE(b.set_tile_patch(nullptr));

    std::fill(b.tiles.tile_ram.begin(), b.tiles.tile_ram.end(), 0);
    ASSERT_TRUE(b.set_tile_patch(colours_picture(2).data()));
    // One word past 0x3DFF, the last start the search accepts.
    show_graphic(0x3E00);
    b.apply_tile_patch();
    EXPECT_FALSE(b.tile_patch.applied) << "past the last start";
}

} // namespace
} // namespace board_test
