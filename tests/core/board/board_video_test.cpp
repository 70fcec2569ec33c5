// The board's picture: the frame drawing's order and decisions, the list
// choice, the vertical-blank replay, redraw and the render scale's modes.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>

#include "board_fixture.h"
#include "video_board.h"
#include "core/board/boot_program.h"
#include "core/board/kestrel.h"
#include "core/video/video_support.h"

namespace {

using namespace video_test;
using board_test::set_scene;
using board_test::video_board;

// Compares whole pictures by hash, so a change to a single pixel is meant to show up here. After
// an intended change, look at the PNG named in the failure message before taking over the hash it
// prints.
TEST(BoardVideo, PicturesAtEachScale) {
    const struct {
        int scale;
        bool arcade;
        u64 hash;
    } cases[] = {
        {1, false, 0x7e76a5265e26f949ull},
        {2, false, 0xc4eb62a0a2c160abull},
        {4, true, 0x83d4d6994cfaf84eull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        // A new board for each case, so no scale or shadow setting carries over.
        video_board v;
        v.b->set_arcade_shadows(c.arcade);
        v.b->set_scale(c.scale);
        v.write_scene(0);
        v.draw();
        const std::string png = write_png(v.b->frame_bitmap, "board_" + std::to_string(c.scale) + "x");
        EXPECT_EQ(picture_hash(v.b->frame_bitmap), c.hash) << "look at " << png << std::hex << " hash 0x"
                                                           << picture_hash(v.b->frame_bitmap);
        // The scene's quads are counted once each, whatever the scale.
        EXPECT_EQ(v.b->video.last_quad_count, 4);
        EXPECT_EQ(v.at(0, 0), 0x000C0C0Cu) << "the background: palette entry 0";
    }
}

TEST(BoardVideo, ListControlChoosesAndEnables) {
    video_board v;
    v.write_scene(1);
    v.b->list_control = {0x0008, 0x001F};  // bit 2 clear: bit 3 chooses list 1
    v.draw();
    EXPECT_EQ(v.b->video.last_quad_count, 4);
    v.b->list_control = {0x0008, 0x001E};  // a low bit of word 1 clear: no 3D at all
    v.draw();
    EXPECT_EQ(v.b->video.last_quad_count, 0);
    // The centre of the viewport, which the scene would cover if the 3D were on.
    EXPECT_EQ(v.at(248, 192), 0x000C0C0Cu);
}

// Table writes in a display list must take effect even when the frame is not drawn. The flag
// interpreter_ran tells the vertical blank whether a drawing has already made them.
TEST(BoardVideo, VerticalBlankReplaysTablesOfUndrawnFrames) {
    video_board v;
    list_builder l;
    // A list that only writes one object table word, entry 7, and draws nothing.
    l.object_words(7, {0x1234}).end();
    std::copy(l.words.begin(), l.words.end(), v.b->lists[0].begin());
    v.b->video3d.interpreter_ran = false;
    v.b->list_vblank(true);
    EXPECT_EQ(v.b->video3d.scene.object_table[7], 0x1234);
    // After a drawn picture the interpreter wrote them; the replay stays away.
    v.b->video3d.scene.object_table[7] = 0;
    v.draw();
    // A value the list never writes: a replay would put 0x1234 back over it.
    v.b->video3d.scene.object_table[7] = 0x0BAD;
    v.b->list_vblank(true);
    EXPECT_EQ(v.b->video3d.scene.object_table[7], 0x0BAD);
    // The blank clears the flag, so a following frame that goes undrawn is replayed again.
    EXPECT_FALSE(v.b->video3d.interpreter_ran);
}

TEST(BoardVideo, RedrawKeepsTheReplayFlagAndQuadCount) {
    video_board v;
    v.write_scene(0);
    v.draw();
    v.b->video3d.interpreter_ran = false;
    // The scene has 4 quads, so 99 can only survive if redraw leaves the count as it found it.
    v.b->video.last_quad_count = 99;
    v.b->redraw();
    EXPECT_FALSE(v.b->video3d.interpreter_ran);
    EXPECT_EQ(v.b->video.last_quad_count, 99);
}

// Scales are kept within 1 to 12: 0 becomes 1 and 13 becomes 12. At 1x the board's own rasteriser
// and the translucent shadows are both off. Above that the rasteriser is on, and arcade shadows
// turn translucency off and make the shadow check as large as the scale, 3 at 3x.
TEST(BoardVideo, ScaleChoosesTheRasteriserAndShadows) {
    video_board v;
    const struct {
        int set;
        bool arcade;
        s32 scale;
        kestrel_video::raster_mode mode;
    } cases[] = {
        {0, false, 1, {false, false, 1}},
        {13, false, 12, {true, true, 1}},
        {3, true, 3, {true, false, 3}},
        {2, false, 2, {true, true, 1}},
    };
    for (const auto& c : cases) {
        v.b->set_arcade_shadows(c.arcade);
        v.b->set_scale(c.set);
        const kestrel_video::raster_mode& m = v.b->video3d.raster.mode;
        EXPECT_EQ(v.b->video.scale, c.scale);
        EXPECT_EQ(m.own_rasteriser, c.mode.own_rasteriser) << c.set;
        EXPECT_EQ(m.translucent_shadows, c.mode.translucent_shadows) << c.set;
        EXPECT_EQ(m.shadow_check_size, c.mode.shadow_check_size) << c.set;
        EXPECT_EQ(v.b->frame_bitmap.width, 496 * c.scale);
        // A change of scale leaves a black picture. ASSERT stops at the first wrong pixel instead
        // of reporting every one.
        for (const u32 p : v.b->frame_bitmap.pixels) ASSERT_EQ(p, 0u);
    }
}

TEST(BoardVideo, FourThreeFramesOnAWidePictureGetBlackBands) {
    video_board v;
    v.b->video.extra = 16;
    v.b->set_scale(2);
    v.write_scene(0);
    set_scene(*v.b, 0x12345678);  // a scene that is not a stage: 4:3
    v.draw();
    // The 16 extra pixels on each side are 32 at 2x, so the 4:3 picture covers columns 32 to 1023
    // of 1056.
    const s32 e = 32, r = e + 496 * 2;
    ASSERT_EQ(v.b->frame_bitmap.width, 2 * (496 + 32));
    for (s32 y = 0; y < v.b->frame_bitmap.height; y += 7) {
        EXPECT_EQ(v.at(e - 1, y), 0u);
        EXPECT_EQ(v.at(r, y), 0u);
        // The background is 0x0C0C0C, not black, so even an empty part of the picture differs from
        // the bands.
        EXPECT_NE(v.at(e, y), 0u);
        EXPECT_NE(v.at(r - 1, y), 0u);
    }
    // A stage scene is wide; a scene word of 0 keeps the decision.
    set_scene(*v.b, 0x5020F0);
    v.draw();
    EXPECT_NE(v.at(0, 0), 0u);
    set_scene(*v.b, 0);
    v.draw();
    // The stage drawn before had made the picture wide, and a scene word of 0 must not undo that.
    EXPECT_TRUE(v.b->video.wide);
}

// A pixel is bright when any of its colour bytes is above 8. keep_bright_pixels notes those before
// pass 1 draws, and restore_bright_pixels puts them back afterwards, so pass 1 remains on dark
// pixels only.
TEST(BoardVideo, SecondPassShowsOnlyOnDarkPixels) {
    kestrel_video::frame_draw_state f;
    bitmap_rgb32 bm;
    bm.allocate(4, 1);
    bm.pixels = {0x00000009, 0x00080808, 0x00000900, 0xFF000000};
    // Both ends are inclusive: columns 0 to 3 of row 0.
    const rectangle all{0, 3, 0, 0};
    keep_bright_pixels(f, bm, all);
    std::fill(bm.pixels.begin(), bm.pixels.end(), 0x00ABCDEFu);  // what pass 1 drew
    restore_bright_pixels(f, bm, all);
    EXPECT_EQ(bm.pixels[0], 0x00000009u) << "(9, 0, 0) is bright: pass 1 undone";
    EXPECT_EQ(bm.pixels[1], 0x00ABCDEFu) << "(8, 8, 8) is dark: pass 1 stays";
    EXPECT_EQ(bm.pixels[2], 0x00000900u);
    EXPECT_EQ(bm.pixels[3], 0x00ABCDEFu) << "the tag is not a colour byte: an empty pixel is dark";
}

TEST(BoardVideo, EdgeSmoothingMarksThePictureBeforeThe3DAndClearsTheMarkAfter) {
    bitmap_rgb32 bm;
    bm.allocate(5, 3);
    std::fill(bm.pixels.begin(), bm.pixels.end(), 0x000C0C0Cu);
    kestrel_video::mark_before_3d(bm);
    // The mark is 0x40 in the top byte; the three colour bytes stay as they were.
    for (const u32 p : bm.pixels) ASSERT_EQ(p, 0x400C0C0Cu);
    // A picture without 3D keeps its colours and loses the mark.
    video_board v;
    // No scene is written, so only the background passes through the marking and its removal.
    v.b->video.edge_smoothing = true;
    v.draw();
    for (const u32 p : v.b->frame_bitmap.pixels) ASSERT_EQ(p, 0x000C0C0Cu);
}

TEST(BoardVideo, TheBootProgramDrawsItsScene) {
    kestrel b(boot_program::regions());
    b.reset();
    for (int f = 0; f < 3; ++f) b.run_frame();
    write_png(b.frame_bitmap, "boot_program");
    // The red quad, the green quad and the blue triangle of the program's scene.
    EXPECT_EQ(b.video.last_quad_count, 3);
    // The quads span 40 to 200 pixels either side of the centre column 248, so 120 is the middle
    // of each.
    EXPECT_EQ(b.frame_bitmap.row(192)[248 - 120], 0x00FF0000u) << "the red quad";
    EXPECT_EQ(b.frame_bitmap.row(192)[248 + 120], 0x0000FF00u) << "the green quad";
    // The triangle reaches from 40 below the centre to 150 above it, and up means a lower row, so
    // 20 rows above the centre is inside.
    EXPECT_EQ(b.frame_bitmap.row(192 - 20)[248], 0x000000FFu) << "the blue triangle in front";
    EXPECT_EQ(b.frame_bitmap.row(10)[10], 0u) << "the background: palette entry 0";
}

TEST(BoardVideo, TheBootProgramsShadowStripShadesThe3dAndNothing) {
    board_test::clean_env env;
    boot_program::extras strip;
    strip.shadow_strip = true;
    // Two boards run the same program apart from the strip, so any difference between their
    // pictures comes from the two shadow quads.
    kestrel plain(boot_program::regions());
    kestrel shaded(boot_program::regions(boot_program::main_image(0x1000000, strip)));
    for (kestrel* b : {&plain, &shaded}) {
        b->reset();
        b->set_scale(2);
        for (int f = 0; f < 3; ++f) b->run_frame();
    }
    write_png(shaded.frame_bitmap, "boot_program_shadow_strip_2x");
    EXPECT_EQ(shaded.video.last_quad_count, plain.video.last_quad_count + 2);
    // In 1x pixels: the strip's rows reach below the quads, which end at row 312; past the red quad's left side.
    const int strip_y = 300, below_y = 340, side_x = 20;
    // Takes 1x coordinates and reads the top left pixel of the matching 2 x 2 block, without its
    // top byte.
    const auto at = [](const kestrel& b, int x, int y) { return b.frame_bitmap.row(2 * y)[2 * x] & 0xFFFFFFu; };
    // The strip starts 100 below the centre, at row 292, so row 192 must be the same on both
    // boards.
    EXPECT_EQ(at(shaded, 248 - 120, 192), at(plain, 248 - 120, 192)) << "above the strip";
    // The shadow's own colour, red halved, over nothing; over the 3D, half of the pixel on top.
    const u32 shade = 0x7F0000u;
    // Over the 3D each colour is halved before the shade is added, so no byte overflows: red gives
    // 0x7F0000 + 0x7F0000 = 0xFE0000 and green gives 0x7F7F00.
    const struct {
        const char* what;
        int x, y;
        u32 plain, shaded;
    } cases[] = {
        {"nothing past the quads' side", side_x, strip_y, 0, shade},
        {"nothing below the quads", 248, below_y, 0, shade},
        {"the red quad", 248 - 120, strip_y, 0xFF0000u, 0x7F0000u + shade},
        {"the green quad", 248 + 120, strip_y, 0x00FF00u, 0x007F00u + shade},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(at(plain, c.x, c.y), c.plain);
        EXPECT_EQ(at(shaded, c.x, c.y), c.shaded);
    }
}

/// A model in the polygon ROM drawn by the board: the ROM image and the frame
/// counter reach object building, and the vertex cache reads the same model.
TEST(BoardVideo, ModelsFromThePolygonRom) {
    // The model's layout: two starting vertices, then for each face a flag word, a normal and two
    // more vertices, and a zero word as the end.
    const auto square = [] {
        std::vector<u32> w;
        const auto put = [&w](std::initializer_list<f32> v) {
            for (const f32 c : v) w.push_back(std::bit_cast<u32>(c));
        };
        put({-1, 1, 0, -1, -1, 0});
        w.push_back(0x0201);  // a quad, link mode 2
        put({0, 0, -1, 1, 1, 0, 1, -1, 0});
        w.push_back(0);
        return w;
    }();
    for (const u64 frame : {0u, 1u}) {
        video_board v;
        v.b->polygons.assign(0x100000, 0);
        // Model addresses count 32-bit words, so model 0x100 lies at byte 0x400.
        std::memcpy(v.b->polygons.data() + 4 * 0x100, square.data(), 4 * square.size());
        v.b->frame_counter = frame;
        list_builder l;
        // The focal length is 4 x 25 = 100 pixels, so at depth 10 one unit is 10 pixels. The
        // square reaches 10 pixels from the centre, and the probe at 12 sees the background.
        l.full_viewport().projection(25, 25).matrix({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 10});
        l.object_words(0, {0x0401}).object(0, 0x100).end();
        std::copy(l.words.begin(), l.words.end(), v.b->lists[0].begin());
        v.draw();
        EXPECT_EQ(v.b->video.last_quad_count, 1);
        EXPECT_EQ(v.at(248, 192), frame ? 0x000000FFu : 0x00FF0000u) << "odd frames turn red round to blue";
        EXPECT_EQ(v.at(248 + 12, 192), 0x000C0C0Cu) << "the square spans 10 pixels each side";
        // The cached points are the vertices alone, in model order, without the flag word and the
        // normal.
        const std::vector<f32>& points = v.b->model_points(v.b->model_memory_of(0x100), 0x100);
        EXPECT_EQ(points, (std::vector<f32>{-1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0}));
        // Addresses from 0x800000 on mean polygon RAM, so the memory is picked by the full address
        // and the model by its offset 0x200 within it.
        EXPECT_EQ(v.b->model_points(v.b->model_memory_of(0x800200), 0x200), std::vector<f32>(6, 0.0f))
            << "zero polygon RAM: two vertices at the origin, then the end";
    }
}

} // namespace
