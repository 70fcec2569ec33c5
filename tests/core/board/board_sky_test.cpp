// The backdrop art and the screen art in the board's pictures: a stage's
// panorama drawn in place of layer 4 across the wide picture (rendered from
// the ROM's tiles or the host's picture), the lock and its tracking, the
// scaling job's timing, the wide decision with side art and known backdrops,
// the side bands and the 3D kept out of them, and golden pictures.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <memory>

#include "board_fixture.h"
#include "core/board/boot_program.h"
#include "core/board/kestrel.h"
#include "core/video/picture_parts.h"
#include "core/video/sky_support.h"
#include "core/video/video_support.h"

namespace {

using namespace sky_test;
using board_test::set_scene;
using kestrel_video::sky_art;

constexpr u32 stage = 0x5020F0;
constexpr s32 rows = 12;
/// Pattern numbers of the panorama: base + 256 r + column, each its own.
constexpr u32 sky_pattern_base = 0x100;

/// The panorama's pixel value (0..15) at picture pixel (x, y): a sky
/// gradient, a sun and two-tone mountains.
u32 panorama_value(s32 x, s32 y) {
    const double ridge = 62 + 18 * std::sin(x * 6.2831853 / 512) + 9 * std::sin(x * 6.2831853 / 97);
    if (y > ridge) return (x / 24) % 2 ? 14 : 15;
    const double dx = x - 1500, dy = y - 28;
    if (dx * dx + dy * dy < 144) return 13;
    return static_cast<u32>(y / 8);
}

/// RGB555 of value v: a sky from pale to deep blue, the sun, the mountains.
u16 panorama_colour(u32 v) {
    const auto rgb = [](u32 r, u32 g, u32 b) { return static_cast<u16>((r >> 3) | (g >> 3) << 5 | (b >> 3) << 10); };
    if (v == 13) return rgb(255, 220, 90);
    if (v == 14) return rgb(60, 110, 70);
    if (v == 15) return rgb(90, 80, 60);
    return rgb(200 - 12 * v, 220 - 10 * v, 255 - 5 * v);
}

panorama art_panorama() {
    panorama p{rows, std::vector<u16>(static_cast<std::size_t>(256 * rows))};
    for (s32 r = 0; r < rows; ++r)
        for (s32 c = 0; c < 256; ++c) p.at(r, c) = static_cast<u16>(sky_pattern_base + 256 * static_cast<u32>(r) + static_cast<u32>(c));
    return p;
}

/// The patterns and palette blocks the panorama's words name.
void paint(kestrel& b) {
    for (s32 r = 0; r < rows; ++r)
        for (s32 c = 0; c < 256; ++c) {
            const u32 p = sky_pattern_base + 256 * static_cast<u32>(r) + static_cast<u32>(c);
            for (s32 y = 0; y < 8; ++y) {
                u32 bits = 0;
                for (s32 x = 0; x < 8; ++x) bits = bits << 4 | panorama_value(8 * c + x, 8 * r + y);
                b.tiles.char_ram[16 * p + 2 * static_cast<u32>(y)] = static_cast<u16>(bits >> 16);
                b.tiles.char_ram[16 * p + 2 * static_cast<u32>(y) + 1] = static_cast<u16>(bits);
            }
        }
    for (u32 block = sky_pattern_base >> 7; block <= (sky_pattern_base + 256 * rows) >> 7; ++block)
        for (u32 v = 0; v < 16; ++v) b.palette_write(16 * block + v, panorama_colour(v), 0xFFFF);
    b.palette_write(0, 0x0C63, 0xFFFF);  // what layer 4 shows above and below the panorama
    b.tiles.full_refresh = true;
}

struct sky_board {
    panorama p;
    std::unique_ptr<kestrel> b;

