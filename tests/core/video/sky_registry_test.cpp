// The backdrop registry: the panoramas read from the ROM's piece tables, their
// period and column keys, which backdrop tile map 2 shows and where, the
// tracking of a locked backdrop, and the debounced rendering from tiles.

#include <gtest/gtest.h>

#include <vector>

#include "core/video/sky_registry.h"
#include "sky_support.h"

namespace {

using namespace kestrel_video;
using namespace sky_test;

std::vector<u16> blank_tiles() { return std::vector<u16>(0x8000, 0); }

/// Junk words no panorama of these tests uses.
void spoil(std::vector<u16>& tile_ram, s32 column) {
    for (s32 r = 0; r < 64; ++r) tile_ram[0x2000 + 64 * static_cast<std::size_t>(r) + static_cast<std::size_t>(column)] = tile_word(250, static_cast<u32>(column + r));
}

TEST(SkyRegistry, PiecesFillTheMapByRowCountAndStride) {
    const panorama p = numbered(48);
    std::vector<u8> image(image_size, 0);
    std::array<piece_shape, 8> shape{};
    shape.fill({12, 32});
    shape[1] = {5, 40};         // rows further apart than 32 words
    shape[2] = {0, 32};         // an empty piece: its columns stay zero
    shape[3] = {48, 32, 1000000};  // a row count above 48 counts as 48
    put_pieces(image, stage_backdrops[2].pieces, p, shape);

    const std::vector<sky_art> r = build_sky_registry(image);
    ASSERT_EQ(r.size(), 1u) << "only the stage with pieces";
    const sky_art& a = r[0];
    EXPECT_EQ(a.name, "night_city");
    EXPECT_EQ(a.rows, 48);
    ASSERT_EQ(a.map.size(), 256u * 48);
    for (s32 row = 0; row < 48; ++row)
        for (s32 c = 0; c < 256; ++c) {
            const s32 k = c / 32;
            const s32 n = k == 1 ? 5 : k == 2 ? 0 : k == 3 ? 48 : 12;
            ASSERT_EQ(a.map[static_cast<std::size_t>(row) * 256 + static_cast<std::size_t>(c)], row < n ? p.at(row, c) : 0)
                << "row " << row << " column " << c;
        }
    EXPECT_TRUE(a.from_tiles);
    EXPECT_TRUE(a.pixels.empty());
    EXPECT_EQ(a.period, 256);
}

TEST(SkyRegistry, TheFirstRowTableReplacesRowZeroWherePiecesHaveRows) {
    const panorama p = numbered(10);
    panorama first = numbered(1, 256, 40);
    std::vector<u8> image(image_size, 0);
    put_backdrop(image, 7, p);
    std::array<piece_shape, 8> shape{};
    for (u32 k = 0; k < 8; ++k) shape[k] = {k % 2 == 0 ? 1 : 0, 32};
    put_pieces(image, stage_backdrops[7].first_rows, first, shape);

    const std::vector<sky_art> r = build_sky_registry(image);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].name, "sunset_clouds");
    for (s32 c = 0; c < 256; ++c) {
        const bool replaced = (c / 32) % 2 == 0;
        EXPECT_EQ(r[0].map[static_cast<std::size_t>(c)], replaced ? first.at(0, c) : p.at(0, c)) << c;
        EXPECT_EQ(r[0].map[256 + static_cast<std::size_t>(c)], p.at(1, c)) << "row 1 stays";
    }
}

TEST(SkyRegistry, PeriodsAndColumnKeys) {
    struct period_case {
        s32 period;
        std::size_t keys;
        const char* why;
    } cases[] = {
        {256, 256, "no repeat: every column keyed"},
        {128, 128, "repeating every 128 columns: only the first 128 give keys"},
        {64, 64, "halving stops at the first period that fails"},
        {8, 8, "the shortest period tried"},
    };
    for (const period_case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::vector<sky_art> r = build_sky_registry(backdrop_image({{0, numbered(9, c.period)}}));
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].period, c.period);
        EXPECT_EQ(r[0].keys.size(), c.keys);
        for (const auto& [key, column] : r[0].keys) {
            EXPECT_LT(column, c.period);
            EXPECT_EQ(sky_column_key(r[0], column), key);
        }
    }
    // Two columns alike below row 0 give no key; row 0 takes no part in a key.
    panorama p = numbered(9, 128);
    for (s32 half : {0, 128})
        for (s32 row = 0; row < 9; ++row) p.at(row, half + 5) = row == 0 ? tile_word(99, 1) : p.at(row, half + 9);
    const std::vector<sky_art> r = build_sky_registry(backdrop_image({{0, p}}));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].period, 128);
    EXPECT_EQ(r[0].keys.size(), 126u);
    EXPECT_FALSE(r[0].keys.contains(sky_column_key(r[0], 9)));
    // A map of one row has only the basis as key.
    const std::vector<sky_art> one = build_sky_registry(backdrop_image({{0, numbered(1)}}));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(sky_column_key(one[0], 3), fnv64_basis);
}

