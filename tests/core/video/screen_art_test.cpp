// Screen art: the fingerprint of tile map 2, the registry of the host's
// pictures, the gains that tint the side bands after the game's edge colours,
// and where each band pixel comes from in the art.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/common/row_pool.h"
#include "core/video/screen_art.h"

namespace {

using namespace kestrel_video;

// The table has 0x8000 words, but the checks place the keyed range at 0x2000 to 0x2FFF: 0x1FFF and
// 0x3000 are the words just outside it, so an off-by-one at either bound would change the key.
TEST(ScreenArt, TheKeyIsTileMapTwosWithWordsGivenInstead) {
    std::vector<u16> tiles(0x8000, 0);
    const u32 blank = screen_art_key(tiles);
    tiles[0x1FFF] = 5;
    tiles[0x3000] = 5;
    EXPECT_EQ(screen_art_key(tiles), blank) << "words outside tile map 2 take no part";
    tiles[0x2345] = 9;
    const u32 changed = screen_art_key(tiles);
    EXPECT_NE(changed, blank);
    // Each pair is a word index and the value to hash in its place. The first puts 0 over the
    // stored 9 and so gives the blank key; the second lies outside the map, so its 3 must have no
    // effect.
    const std::array<screen_word, 2> instead{{{0x2345, 0}, {0x6000, 3}}};
    EXPECT_EQ(screen_art_key(tiles, instead), blank) << "the word's own value replaced";
    // The reverse direction: the stored word is 0 again and the 9 comes from the pair alone. The
    // key must equal the one made with 9 really in the table.
    tiles[0x2345] = 0;
    const std::array<screen_word, 1> planted{{{0x2345, 9}}};
    EXPECT_EQ(screen_art_key(tiles, planted), changed);
}

TEST(ScreenArt, PicturesByNameReplaceTheirOwnAndOnlyWhole) {
    std::vector<screen_art> arts;
    EXPECT_EQ(screen_art_names(), (std::vector<std::string>{"title", "select"}));
    EXPECT_FALSE(set_screen_art(arts, "ending", std::vector<u32>(4, 1), 2, 2)) << "no fingerprints of that name";
    EXPECT_FALSE(set_screen_art(arts, "title", std::vector<u32>(4, 1), 0, 4));
    EXPECT_FALSE(set_screen_art(arts, "title", std::vector<u32>(3, 1), 2, 2)) << "fewer pixels than width x height";
    // 0x10000 x 0x10000 is 2^32, which wraps to 0 in 32 bits; a wrapped size would let these 4
    // pixels pass as enough.
    EXPECT_FALSE(set_screen_art(arts, "title", std::vector<u32>(4, 1), 0x10000, 0x10000)) << "sizes in 64 bits";
    EXPECT_TRUE(arts.empty());
    ASSERT_TRUE(set_screen_art(arts, "title", std::vector<u32>(4, 1), 2, 2));
    ASSERT_TRUE(set_screen_art(arts, "select", std::vector<u32>(1, 2), 1, 1));
    // The new title ends up behind select: the order goes from title, select to select, title. An
    // index from find_screen_art therefore can't be kept across a replacement.
    ASSERT_TRUE(set_screen_art(arts, "title", std::vector<u32>(6, 3), 3, 2));
    ASSERT_EQ(arts.size(), 2u) << "the second title replaces the first";
    EXPECT_EQ(arts[1].name, "title");
    EXPECT_EQ(arts[1].pixels, std::vector<u32>(6, 3));
    EXPECT_EQ(arts[1].keys, (std::vector<u32>{0x6E31A62B, 0x5511DB88}));
    // The caller passes no fingerprints; they come with the name, two for title and six for
    // select. A lookup by any of them yields the picture's index in the vector, or -1.
    EXPECT_EQ(arts[0].keys.size(), 6u);
    EXPECT_EQ(find_screen_art(arts, 0x5511DB88), 1);
    EXPECT_EQ(find_screen_art(arts, 0x0BC13456), 0);
    EXPECT_EQ(find_screen_art(arts, 0x12345678), -1);
}

/// A game picture at 1x with its extra columns, the 8 columns at each edge of
/// the screen in one colour (or empty), and an art picture of one colour.
struct gain_rig {
    static constexpr s32 extra = 40;
    bitmap_rgb32 game;
    screen_art art{"title", {}, std::vector<u32>(100 * 50, 0), 100, 50};