    sky_board(s32 scale, f32 aspect, panorama pano = art_panorama())
        : p(std::move(pano)), b(std::make_unique<kestrel>(boot_program::regions(backdrop_image({{3, p}})))) {
        b->list_control = {0, 0};  // no 3D
        b->set_scale(scale);
        b->set_aspect(aspect);
        paint(*b);
        set_scene(*b, stage);
    }
    void show_at(s32 offset, s32 scroll) {
        show(b->tiles.tile_ram, p, offset, scroll);
        b->tiles.full_refresh = true;
    }
    /// One frame's picture; `wait` as while the host redraws.
    void frame(bool wait = true) {
        b->video.wait_for_jobs = wait;
        b->screen_update(b->frame_bitmap, {0, b->frame_bitmap.width - 1, 0, b->frame_bitmap.height - 1});
        b->video.wait_for_jobs = false;
        ++b->frame_counter;
    }
    u32 at(s32 x, s32 y) const { return b->frame_bitmap.row(y)[x]; }
    s32 extra() const { return b->video.extra; }
    s32 scale() const { return b->video.scale; }
};

/// The panorama's colour at picture pixel (x mod 2048, y).
u32 panorama_rgb(const kestrel& b, s32 x, s32 y) {
    return b.palette_rgb[16 * ((sky_pattern_base + 256 * static_cast<u32>(y / 8) + static_cast<u32>(((x % 2048 + 2048) % 2048) / 8)) >> 7) +
                         panorama_value((x % 2048 + 2048) % 2048, y)];
}

TEST(BoardSky, TheRenderedPanoramaReplacesLayerFourAcrossTheWidePicture) {
    sky_board v(2, 16.0f / 9);
    const s32 offset = 1288, scroll = 40;
    v.show_at(offset, scroll);
    ASSERT_EQ(v.extra(), 83);
    // Five frames show the tile layer while the palette and patterns hold still.
    for (int f = 0; f < 5; ++f) {
        v.frame();
        EXPECT_EQ(v.b->sky.lock.locked, 0) << f;
        EXPECT_EQ(v.b->sky.lock.shown, -1) << f;
    }
    v.frame();
    ASSERT_EQ(v.b->sky.lock.shown, 0);
    EXPECT_EQ(v.b->sky.lock.offset, offset);
    const kestrel_video::sky_scaling& k = v.b->sky.scaling;
    EXPECT_EQ(k.tile_renders, 1u);
    EXPECT_EQ(k.jobs_taken, 1u);

    const s32 s = v.scale(), e = v.extra();
    // Inside the screen the art is the tile layer's own picture; beside it the panorama goes on.
    for (s32 y = 48 * s; y < (48 + 8 * rows) * s; y += 7)
        for (s32 x = 0; x < v.b->frame_bitmap.width; x += 5)
            ASSERT_EQ(v.at(x, y), panorama_rgb(*v.b, offset - e + x / s, y / s - 48)) << x << ", " << y;
    // Above and below it, the picture's top and bottom rows' commonest colours.
    EXPECT_EQ(v.at(10, 0), v.b->palette_rgb[16 * (sky_pattern_base >> 7) + 0]);
    EXPECT_EQ(v.at(10, v.b->frame_bitmap.height - 1), k.bottom);
    EXPECT_EQ(k.bottom, v.b->palette_rgb[16 * ((sky_pattern_base + 256 * 11) >> 7) + 15]);
}

TEST(BoardSky, TheScaledPictureIsTakenTenFramesAfterItsJobStarts) {
    sky_board v(3, 16.0f / 9);
    v.show_at(400, 0);
    for (int f = 0; f < 6; ++f) v.frame(false);
    const u64 start = v.b->frame_counter - 1;  // the sixth attempt rendered and started the job
    EXPECT_TRUE(v.b->sky.scaling.job_running());
    while (v.b->frame_counter < start + 10) {
        v.frame(false);
        EXPECT_EQ(v.b->sky.lock.shown, -1) << "the tile layer meanwhile";
    }
    v.frame(false);
    EXPECT_EQ(v.b->sky.lock.shown, 0);
    EXPECT_FALSE(v.b->sky.scaling.job_running());
    // Switching the smoothing makes a new job at the next frame.
    v.b->set_sky_smooth(true);
    v.frame(false);
    EXPECT_TRUE(v.b->sky.scaling.job_running());
    EXPECT_TRUE(v.b->sky.scaling.job.smooth);
    EXPECT_EQ(v.b->sky.lock.shown, -1);
}

TEST(BoardSky, ALockedBackdropIsTrackedByItsColumnsWhenNoneVote) {
    // Only columns 60 and 61 are told apart; the rest look alike below row 0,
    // so away from those two only tracking follows the view.
    panorama p = art_panorama();
    for (s32 c = 0; c < 256; ++c)
        if (c != 60 && c != 61)
            for (s32 r = 1; r < rows; ++r) p.at(r, c) = p.at(r, 200);
    sky_board v(2, 16.0f / 9, p);
    v.show_at(80, 0);
    v.frame();
    ASSERT_EQ(v.b->sky.lock.locked, 0) << "two columns vote";
    ASSERT_EQ(v.b->sky.lock.offset, 80);
    // The view moves 300 pixels right, which is taken as 212 to the left
    // (-256..255), where columns 60 and 61 are out of sight.
    v.show_at(80 - 212 + 2048, 300);
    v.frame();
    EXPECT_EQ(v.b->sky.lock.locked, 0) << "still fits";
    EXPECT_EQ(v.b->sky.lock.offset, 80 - 212 + 2048);
    EXPECT_EQ(v.b->sky.lock.scroll, 300);
    // A screen that no longer fits drops the lock.
    for (std::size_t i = 0x2000; i < 0x3000; ++i) v.b->tiles.tile_ram[i] = static_cast<u16>(i);
    v.b->tiles.full_refresh = true;
    v.frame();
    EXPECT_EQ(v.b->sky.lock.locked, -1);
    EXPECT_EQ(v.b->sky.lock.shown, -1);
}

TEST(BoardSky, AHostPictureIsDrawnAndAReloadReplacesItsScaledPicture) {
    sky_board v(2, 16.0f / 9);
    const auto gradient = [](u32 tint) {
        std::vector<u32> px(4096 * 192);
        for (u32 y = 0; y < 192; ++y)
            for (u32 x = 0; x < 4096; ++x) px[y * 4096 + x] = (x / 16) << 16 | (y + tint) << 8 | tint;
        return px;
    };
    EXPECT_FALSE(v.b->set_sky_picture("lake_mountain", std::vector<u32>(10, 0), 4096, 192)) << "too few pixels";
    ASSERT_TRUE(v.b->set_sky_picture("lake_mountain", gradient(0), 4096, 192));
    v.show_at(800, 0);
    v.frame();
    ASSERT_EQ(v.b->sky.lock.shown, 0) << "a host picture needs no steady frames";
    EXPECT_EQ(v.b->sky.scaling.tile_renders, 0u);
    // At scale 2 the 4096 x 192 picture is the scaled one as it is: frame
    // column 0 shows its column (800 - 83) x 2, frame row 116 its row 116 - 96.
    EXPECT_EQ(v.at(0, 116), (1434u / 16) << 16 | 20u << 8);
    ASSERT_TRUE(v.b->set_sky_picture("lake_mountain", gradient(50), 4096, 192));
    EXPECT_EQ(v.b->sky.scaling.scaled_art, -1) << "the old picture's scaling goes";
    v.frame();
    EXPECT_EQ(v.at(0, 116), (1434u / 16) << 16 | 70u << 8 | 50u);
}

/// Words of tile map 2 at its very end (row 63, off screen) chosen so that the
/// screen's fingerprint is the key: the hash up to them is known, and each
/// FNV-1a step can be undone (the prime is odd).
void plant_key(std::vector<u16>& tile_ram, u32 key) {
    constexpr u32 prime = 0x01000193u;
    u32 inverse = prime;
    for (int i = 0; i < 5; ++i) inverse *= 2 - prime * inverse;
    u32 h = 0x811C9DC5u;
    for (u32 i = 0x2000; i < 0x2FFD; ++i) h = (h ^ tile_ram[i]) * prime;
    const u32 before_last = key * inverse;  // the hash XOR the last word
    for (u32 a = 0; a < 0x10000; ++a) {
        const u32 u = (h ^ a) * prime;
        for (u32 b = 0; b < 0x10000; ++b) {
            const u32 g = (u ^ b) * prime;
            if ((g ^ before_last) >> 16) continue;
            tile_ram[0x2FFD] = static_cast<u16>(a);
            tile_ram[0x2FFE] = static_cast<u16>(b);
            tile_ram[0x2FFF] = static_cast<u16>(g ^ before_last);
            return;
        }
    }
    throw std::logic_error("no words give the key");
}

/// RGB555 near the title art's mean colour: its bands' gains stay close together.
constexpr u16 art_grey = 22 | 17 << 5 | 21 << 10;

/// A title-like screen in tile map 2: pattern 0x300 (colour 6) everywhere.
void title_screen(kestrel& b, u16 edge_colour) {
    for (u32 w = 0; w < 16; ++w) b.tiles.char_ram[16 * 0x300 + w] = 0x1111;
    for (std::size_t i = 0x2000; i < 0x3000; ++i) b.tiles.tile_ram[i] = 0x0300;
    b.tiles.tile_ram[0x5002] = b.tiles.tile_ram[0x5006] = 0;
    b.palette_write(16 * 6 + 1, edge_colour, 0xFFFF);
    plant_key(b.tiles.tile_ram, 0x6E31A62B);
    b.tiles.full_refresh = true;
}

std::vector<u32> title_art(s32 w, s32 h) {
    std::vector<u32> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (s32 y = 0; y < h; ++y)
        for (s32 x = 0; x < w; ++x) {
            const u32 stripe = ((x + y) / 40) % 2 ? 40 : 0;
            px[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] =
                static_cast<u32>(200 - stripe) << 16 | static_cast<u32>(60 + 150 * y / h) << 8 | static_cast<u32>(120 + 100 * x / w);
        }
    return px;
}

TEST(BoardSky, TheWideDecisionWithSideArtAndKnownBackdrops) {
    sky_board v(1, 16.0f / 9);
    ASSERT_TRUE(v.b->set_screen_art("title", title_art(1000, 600), 1000, 600));
    // A scene word of 0 with the title on screen: 4:3 with the art's bands.
    set_scene(*v.b, 0);
    v.b->video.wide = true;
    title_screen(*v.b, art_grey);
    v.frame();
    EXPECT_FALSE(v.b->video.wide);
    EXPECT_EQ(v.b->video.side_art, 0);
    EXPECT_NE(v.at(5, 100), 0u) << "the band is the art's, not black";
    EXPECT_EQ(v.at(5, 100) >> 24, 0u);
    // A known backdrop on screen, scene word 0: wide.
    v.show_at(0, 0);
    paint(*v.b);
    v.frame();
    EXPECT_TRUE(v.b->video.wide);
    EXPECT_EQ(v.b->video.side_art, -1);
    EXPECT_TRUE(v.b->stage_shown()) << "the game's word is 0: the backdrop search says";
    // Neither: the decision stays; a 4:3 scene without art has black bands.
    for (std::size_t i = 0x2000; i < 0x3000; ++i) v.b->tiles.tile_ram[i] = 1;
    v.b->tiles.full_refresh = true;
    v.frame();
    EXPECT_TRUE(v.b->video.wide);
    EXPECT_FALSE(v.b->stage_shown());
    set_scene(*v.b, 0x12345678);
    v.frame();
    EXPECT_FALSE(v.b->video.wide);
    EXPECT_EQ(v.at(5, 100), 0u);
    // The stage word wins over matching side art.
    title_screen(*v.b, art_grey);
    set_scene(*v.b, stage);
    v.frame();
    EXPECT_TRUE(v.b->video.wide);
    EXPECT_EQ(v.b->video.side_art, -1);
    // Without extra columns nothing of this is chosen.
    v.b->set_aspect(4.0f / 3);
    set_scene(*v.b, 0);
    v.frame();
    EXPECT_EQ(v.b->video.side_art, -1);
    EXPECT_TRUE(v.b->video.wide);
}

TEST(BoardSky, ThreeDThatSpillsIntoArtBandsIsUndone) {
    sky_board v(2, 16.0f / 9);
    ASSERT_TRUE(v.b->set_screen_art("title", title_art(800, 600), 800, 600));
    title_screen(*v.b, art_grey);
    // A quad far wider than the picture; the lists drawn or not.
    video_test::list_builder l;
    l.full_viewport().object_words(0, {1, 0});
    l.strip(0, -3000, 150, -3000, -100, 8).entry4(0x01, 0xFF, 3000, 150, 3000, -100, 8).strip_end();
    l.end();
    std::copy(l.words.begin(), l.words.end(), v.b->lists[0].begin());
    for (u32 bank = 0; bank < 3; ++bank)
        for (u32 c = 0; c < 32; ++c)
            for (u32 lv = 0; lv < 64; ++lv) v.b->colour_table[bank * 0x2000 + (c << 8 | lv)] = static_cast<u16>(c << 3);
    v.b->palette_ram[0x1001] = 31;
    const auto row_at = [&](u32 scene, bool lists) {
        set_scene(*v.b, scene);
        v.b->list_control = {0x0000, static_cast<u16>(lists ? 0x001F : 0)};
        v.frame();
        return std::vector<u32>(v.b->frame_bitmap.row(300), v.b->frame_bitmap.row(300) + v.b->frame_bitmap.width);
    };
    const std::vector<u32> wide = row_at(stage, true);
    const std::vector<u32> bands = row_at(0, false);
    const std::vector<u32> bands_3d = row_at(0, true);
    const s32 e = 2 * v.extra(), r = e + 992, w = v.b->frame_bitmap.width;
    ASSERT_EQ(v.b->video.side_art, 0);
    EXPECT_NE(wide[5], bands[5]) << "the quad reaches the side bands of a wide picture";
    EXPECT_NE(bands_3d[e + 10], bands[e + 10]) << "and is drawn on the screen";
    for (s32 x = 0; x < w; ++x) {
        if (x >= e && x < r) continue;
        ASSERT_EQ(bands_3d[x], bands[x]) << "the art's band under the 3D, column " << x;
    }
    // Without art the same frame has black bands.
    v.b->screen_arts.clear();
    const std::vector<u32> black = row_at(0, true);
    EXPECT_EQ(black[0], 0u);
    EXPECT_EQ(black[static_cast<std::size_t>(w) - 1], 0u);
}

TEST(BoardSky, TheTitleKeyIsTheGamesUnderTheSelectScreenPatch) {
    sky_board v(1, 16.0f / 9);
    title_screen(*v.b, art_grey);
    // The select graphic the patch looks for, in tile map 2.
    constexpr u32 at = 0x2000 + 64 * 10 + 5;
    for (u32 k = 0; k < 7; ++k) v.b->tiles.tile_ram[at + k] = static_cast<u16>(0xB080 + k);
    for (u32 r = 1; r < 8; ++r) v.b->tiles.tile_ram[at + 64 * r + 1] = static_cast<u16>(0xB080 + 7 * r);
    plant_key(v.b->tiles.tile_ram, 0x6E31A62B);
    ASSERT_EQ(v.b->screen_art_key(), 0x6E31A62Bu);
    std::vector<u32> patch(56 * 64, 0x102030);
    patch[5] = 0x405060;
    ASSERT_TRUE(v.b->set_tile_patch(patch.data()));
    v.b->apply_tile_patch();
    ASSERT_TRUE(v.b->tile_patch.applied);
    EXPECT_NE(kestrel_video::screen_art_key(v.b->tiles.tile_ram), 0x6E31A62Bu) << "the patch changed tile map 2";
    EXPECT_EQ(v.b->screen_art_key(), 0x6E31A62Bu);
}

TEST(BoardSkyLogs, TheBackdropAndSkyLinesWhenTheirSwitchesAreOn) {
    // Read once per process: the lines show only in the run that sets them (ctest's board.sky_logs).
    const bool backdrop = std::getenv("QK_LOG_BACKDROP") != nullptr;
    const bool sky = std::getenv("QK_LOG_SKY") != nullptr;
    scoped_env debug("QK_DBG_SKY", "1");
    sky_board v(2, 16.0f / 9);
    v.show_at(64, 0);
    testing::internal::CaptureStderr();
    for (int f = 0; f < 7; ++f) v.frame();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("DBG sky job frame 5 art "), std::string::npos) << log;
    EXPECT_NE(log.find(" s 2 smooth 0 version 1\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("frame 0 backdrop ") != std::string::npos, backdrop) << log;
    if (backdrop) {
        char line[100];
        std::snprintf(line, sizeof line, "frame 0 backdrop %08x scroll 0000 0000 cam 005020f0\n", v.b->screen_art_key());
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_EQ(log.find("frame 1 backdrop "), std::string::npos) << "logged when the key changes only";
    }
    EXPECT_EQ(log.find("K 2.000 base 64 dx 0.000 x 64.000 dy 0.000 h 0 v 0 read 00 hx 0.000 vy 0.000 next 0 f 5\n") !=
                  std::string::npos,
              sky)
        << log;
}

TEST(BoardSky, TheSkyLineTellsTheInBetweenPicturesScroll) {
    // Samples of frames 7 and 8 at x 100.0 and 101.5, shown at display time
    // 7.5: the exact scroll is 100.75, a quarter pixel left of the register.
    sky_board v(1, 4.0f / 3);
    kestrel& b = *v.b;
    b.frame_counter = 9;
    b.tiles.tile_ram[0x5002] = 0x0200 | 101;  // bits above the register's 9 are not shown
    b.tiles.tile_ram[0x5006] = 40;
    b.scroll_ring[7] = {7, 0, 100.0f, 40.0f, 0, 0, false, 0, 0};
    b.scroll_ring[8] = {8, 40u << 16 | 101, 101.5f, 40.0f, 102.0f, 40.0f, true, 0, 0};
    b.scroll.x_matched = true;
    b.scroll.y_matched = false;
    b.sky.lock.offset = 1200;
    b.picture_time = 7.5 - 2;
    b.video3d.smooth.blending = true;
    f32 dx = 0, dy = 0;
    b.smooth_scroll_offset(dx, dy);
    EXPECT_EQ(dx, 0.25f);
    EXPECT_EQ(dy, 0.0f);
    EXPECT_EQ(b.sky_log_line(dx, dy),
              "K 7.500 base 1200 dx 0.250 x 1200.250 dy 0.000 h 101 v 40 read 10 hx 100.750 vy 40.000 next 1 f 9\n");
    // A plain frame: no shift, the registers; a sample of another frame says nothing of the next one.
    b.video3d.smooth.blending = false;
    b.scroll_ring[8].frame = 24;
    EXPECT_EQ(b.sky_log_line(0, 0),
              "K 7.500 base 1200 dx 0.000 x 1200.000 dy 0.000 h 101 v 40 read 10 hx 101.000 vy 40.000 next 0 f 9\n");
}

/// The picture drawn plainly, its tags dropped.
std::vector<u32> plain_sky_picture(kestrel& b) {
    b.screen_update(b.frame_bitmap, {0, b.frame_bitmap.width - 1, 0, b.frame_bitmap.height - 1});
    std::vector<u32> out(b.frame_bitmap.pixels.begin(), b.frame_bitmap.pixels.end());
    for (u32& p : out) p &= 0xFFFFFF;
    return out;
}

/// The same moment built as parts and composed on the CPU.
std::vector<u32> parts_picture(kestrel& b, kestrel::gpu_parts& parts) {
    EXPECT_EQ(b.draw_parts(static_cast<double>(b.frame_counter), &parts, true), 1);
    std::vector<u32> out;
    kestrel_video::compose_cpu(parts, b.frame_bitmap.width, b.frame_bitmap.height, out, row_pool::instance());
    return out;
}

std::size_t parts_of_layer(const kestrel::gpu_parts& parts, s32 layer) {
    return static_cast<std::size_t>(std::count_if(parts.parts.begin(), parts.parts.end(),
                                                  [&](const kestrel::gpu_parts::part& p) { return p.layer == layer; }));
}

TEST(BoardSkyParts, TheBackdropAsPartsComposesToThePlainPicture) {
    const struct {
        const char* name;
        s32 scale;
        f32 aspect;
        s32 offset, scroll;
        bool host_picture;
    } cases[] = {
        {"sky_parts_2x_16x9", 2, 16.0f / 9, 1288, 40, false},
        {"sky_parts_3x_21x9", 3, 21.0f / 9, 2000, 24, false},  // the panorama wraps inside the picture
        {"sky_parts_2x_4x3", 2, 4.0f / 3, 300, 0, false},
        {"sky_parts_host_2x_16x9", 2, 16.0f / 9, 800, 60, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sky_board v(c.scale, c.aspect);
        kestrel& b = *v.b;
        b.enable_captures(true);
        if (c.host_picture) {
            std::vector<u32> px(4096 * 192);
            for (u32 y = 0; y < 192; ++y)
                for (u32 x = 0; x < 4096; ++x) px[y * 4096 + x] = (x / 16) << 16 | (40 + y) << 8 | (x * 7 & 0xFF);
            ASSERT_TRUE(b.set_sky_picture("lake_mountain", std::move(px), 4096, 192));
        }
        v.show_at(c.offset, c.scroll);
        for (int f = 0; f < 6; ++f) v.frame();
        ASSERT_GE(b.sky.lock.shown, 0);
        const std::vector<u32> plain = plain_sky_picture(b);
        kestrel::gpu_parts parts;
        const std::vector<u32> composed = parts_picture(b, parts);
        const s32 w = b.frame_bitmap.width, h = b.frame_bitmap.height;
        video_test::write_pixels_png(composed, w, h, c.name);
        const std::string diff = video_test::picture_differences(composed, plain, w);
        EXPECT_EQ(diff, "");
        if (!diff.empty()) video_test::write_pixels_png(plain, w, h, std::string(c.name) + "_plain");
        // The scaled picture is layer 6, handed over as it is; the tile layer it replaces is not a part.
        const kestrel::gpu_parts::layer& art = parts.layers[kestrel::gpu_parts::backdrop_art];
        EXPECT_EQ(art.pixels, b.sky.scaling.scaled.data());
        EXPECT_EQ(art.width, 2048 * c.scale);
        EXPECT_EQ(art.generation, b.sky.scaling.shown_version);
        EXPECT_GE(parts_of_layer(parts, kestrel::gpu_parts::backdrop_art), 1u);
        EXPECT_EQ(parts_of_layer(parts, kestrel::gpu_parts::back_second), 0u);
        EXPECT_EQ(parts_of_layer(parts, kestrel::gpu_parts::back_second_shifted), 0u);
        // Above the art (screen rows 0 to 47), a solid part of its top row's colour.
        EXPECT_TRUE(std::any_of(parts.parts.begin(), parts.parts.end(), [&](const kestrel::gpu_parts::part& p) {
            return p.layer == -1 && p.dst_y == 0 && p.dst_h == 48.0f * static_cast<f32>(c.scale) &&
                   p.colour == b.sky.scaling.top;
        }));
    }
}

TEST(BoardSkyParts, TheSideBandsAreLayerEightAndKeptWhileTheirEntryAndGainsStay) {
    sky_board v(2, 16.0f / 9);
    kestrel& b = *v.b;
    b.enable_captures(true);
    ASSERT_TRUE(b.set_screen_art("title", title_art(1000, 600), 1000, 600));
    set_scene(b, 0);
    title_screen(b, art_grey);
    // A quad far wider than the picture: the bands go over it.
    video_test::list_builder l;
    l.full_viewport().object_words(0, {1, 0});
    l.strip(0, -3000, 150, -3000, -100, 8).entry4(0x01, 0xFF, 3000, 150, 3000, -100, 8).strip_end();
    l.end();
    std::copy(l.words.begin(), l.words.end(), b.lists[0].begin());
    for (u32 bank = 0; bank < 3; ++bank)
        for (u32 c = 0; c < 32; ++c)
            for (u32 lv = 0; lv < 64; ++lv) b.colour_table[bank * 0x2000 + (c << 8 | lv)] = static_cast<u16>(c << 3);
    b.palette_ram[0x1001] = 31;
    b.list_control = {0x0000, 0x001F};
    v.frame();
    ASSERT_EQ(b.video.side_art, 0);
    const auto check = [&](const char* name) {
        SCOPED_TRACE(name);
        const s32 w = b.frame_bitmap.width, h = b.frame_bitmap.height;
        const std::vector<u32> plain = plain_sky_picture(b);
        kestrel::gpu_parts parts;
        const std::vector<u32> composed = parts_picture(b, parts);
        video_test::write_pixels_png(composed, w, h, name);
        const std::string diff = video_test::picture_differences(composed, plain, w);
        EXPECT_EQ(diff, "");
        if (!diff.empty()) video_test::write_pixels_png(plain, w, h, std::string(name) + "_plain");
        const kestrel::gpu_parts::layer& sides = parts.layers[kestrel::gpu_parts::side_bands];
        EXPECT_EQ(sides.pixels, b.side_bands.picture.pixels.data());
        EXPECT_EQ(sides.width, w);
        EXPECT_EQ(sides.height, h);
        EXPECT_EQ(sides.generation, b.side_bands.version);
        // Under the back layers, and again over the 3D.
        std::vector<s32> order;
        for (const auto& p : parts.parts)
            if (p.layer >= kestrel::gpu_parts::back_merged) order.push_back(p.layer);
        EXPECT_EQ(order, (std::vector<s32>{8, 4, 7, 8, 5}));
    };
    check("side_parts_title_2x_16x9");
    EXPECT_NE(b.frame_bitmap.row(300)[5], pixel_empty) << "the 3D reaches into the band in the frame bitmap";
    EXPECT_EQ(b.side_bands.picture.row(300)[2 * v.extra() + 100], pixel_empty) << "between the bands, nothing";
    const u64 first = b.side_bands.version;

    // The same entry and gains: the picture is not drawn again (a mark in it stays).
    b.side_bands.picture.row(10)[3] = 0x123456;
    ++b.frame_counter;
    kestrel::gpu_parts parts;
    parts_picture(b, parts);
    EXPECT_EQ(b.side_bands.version, first);
    EXPECT_EQ(b.side_bands.picture.row(10)[3], 0x123456u);

    // A fade changes the gains: drawn again.
    title_screen(b, 16 | 12 << 5 | 15 << 10);
    ++b.frame_counter;  // the tiles are refreshed once a frame
    check("side_parts_title_fade_2x_16x9");
    EXPECT_GT(b.side_bands.version, first);
    EXPECT_NE(b.side_bands.picture.row(10)[3], 0x123456u);

    // A new picture of the name takes the entry's place with the same gains: drawn again.
    title_screen(b, art_grey);
    ++b.frame_counter;
    check("side_parts_title_again");
    std::vector<u32> art = title_art(1000, 600);
    for (s32 y = 0; y < 600; ++y)
        for (s32 x = 0; x < 40; ++x) art[static_cast<std::size_t>(y) * 1000 + static_cast<std::size_t>(x)] = 0x2060C0;
    const kestrel_video::side_gains left = b.side_bands.left, right = b.side_bands.right;
    const u64 before = b.side_bands.version;
    const u32 far_left = b.side_bands.picture.row(10)[0];
    ASSERT_TRUE(b.set_screen_art("title", std::move(art), 1000, 600));
    check("side_parts_title_new_art");
    EXPECT_EQ(b.side_bands.left, left);
    EXPECT_EQ(b.side_bands.right, right);
    EXPECT_GT(b.side_bands.version, before);
    EXPECT_NE(b.side_bands.picture.row(10)[0], far_left) << "the new picture's far left";

    // Another scale: the picture takes the frame's size and is drawn afresh.
    b.set_scale(3);
    v.frame();
    check("side_parts_title_3x_16x9");
    EXPECT_EQ(b.side_bands.picture.width, b.frame_bitmap.width);
}

struct golden {
    const char* name;
    s32 scale;
    f32 aspect;
    int kind;  ///< 0 the panorama from tiles, 1 the host's picture, 2 title bands under a fade
    u64 hash;
};

TEST(BoardSkyGolden, PicturesAtEachScaleAndShape) {
    const golden goldens[] = {
        {"sky_tiles_1x_16x9", 1, 16.0f / 9, 0, 0x607a04f90379d84bull},
        {"sky_tiles_2x_16x9", 2, 16.0f / 9, 0, 0x9a82c0631f7b516dull},
        {"sky_tiles_3x_16x9", 3, 16.0f / 9, 0, 0x8bc286934325dfdfull},
        {"sky_tiles_1x_21x9", 1, 21.0f / 9, 0, 0xc48629a37d507da5ull},
        {"sky_tiles_2x_21x9", 2, 21.0f / 9, 0, 0x3c67a14ae58312a5ull},
        {"sky_tiles_3x_21x9", 3, 21.0f / 9, 0, 0xdc2a07e3838ada25ull},
        {"sky_smooth_2x_16x9", 2, 16.0f / 9, 3, 0xe0c94a5b997fbc65ull},
        {"sky_host_1x_16x9", 1, 16.0f / 9, 1, 0x113f9cb0cfcad761ull},
        {"sky_host_2x_21x9", 2, 21.0f / 9, 1, 0xf871d25aa89c08cdull},
        {"sky_host_3x_16x9", 3, 16.0f / 9, 1, 0x2ec090f1cc793f6dull},
        {"title_fade_2x_16x9", 2, 16.0f / 9, 2, 0x845d1a3c8356b7a1ull},
        {"title_fade_3x_21x9", 3, 21.0f / 9, 2, 0x2df0175bea6e7daaull},
    };
    for (const golden& g : goldens) {
        SCOPED_TRACE(g.name);
        sky_board v(g.scale, g.aspect);
        if (g.kind == 1) {
            std::vector<u32> px(4096 * 384);
            for (u32 y = 0; y < 384; ++y)
                for (u32 x = 0; x < 4096; ++x)
                    px[y * 4096 + x] = (x * 255 / 4095) << 16 | (80 + y * 120 / 383) << 8 | (255 - x * 255 / 4095);
            ASSERT_TRUE(v.b->set_sky_picture("lake_mountain", std::move(px), 4096, 384));
        }
        if (g.kind == 3) v.b->set_sky_smooth(true);
        if (g.kind == 2) {
            ASSERT_TRUE(v.b->set_screen_art("title", title_art(1200, 675), 1200, 675));
            set_scene(*v.b, 0);
            title_screen(*v.b, art_grey);
            v.frame();
            title_screen(*v.b, 16 | 12 << 5 | 15 << 10);  // a quarter of the way through a fade
        } else {
            v.show_at(1000, 24);
        }
        for (int f = 0; f < 6; ++f) v.frame();
        const std::string png = video_test::write_png(v.b->frame_bitmap, g.name);
        EXPECT_EQ(video_test::picture_hash(v.b->frame_bitmap), g.hash)
            << "look at " << png << std::hex << " hash 0x" << video_test::picture_hash(v.b->frame_bitmap);
    }
}

TEST(BoardSky, DestroyingTheBoardWaitsForItsJob) {
    auto v = std::make_unique<sky_board>(3, 21.0f / 9);
    v->show_at(0, 0);
    for (int f = 0; f < 6; ++f) v->frame(false);
    ASSERT_TRUE(v->b->sky.scaling.job_running());
    const std::shared_future<u64> done = v->b->sky.scaling.job_done;
    v.reset();
    EXPECT_TRUE(done.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        << "the job was over before the board went";
}

} // namespace