TEST(SkyRegistry, ColoursAndPatternsInOrderOfFirstAppearance) {
    panorama p{2, std::vector<u16>(512, tile_word(3, 1))};
    p.at(0, 7) = tile_word(5, 2);
    p.at(1, 0) = static_cast<u16>(tile_word(3, 4) | 0x8000);  // the priority bit is neither
    const std::vector<sky_art> r = build_sky_registry(backdrop_image({{4, p}}));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].colours, (std::vector<s32>{3, 5}));
    EXPECT_EQ(r[0].patterns, (std::vector<s32>{3 << 7 | 1, 5 << 7 | 2, 3 << 7 | 4}));
}

TEST(SkyRegistry, ReadsStayInsideTheImageAndWhatLiesBeyondIsZero) {
    const panorama p = numbered(20);
    // Shorter images cut a stage's table, its pieces, or the middle of a
    // piece: the same as the whole image with zeros from the cut on.
    const std::vector<u8> full = backdrop_image({{0, p}});
    const u32 table = stage_backdrops[0].pieces;
    for (const std::size_t size : {std::size_t{0}, std::size_t{table}, std::size_t{table} + 20, std::size_t{table} + 0x900,
                                   std::size_t{table} + 0x4000}) {
        SCOPED_TRACE(size);
        const std::vector<u8> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
        std::vector<u8> zeroed = full;
        std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(size), zeroed.end(), u8{0});
        const std::vector<sky_art> got = build_sky_registry(cut), want = build_sky_registry(zeroed);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t e = 0; e < got.size(); ++e) {
            EXPECT_EQ(got[e].rows, want[e].rows);
            EXPECT_EQ(got[e].map, want[e].map);
        }
    }
    // Huge row counts and strides, and a piece at the image's very end whose
    // count is cut short: rows capped, every read past the end a zero.
    std::vector<u8> image(image_size, 0);
    put32(image, u64{table} + 8, 0x100);
    put32(image, 0x1100100 + 4, 0xFFFFFFFF);
    put32(image, 0x1100100 + 8, 0xFFFFFFFF);
    put32(image, u64{table} + 12, static_cast<u32>(image.size() - 6) & 0xFFFFF);
    image[image.size() - 2] = 5;
    const std::vector<sky_art> r = build_sky_registry(image);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].rows, 48);
    for (std::size_t i = 0; i < r[0].map.size(); ++i) ASSERT_EQ(r[0].map[i], 0) << i;
}

TEST(SkyRegistry, TheScreenShowsABackdropWithFourKnownColumns) {
    const panorama p = numbered(12);
    const std::vector<sky_art> r = build_sky_registry(backdrop_image({{1, p}, {3, numbered(12, 256, 60)}}));
    ASSERT_EQ(r.size(), 2u);
    std::vector<u16> tiles = blank_tiles();
    show(tiles, p, 800, 0);
    EXPECT_EQ(find_sky(r, tiles), 0);
    // A screen column shows the same fingerprint as the map column it holds.
    EXPECT_EQ(screen_column_key(tiles, 3, 12), sky_column_key(r[0], (800 >> 3) + 3));
    // Three known columns are not enough, four are.
    for (s32 c = 4; c < 64; ++c) spoil(tiles, c);
    EXPECT_EQ(find_sky(r, tiles), 0);
    spoil(tiles, 3);
    EXPECT_EQ(find_sky(r, tiles), -1);
    // Two entries as good as each other: the earlier.
    const std::vector<sky_art> twins = build_sky_registry(backdrop_image({{2, p}, {5, p}}));
    std::vector<u16> both = blank_tiles();
    show(both, p, 0, 0);
    EXPECT_EQ(find_sky(twins, both), 0);
    EXPECT_EQ(find_sky({}, both), -1);
}