    gain_rig(u32 edge, u32 art_colour) {
        game.allocate(496 + 2 * extra, 384);
        // This filler colour marks the columns that must not be sampled; reading them into the
        // edge mean would show up as a wrong gain.
        std::fill(game.pixels.begin(), game.pixels.end(), 0x123456u);
        for (s32 y = 0; y < 384; ++y)
            for (s32 c = 0; c < 8; ++c) {
                // With extra = 40 the 496 screen columns sit at 40 to 535, so the painted edges
                // are 40 to 47 and 528 to 535.
                game.row(y)[extra + c] = edge;
                game.row(y)[extra + 495 - c] = edge;
            }
        std::fill(art.pixels.begin(), art.pixels.end(), art_colour);
    }
    // The game picture stays at 1x although the scale given here is 2. Side 0 is the left band and
    // side 1 the right.
    side_gains gains(int side) const { return side_band_gains(art, {&game, extra, 2}, side); }
};

TEST(ScreenArt, GainsFollowTheGameAtThePicturesEdges) {
    const auto rgb = [](u32 r, u32 g, u32 b) { return r << 16 | g << 8 | b; };
    struct gain_case {
        u32 edge, art;
        side_gains want;
        const char* why;
    } cases[] = {
        {rgb(0, 0, 0), rgb(100, 100, 100), {0, 0, 0}, "the game faded to black: the band goes black with it"},
        {rgb(107, 93, 100), rgb(100, 100, 100), {1, 1, 1}, "within 0.08 of 1 counts as 1"},
        {rgb(250, 250, 250), rgb(100, 100, 100), {2, 2, 2}, "2.5 is clamped to 2"},
        {rgb(50, 60, 70), rgb(100, 100, 100), {0.5f, 0.6f, 0.7f}, "half-way through a fade"},
        {rgb(190, 100, 120), rgb(100, 100, 100), {0, 0, 0}, "red 1.9 and blue 1.2: more than 0.5 apart, black"},
        {rgb(190, 5, 190), rgb(100, 10, 100), {1.9f, 0.5f, 1.9f}, "a channel of art mean below 16 takes no part"},
        {rgb(30, 30, 30), rgb(0, 0, 0), {1, 1, 1}, "an art channel of 0 keeps gain 1"},
        {pixel_empty, rgb(100, 100, 100), {1, 1, 1}, "no game pixel drawn at the edge: no pair"},
    };
    for (const gain_case& c : cases) {
        const gain_rig r(c.edge, c.art);
        for (int side : {0, 1}) {
            const side_gains g = r.gains(side);
            for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(g[static_cast<std::size_t>(ch)], c.want[static_cast<std::size_t>(ch)], 1e-6) << c.why << ", side " << side << ", channel " << ch;
        }
    }
}

TEST(ScreenArt, EachSideComparesItsOwnEdgeWithTheArtMirroredAcrossIt) {
    // An art picture dark on its left half, bright on its right: the left
    // band's gains compare the game's left edge with the dark half.
    gain_rig r(0x646464, 0);
    // Both game edges are the same grey, 0x64 = 100, so a difference between the two gains can
    // come from the art alone.
    for (s32 y = 0; y < 50; ++y)
        for (s32 x = 0; x < 100; ++x) r.art.pixels[static_cast<std::size_t>(y) * 100 + static_cast<std::size_t>(x)] = x < 50 ? 0x323232u : 0xC8C8C8u;
    EXPECT_NEAR(r.gains(0)[0], 2.0f, 1e-6) << "100 against 50";
    EXPECT_NEAR(r.gains(1)[0], 0.5f, 1e-6) << "100 against 200";
}

TEST(ScreenArt, BandsShowTheArtScaledToTheScreenHeightAndCentred) {
    // Each art pixel names its own column and row.
    screen_art art{"select", {}, {}, 3000, 1000};
    // The row takes the low 10 bits (999 is below 1024) and the column the bits above. The largest
    // value still fits in 24 bits, so a gain of 1 hands it back unchanged and a band pixel can be
    // decoded into its source position.
    art.pixels.resize(3000 * 1000);
    for (s32 y = 0; y < 1000; ++y)
        for (s32 x = 0; x < 3000; ++x) art.pixels[static_cast<std::size_t>(y) * 3000 + static_cast<std::size_t>(x)] = static_cast<u32>(x) << 10 | static_cast<u32>(y);
    // The picture is 2 x 2 x (83 + 248) = 1324 columns wide: the left band is 0 to 165, the screen
    // 166 to 1157 and the right band 1158 to 1323. The columns sampled below include both ends of
    // each band.
    constexpr s32 extra = 83, s = 2;
    bitmap_rgb32 bm;
    bm.allocate(2 * s * (extra + 248), 384 * s);
    // No art pixel reaches this value, so finding it later proves the pixel was not drawn.
    std::fill(bm.pixels.begin(), bm.pixels.end(), 0xABCDEFu);
    row_pool pool(2);
    const side_gains one{1, 1, 1};
    draw_side_bands(bm, art, {nullptr, extra, s}, one, one, pool);
    // The expected source of output pixel (j, i), worked out separately: take the pixel's centre,
    // divide by the scale, measure from the screen's centre column, then stretch by 1000 / 384
    // about art column 1500.
    const auto art_at = [&](s32 j, s32 i) {
        const double k = 1000.0 / 384;
        const s32 col = static_cast<s32>(std::trunc(((j + 0.5) / s - extra - 248) * k + 1500));
        const s32 row = static_cast<s32>(std::trunc(((i + 0.5) / s) * k));
        return static_cast<u32>(std::clamp(col, 0, 2999)) << 10 | static_cast<u32>(std::clamp(row, 0, 999));
    };
    const u32 top_left = bm.row(0)[0];
    EXPECT_EQ(top_left & 0x3FF, 0u) << "the 1000 rows span the 384 screen rows";
    EXPECT_EQ(bm.row(767)[0] & 0x3FF, 999u);
    EXPECT_EQ(top_left >> 10, 638u) << "(0.25 - 331) x 1000 / 384 + 1500 = 638.7";
    for (const s32 i : {0, 100, 767})
        for (const s32 j : {0, 50, 165, 1158, 1200, 1323}) EXPECT_EQ(bm.row(i)[j], art_at(j, i)) << j << ", " << i;
    EXPECT_EQ(bm.row(10)[166], 0xABCDEFu) << "the middle is left alone";
    EXPECT_EQ(bm.row(10)[1157], 0xABCDEFu);
    // The screen's centre column would show the art's centre column.
    EXPECT_EQ(art_at(2 * (extra + 248), 0) >> 10, 1500u);
    // Gains tint each channel, rounded and capped at 255.
    draw_side_bands(bm, art, {nullptr, extra, s}, {0, 0.5f, 2}, {1, 1, 1}, pool);
    // Art pixel 638 << 10 is (9, 248, 0): red x 0, green x 0.5 (124.5 down to 124), blue 0.
    EXPECT_EQ(bm.row(0)[0], 0x007C00u);
    // The bands are drawn afresh from the art, not from the tinted result before: red 9 x 2 is 18
    // (0x12), whereas tinting the last picture again would leave red at 0.
    draw_side_bands(bm, art, {nullptr, extra, s}, {2, 2, 2}, {1, 1, 1}, pool);
    EXPECT_EQ(bm.row(0)[0], 0x12FF00u) << "green 496 capped at 255";
}

} // namespace
