// The board's tile layers: golden pictures of a synthetic scene at scales 1 to
// 3 and with the wide picture's extra columns, the enlarged picture against the
// straight one, the layer pictures' stamps, and the scale and shape settings.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "board_fixture.h"
#include "core/board/boot_program.h"
#include "core/board/kestrel.h"
#include "core/video/tile_support.h"
#include "core/video/video_support.h"

namespace {

using namespace video_test;
using board_test::set_scene;

struct tile_board {
    std::unique_ptr<kestrel> b = std::make_unique<kestrel>(boot_program::regions());

    tile_board() {
        tile_test::scene(b->tiles);
        board_test::tile_palette(*b);
    }
    void draw() { b->screen_update(b->frame_bitmap, {0, b->frame_bitmap.width - 1, 0, b->frame_bitmap.height - 1}); }
    void next_frame() {
        ++b->frame_counter;
        draw();
    }
    u32 at(s32 x, s32 y) const { return b->frame_bitmap.row(y)[x]; }
};

TEST(BoardTiles, GoldenPicturesAtEachScaleAndShape) {
    const struct {
        const char* name;
        int scale;
        float aspect;
        u32 scene;
        bool backdrop_off;  // map 2 off: layer 6 shows, stretched on a wide stage
        u64 hash;
    } cases[] = {
        {"tiles_1x", 1, 4.0f / 3.0f, 0, false, 0x871aac82f0fc3105ull},
        {"tiles_2x", 2, 4.0f / 3.0f, 0, false, 0x9cd172bf089a16b5ull},
        {"tiles_3x", 3, 4.0f / 3.0f, 0, false, 0xb6b52b588d1be759ull},
        {"tiles_1x_16_9_stage", 1, 16.0f / 9.0f, 0x5020F0, false, 0x9a66f517dba7b73bull},
        {"tiles_2x_16_9_menu", 2, 16.0f / 9.0f, 0x12345678, false, 0xe6458549f67f26b5ull},
        {"tiles_2x_16_9_stage_back", 2, 16.0f / 9.0f, 0x5020F0, true, 0x2b838052ec45ae65ull},
        {"tiles_3x_21_9_stage", 3, 21.0f / 9.0f, 0x5020F0, false, 0x71f078daa2696b6aull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tile_board v;
        v.b->set_scale(c.scale);
        v.b->set_aspect(c.aspect);
        set_scene(*v.b, c.scene);
        if (c.backdrop_off) v.b->tiles.tile_ram[0x5006] |= 0x8000;
        v.draw();
        const std::string png = write_png(v.b->frame_bitmap, c.name);
        EXPECT_EQ(picture_hash(v.b->frame_bitmap), c.hash) << "look at " << png << std::hex << " hash 0x"
                                                          << picture_hash(v.b->frame_bitmap);
    }
}

TEST(BoardTiles, EnlargedPicturesRepeatTheStraightOne) {
    tile_board one;
    one.draw();
    EXPECT_EQ(one.b->layers.layers[6].version, 0u) << "scale 1 draws straight, no layer picture";
    for (const int scale : {2, 3}) {
        SCOPED_TRACE(scale);
        tile_board v;
        v.b->set_scale(scale);
        v.draw();
        for (s32 y = 0; y < 384; ++y)
            for (s32 x = 0; x < 496; ++x)
                for (s32 k = 0; k < scale; k += scale - 1)
                    ASSERT_EQ(v.at(x * scale + k, y * scale + k), one.at(x, y)) << x << "," << y;
    }
    // A 4:3 scene on a wide picture: the middle is the straight picture, the bands black.
    tile_board wide;
    wide.b->set_aspect(16.0f / 9.0f);
    set_scene(*wide.b, 0x12345678);
    wide.draw();
    ASSERT_EQ(wide.b->frame_bitmap.width, 662);
    for (s32 y = 0; y < 384; ++y) {
        for (s32 x = 0; x < 496; ++x) ASSERT_EQ(wide.at(83 + x, y), one.at(x, y)) << x << "," << y;
        ASSERT_EQ(wide.at(0, y), 0u);
        ASSERT_EQ(wide.at(661, y), 0u);
    }
}

TEST(BoardTiles, LayerPicturesFollowTheFrameAndTheMemories) {
    tile_board v;
    v.b->set_scale(2);
    v.draw();
    const auto version = [&v](int layer) { return v.b->layers.layers[static_cast<std::size_t>(layer)].version; };
    EXPECT_EQ(version(6), 1u);
    EXPECT_EQ(version(1), 1u);
    EXPECT_EQ(v.b->video.stats.layers_prepared, 7u);
    // Drawn again in the same frame: nothing is redrawn.
    v.b->redraw();
    EXPECT_EQ(version(6), 1u);
    EXPECT_EQ(v.b->layers.backdrop.version, 1u);

    // A pattern changed through the memory map shows at the next frame.
    const u32 before = v.at(2 * 100, 2 * 50);  // the backdrop's sky
    for (u32 w = 0; w < 16; ++w) v.b->map_write(0x780000 + 2 * (16 * tile_test::pattern_of(42, 1) + w), 0xFFFF, 0xFFFF);
    v.next_frame();
    EXPECT_EQ(version(6), 2u);
    EXPECT_NE(v.at(2 * 100, 2 * 50), before);

    // A loaded state forgets the pictures.
    v.b->forget_layer_pictures();
    v.b->redraw();
    EXPECT_EQ(version(6), 3u);
    EXPECT_EQ(v.b->layers.backdrop.version, 3u);
}

TEST(BoardTiles, ShapeSetsTheExtraColumnsAndClearsTheFrame) {
    tile_board v;
    const struct {
        float asked, aspect;
        s32 extra;
    } cases[] = {{1.0f, 1.3333334f, 0}, {16.0f / 9.0f, 16.0f / 9.0f, 83}, {2.0f, 2.0f, 124}, {10.0f, 8.888889f, 1405}};
    v.b->set_scale(2);
    for (const auto& c : cases) {
        v.draw();
        v.b->set_aspect(c.asked);
        EXPECT_EQ(v.b->video.aspect, c.aspect);
        EXPECT_EQ(v.b->video.extra, c.extra);
        EXPECT_EQ(v.b->frame_bitmap.width, 2 * (496 + 2 * c.extra));
        EXPECT_EQ(v.b->frame_bitmap.height, 768);
        EXPECT_EQ(v.b->layers.backdrop.picture.width, 496 + 2 * c.extra);
        EXPECT_EQ(v.b->layers.backdrop.frame, kestrel_video::never_drawn);
        for (const u32 p : v.b->frame_bitmap.pixels) ASSERT_EQ(p, 0u);
    }
    v.draw();
    EXPECT_EQ(v.b->tiles.x_offset, 0);
    v.b->set_arcade_shadows(true);
    for (const u32 p : v.b->frame_bitmap.pixels) ASSERT_EQ(p, 0u);
    EXPECT_EQ(v.b->video.extra, 1405) << "the scale keeps the shape";
}

/// Run by ctest with QK_TILE_SKIP=40 (the variable is read once per process): not discovered.
TEST(BoardTilesAlone, TileSkipHidesLayers) {
    const char* skip = std::getenv("QK_TILE_SKIP");
    if (!skip || std::string(skip) != "40") GTEST_SKIP() << "needs QK_TILE_SKIP=40";
    tile_board v;
    v.b->tiles.tile_ram[0x5006] = 0x8000;  // map 2 off: only layer 6 would cover the background
    v.draw();
    EXPECT_EQ(v.at(10, 10), v.b->palette_rgb[0]) << "layer 6 is hidden";
    tile_board w;
    w.b->tiles.tile_ram[0x5006] = 0x8000;
    w.b->tiles.tile_ram[0x5001] = 0;
    w.b->tiles.tile_ram[0x5005] = 0;
    tile_test::set_tile(w.b->tiles, 1, 0, 0, tile_test::pattern_of(60, 2), 60);
    w.b->tiles.tile_ram[0x6000 + 4 * 2] = 0xFFFF;  // row 2's first 128 columns to map 1
    w.draw();
    EXPECT_NE(w.at(2, 2), w.b->palette_rgb[0]) << "layer 2 still shows";
}

} // namespace