TEST(SkyRegistry, VotesLockOnTheOffsetMostColumnsAgreeOn) {
    const panorama p = numbered(12);
    const std::vector<sky_art> r = build_sky_registry(backdrop_image({{0, numbered(12, 256, 60)}, {6, p}}));
    ASSERT_EQ(r.size(), 2u);
    for (const s32 offset : {0, 8, 1000, 2040}) {
        for (const s32 scroll : {0, 5, 256, 509}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << " scroll " << scroll);
            std::vector<u16> tiles = blank_tiles();
            const s32 aligned = offset + (scroll & 7);  // whole tile columns
            show(tiles, p, aligned, scroll);
            const sky_vote v = vote_sky(r, tiles, scroll);
            EXPECT_EQ(v.entry, 1);
            EXPECT_EQ(v.offset, aligned & 2047);
            EXPECT_EQ(v.votes, scroll % 8 == 0 ? 62 : 61) << "every whole column on screen";
            EXPECT_TRUE(sky_still_fits(r[1], tiles, scroll, aligned & 2047));
        }
    }
    // Two columns that disagree: one vote each, the lower offset wins.
    std::vector<u16> tiles = blank_tiles();
    for (s32 c = 0; c < 64; ++c) spoil(tiles, c);
    std::vector<u16> a = blank_tiles(), b = blank_tiles();
    show(a, p, 400, 0);
    show(b, p, 96, 0);
    for (s32 row = 0; row < 64; ++row) {
        tiles[0x2000 + 64 * static_cast<std::size_t>(row) + 10] = a[0x2000 + 64 * static_cast<std::size_t>(row) + 10];
        tiles[0x2000 + 64 * static_cast<std::size_t>(row) + 20] = b[0x2000 + 64 * static_cast<std::size_t>(row) + 20];
    }
    const sky_vote v = vote_sky(r, tiles, 0);
    EXPECT_EQ(v.votes, 1);
    EXPECT_EQ(v.offset, 96);
}

TEST(SkyRegistry, TrackingHoldsWhileThreeQuartersOfTheColumnsStillFit) {
    const panorama p = numbered(12);
    const std::vector<sky_art> r = build_sky_registry(backdrop_image({{0, p}}));
    std::vector<u16> tiles = blank_tiles();
    show(tiles, p, 512, 0);
    // With scroll 0, the columns at x = 0, 8, ..., 488 are checked: 62 of them.
    for (s32 c = 0; c < 15; ++c) spoil(tiles, c);
    EXPECT_TRUE(sky_still_fits(r[0], tiles, 0, 512)) << "47 of 62";
    spoil(tiles, 15);
    EXPECT_FALSE(sky_still_fits(r[0], tiles, 0, 512)) << "46 of 62";
    // An offset off the tile grid checks no column at all, and fewer than four checked never fit.
    show(tiles, p, 512, 0);
    EXPECT_FALSE(sky_still_fits(r[0], tiles, 0, 515));
    EXPECT_TRUE(sky_still_fits(r[0], tiles, 0, 512));
}

TEST(SkyRegistry, TheLeftColumnComesFromTileMapTwoAtMidHeight) {
    std::vector<u32> source(600 * 384, 0xFFFFFFFFu);
    const sky_screen screen{{}, source, 600, 52};
    EXPECT_EQ(sky_left_column(screen), -1) << "nothing drawn there";
    source[192 * 600 + 52] = (1u << 18) | (100u << 9) | 77u;
    EXPECT_EQ(sky_left_column(screen), -1) << "tile map 1";
    source[192 * 600 + 52] = (2u << 18) | (100u << 9) | 301u;
    EXPECT_EQ(sky_left_column(screen), 301);
    EXPECT_EQ(sky_left_column({{}, std::span<const u32>(source).first(1000), 600, 52}), -1) << "a short source";
}

TEST(SkyRegistry, TilesAreRenderedOnceThePaletteAndPatternsHoldStillForSixAttempts) {
    panorama p{2, std::vector<u16>(512, 0)};
    for (s32 c = 0; c < 256; ++c) {
        p.at(0, c) = static_cast<u16>(c % 2 ? 0x0081 : 0x0100);  // colours 1 and 2; patterns 0x81 and 0x100
        p.at(1, c) = 0x0100;
    }
    std::vector<sky_art> r = build_sky_registry(backdrop_image({{0, p}}));
    ASSERT_EQ(r.size(), 1u);
    sky_art& a = r[0];
    std::vector<u32> palette(0x2000, 0);
    for (u32 v = 0; v < 16; ++v) {
        palette[16 + v] = 0x100000 * v + 1;
        palette[32 + v] = 0x001000 * v + 2;
    }
    std::vector<u16> chars(0x40000, 0);
    chars[16 * 0x81] = 0x1234;      // row 0 of pattern 0x81: pixels 0 1 2 3 then 0 0 0 0
    chars[16 * 0x100 + 15] = 0x000F;  // pixel 7 of row 7 of pattern 0x100

    for (int attempt = 1; attempt <= 5; ++attempt)
        EXPECT_EQ(render_sky_tiles(a, palette, chars, false), sky_render::waiting) << attempt;
    EXPECT_EQ(render_sky_tiles(a, palette, chars, true), sky_render::waiting) << "a redraw doesn't count";
    EXPECT_EQ(render_sky_tiles(a, palette, chars, false), sky_render::rendered);
    EXPECT_EQ(render_sky_tiles(a, palette, chars, false), sky_render::current);
    ASSERT_EQ(a.width, 2048);
    ASSERT_EQ(a.height, 16);
    EXPECT_EQ(a.pixels[8 + 0], palette[16 + 1]) << "column 1: pattern 0x81 in colour 1";
    EXPECT_EQ(a.pixels[8 + 3], palette[16 + 4]);
    EXPECT_EQ(a.pixels[8 + 4], palette[16 + 0]) << "value 0 is drawn too";
    EXPECT_EQ(a.pixels[7 * 2048 + 7], palette[32 + 15]);
    EXPECT_EQ(a.pixels[15 * 2048 + 2047], palette[32 + 15]) << "row 1's tile";

    // A fade: the stamp moves each attempt, so nothing is rendered until it stops.
    const std::vector<u32> before = a.pixels;
    for (int step = 0; step < 8; ++step) {
        palette[17] += 0x010101;
        EXPECT_EQ(render_sky_tiles(a, palette, chars, false), sky_render::waiting);
    }
    EXPECT_EQ(a.pixels, before);
    // The fade's last step was the first of six steady attempts; words the
    // map doesn't use take no part.
    palette[100] = 7;
    chars[16 * 0x3FF] = 7;
    for (int attempt = 2; attempt <= 5; ++attempt) EXPECT_EQ(render_sky_tiles(a, palette, chars, false), sky_render::waiting);
    EXPECT_EQ(render_sky_tiles(a, palette, chars, false), sky_render::rendered);
    EXPECT_EQ(a.drawn_stamp, sky_tile_stamp(a, palette, chars));
    palette[100] = 8;
    EXPECT_EQ(render_sky_tiles(a, palette, chars, false), sky_render::current);
}

TEST(SkyRegistry, APictureIsTakenOnlyWholeAndByAKnownName) {
    std::vector<sky_art> r = build_sky_registry(backdrop_image({{3, numbered(4)}}));
    ASSERT_EQ(r.size(), 1u);
    struct refused {
        const char* name;
        s32 width, height;
        std::size_t pixels;
        const char* why;
    } cases[] = {
        {"lake_mountain", 0, 10, 10, "width 0"},
        {"lake_mountain", 10, -1, 10, "negative height"},
        {"lake_mountain", 10, 10, 99, "fewer pixels than width x height"},
        {"lake_mountain", 0x10000, 0x10000, 16, "a size whose product passes 32 bits"},
        {"beach_clouds", 2, 2, 4, "a stage the ROM has no entry for"},
        {"no_such_stage", 2, 2, 4, "an unknown name"},
    };
    for (const refused& c : cases) {
        EXPECT_FALSE(set_sky_picture(r, c.name, std::vector<u32>(c.pixels, 1), c.width, c.height)) << c.why;
        EXPECT_TRUE(r[0].from_tiles) << c.why;
        EXPECT_TRUE(r[0].pixels.empty()) << c.why;
    }
    EXPECT_TRUE(set_sky_picture(r, "lake_mountain", std::vector<u32>(12, 5), 4, 3));
    EXPECT_FALSE(r[0].from_tiles);
    EXPECT_EQ(r[0].width, 4);
    EXPECT_EQ(r[0].height, 3);
}

} // namespace
