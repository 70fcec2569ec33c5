// The CPU rasteriser: the fill rules of both fills, lines, both shadow styles,
// the fighter's shadow against fighters of this and of an earlier flush, the
// resolve, and golden pictures at scales 1, 2 and 4. The goldens hold for the
// serial path and for row bands alike (ctest runs them both ways).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "video_support.h"

namespace {

using namespace video_test;
using kestrel_video::quad_t;

constexpr s32 pic_w = 64, pic_h = 48;  // 1x picture of the golden scenes

struct canvas {
    bitmap_rgb32 bm;
    raster_state st;
    explicit canvas(s32 scale, raster_mode mode, u32 fill = 0x00102030u) {
        bm.allocate(pic_w * scale, pic_h * scale);
        std::fill(bm.pixels.begin(), bm.pixels.end(), fill);
        st.mode = mode;
    }
    void draw(quad_set& qs) {
        std::vector<quad_t*> list = qs.pointers();
        raster_quads(st, bm, full_view(bm), list.data(), static_cast<s32>(list.size()));
    }
    u32 at(s32 x, s32 y) const { return bm.row(y)[x]; }
};

/// Edges, a shared edge, a triangle, a bow-tie, a quad past the clip, lines, a complemented colour.
void edges_scene(quad_set& q) {
    q.add({4, 4, 20, 4, 20, 14, 4, 14}, 0x00C02020);
    q.add({20, 4, 34, 6, 30, 16, 20, 14}, 0x0020C020);                  // shares 20,4-20,14
    q.add({6, 20, 22, 18, 14, 34, 14, 34}, 0x002040E0);                 // a triangle
    q.add({26.3f, 20.7f, 40.6f, 19.2f, 44.1f, 30.5f, 28.9f, 33.8f}, 0x00E0E020);
    q.add({40, 4, 60, 12, 60, 12, 40, 4}, 0x00FFFFFF);                  // a line
    q.add({36, 40, 60, 26, 60, 26, 36, 40}, 0x01E020E0);                // a checkered line
    q.add({46, 34, 60, 34, 46, 46, 60, 46}, 0x0020E0E0);                // a bow-tie
    q.add({-10, 38, 10, 36, 12, 60, -8, 58}, 0x00808080);               // past the clip
    q.add({24, 36, 34, 36, 34, 44, 24, 44}, ~0x00FF8000u);              // complemented: 0x00FF8000
}

/// Solid quads under shadows; a second shadow over the first; a shadow over nothing.
void shadows_scene(quad_set& q) {
    q.add({2, 2, 40, 2, 40, 30, 2, 30}, 0x00E0A040);
    q.add({30, 10, 62, 10, 62, 40, 30, 40}, 0x004080E0);
    q.add({10, 8, 50, 14, 46, 36, 14, 30}, 0x01203040);                 // shadow
    q.add({20, 20, 60, 24, 56, 46, 24, 44}, 0x01400000);                // a second, partly over the first
}

struct golden_case {
    const char* name;
    void (*scene)(quad_set&);
    s32 scale;
    bool arcade;
    u32 fill;
    u64 hash;
};

const golden_case goldens[] = {
    {"edges_1x", edges_scene, 1, false, 0x00102030u, 0x0307354a58e849bcull},
    {"edges_2x", edges_scene, 2, false, 0x00102030u, 0x235892d11f9dea3cull},
    {"edges_4x", edges_scene, 4, false, 0x00102030u, 0x3a506270b0e8e07cull},
    {"shadows_checker_1x", shadows_scene, 1, false, 0x00102030u, 0x036a387e39ec2d95ull},
    {"shadows_checker_2x", shadows_scene, 2, true, 0x00102030u, 0x50088bd4ca40f3e5ull},
    {"shadows_checker_4x", shadows_scene, 4, true, 0x00102030u, 0x2aa246b439e6b6b5ull},
    {"shadows_translucent_2x", shadows_scene, 2, false, 0x00102030u, 0x604a291bd1f5df15ull},
    {"shadows_translucent_4x", shadows_scene, 4, false, pixel_empty, 0x0cbd583825a93785ull},
};

u32 under_grey(const void*, s32, s32) { return 0x00808080u; }

TEST(RasterGolden, ScenesMatchTheirPictures) {
    for (const golden_case& g : goldens) {
        SCOPED_TRACE(g.name);
        canvas c(g.scale, mode_for(g.scale, g.arcade), g.fill);
        quad_set q(static_cast<f32>(g.scale));
        g.scene(q);
        c.draw(q);
        if (c.st.mode.translucent_shadows)
            resolve_shadows(c.st, c.bm, {0, c.bm.width - 1, 0, c.bm.height - 1}, under_grey, nullptr);
        const std::string png = write_png(c.bm, g.name);
        EXPECT_EQ(picture_hash(c.bm), g.hash) << "look at " << png << std::hex << " hash 0x" << picture_hash(c.bm);
    }
}

/// A fighter's shadow: on the stage and on a fighter of an earlier flush, not on one of its own flush.
TEST(RasterShadows, FighterShadowSkipsFightersOfItsOwnFlush) {
    for (const s32 scale : {2, 4}) {
        SCOPED_TRACE(scale);
        canvas c(scale, mode_for(scale, false));
        const f32 s = static_cast<f32>(scale);
        quad_set first(s), second(s);
        first.add({4, 4, 28, 4, 28, 20, 4, 20}, 0x002020E0, 0x080000);   // fighter A, flush 1
        c.draw(first);
        second.add({0, 24, 64, 24, 64, 48, 0, 48}, 0x00909090, 0x001000); // stage
        second.add({36, 4, 60, 4, 60, 20, 36, 20}, 0x00E02020, 0x100000); // fighter B, flush 2
        second.add({8, 10, 56, 10, 56, 40, 8, 40}, 0x01000000, 0x080000); // fighter shadow
        c.draw(second);
        write_png(c.bm, "fighter_shadow_" + std::to_string(scale) + "x");
        const auto px = [&](s32 x, s32 y) { return c.at(x * scale, y * scale); };
        EXPECT_EQ(px(12, 15), 0x01101070u) << "fighter A of the earlier flush is shaded";
        EXPECT_EQ(px(44, 15), 0x00E02020u) << "fighter B of this flush is not";
        EXPECT_EQ(px(30, 30), 0x01484848u) << "the stage is shaded";
        EXPECT_EQ(px(60, 44), 0x00909090u) << "outside the shadow";
        resolve_shadows(c.st, c.bm, {0, c.bm.width - 1, 0, c.bm.height - 1}, nullptr, nullptr);
        EXPECT_EQ(px(12, 15), 0x00101070u) << "the resolve clears the shaded tag";
    }
}

TEST(RasterShadows, TranslucentTagsAndASecondShadow) {
    canvas c(2, mode_for(2, false), pixel_empty);
    quad_set q(2);
    q.add({0, 0, 32, 0, 32, 24, 0, 24}, 0x00804020);
    q.add({16, 0, 48, 0, 48, 24, 16, 24}, 0x01402010);   // half over the quad, half over nothing
    q.add({16, 0, 48, 0, 48, 24, 16, 24}, 0x01FFFFFF);   // a second shadow changes nothing
    c.draw(q);
    EXPECT_EQ(c.at(10, 10), 0x00804020u);
    EXPECT_EQ(c.at(40, 10), 0x01603018u) << "darkened: half the pixel plus half the shadow";
    EXPECT_EQ(c.at(80, 10), 0xFD201008u) << "over nothing: tagged, half the shadow colour";
    EXPECT_EQ(c.at(120, 10), pixel_empty);
    EXPECT_EQ(c.st.shaded_first, 0);
    EXPECT_EQ(c.st.shaded_last, 47);
    // A solid quad drawn later overwrites a shaded pixel.
    quad_set later(2);
    later.add({18, 2, 22, 2, 22, 6, 18, 6}, 0x00111111);
    c.draw(later);
    EXPECT_EQ(c.at(40, 8), 0x00111111u);
    resolve_shadows(c.st, c.bm, {0, c.bm.width - 1, 0, c.bm.height - 1}, under_grey, nullptr);
    EXPECT_EQ(c.at(80, 10), 0x00404040u + 0x00201008u) << "resolved against the colour under it";
    EXPECT_EQ(c.at(50, 20), 0x00603018u);
    EXPECT_EQ(c.st.shaded_last, -1) << "the resolve empties the shaded rows";
}

/// The float fill samples pixel centres: a vertex row's centre belongs to the edge starting there.
TEST(RasterFill, PixelCentreRules) {
    struct fill_case {
        const char* what;
        std::initializer_list<f32> xy;
        s32 first_row, last_row, first_col, last_col;
    };
    const fill_case cases[] = {
        {"whole pixels: [2,6) x [3,5) covers columns 2..5, rows 3..4", {2, 3, 6, 3, 6, 5, 2, 5}, 3, 4, 2, 5},
        {"centres on the top and left edges are in, on the bottom and right out", {1.5f, 1.5f, 4.5f, 1.5f, 4.5f, 3.5f, 1.5f, 3.5f}, 1, 2, 1, 3},
        {"just short of a centre covers nothing there", {2.51f, 2.51f, 4.49f, 2.51f, 4.49f, 3.49f, 2.51f, 3.49f}, -1, -1, 0, 0},
        {"all four points equal in integers can still cover a centre", {3.2f, 3.2f, 3.9f, 3.2f, 3.9f, 3.9f, 3.2f, 3.9f}, 3, 3, 3, 3},
    };
    for (const fill_case& fc : cases) {
        SCOPED_TRACE(fc.what);
        canvas c(1, {true, false, 1}, 0);
        c.bm.allocate(16, 16);
        quad_set q;
        q.add(fc.xy, 0x00FFFFFF);
        c.draw(q);
        for (s32 y = 0; y < 16; ++y)
            for (s32 x = 0; x < 16; ++x) {
                const bool in = y >= fc.first_row && y <= fc.last_row && x >= fc.first_col && x <= fc.last_col;
                ASSERT_EQ(c.at(x, y), in ? 0x00FFFFFFu : 0u) << x << "," << y;
            }
    }
}

TEST(RasterFill, SharedEdgesLeaveNoGapAndTheFloatFillDrawsEachPixelOnce) {
    // Quads tiling a fan around a shared centre, each adding 1 to the pixels it draws.
    // The edge walk's spans hold both their ends, so it draws the shared edges from both sides.
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own ? "float fill" : "edge walk");
        bitmap_rgb32 bm;
        bm.allocate(64, 64);
        raster_state st;
        st.mode = {own, false, 1};
        std::vector<u32> count(64 * 64, 0);
        const f32 cx = 31.37f, cy = 29.81f;
        constexpr int n = 12;
        for (int i = 0; i < n; ++i) {
            const f32 a0 = 6.2831853f * static_cast<f32>(i) / n, a1 = 6.2831853f * static_cast<f32>(i + 1) / n;
            quad_set q;
            q.add({cx, cy, cx + 28 * std::cos(a0), cy + 28 * std::sin(a0), cx + 28 * std::cos(a1),
                   cy + 28 * std::sin(a1), cx + 28 * std::cos(a1), cy + 28 * std::sin(a1)},
                  0x00000001);
            std::fill(bm.pixels.begin(), bm.pixels.end(), 0u);
            std::vector<quad_t*> list = q.pointers();
            raster_quads(st, bm, full_view(bm), list.data(), 1);
            for (std::size_t k = 0; k < count.size(); ++k) count[k] += bm.pixels[k];
        }
        // Inside the twelve-sided outline (its inner radius 28 cos 15 degrees), by more than the walk's rounding.
        const f32 inside = 28 * 0.9659f - 1.5f;
        for (std::size_t k = 0; k < count.size(); ++k) {
            const f32 dx = static_cast<f32>(k % 64) + 0.5f - cx, dy = static_cast<f32>(k / 64) + 0.5f - cy;
            if (dx * dx + dy * dy < inside * inside) ASSERT_GE(count[k], 1u) << "a gap at " << k % 64 << "," << k / 64;
            if (own) ASSERT_LE(count[k], 1u) << "pixel " << k % 64 << "," << k / 64;
        }
    }
}

TEST(RasterWalk, FixedPointEdgeCases) {
    canvas c(1, {false, false, 1}, 0);
    c.bm.allocate(32, 32);
    view_t v = full_view(c.bm);
    quad_set q;
    // Bottom row equal to the clip's first row: nothing.
    v.clip_min_y = 10;
    q.add({2, 2, 8, 2, 8, 10, 2, 10}, 0x00FFFFFF);
    std::vector<quad_t*> list = q.pointers();
    raster_quads(c.st, c.bm, v, list.data(), 1);
    for (const u32 p : c.bm.pixels) ASSERT_EQ(p, 0u);
    // Four equal integer points: at most one pixel.
    quad_set dot;
    dot.add({5.2f, 5.7f, 5.9f, 5.1f, 5.4f, 5.3f, 5.6f, 5.8f}, 0x00FFFFFF);
    list = dot.pointers();
    raster_quads(c.st, c.bm, full_view(c.bm), list.data(), 1);
    EXPECT_EQ(c.at(5, 5), 0x00FFFFFFu);
    s32 drawn = 0;
    for (const u32 p : c.bm.pixels) drawn += p != 0;
    EXPECT_EQ(drawn, 1);
}

TEST(RasterLines, TwoPositionsDrawAOnePixelLineClippedToTheView) {
    canvas c(1, {false, false, 1}, 0);
    c.bm.allocate(32, 32);
    view_t v = full_view(c.bm);
    v.clip_min_x = 4;
    v.clip_max_x = 20;
    quad_set q;
    q.add({0, 10, 31, 10, 31, 10, 0, 10}, 0x00FFFFFF);     // horizontal, clipped to 4..20
    q.add({8, 0, 8, 0, 12, 31, 12, 31}, 0x010000FF);       // a checkered shadow line
    std::vector<quad_t*> list = q.pointers();
    raster_quads(c.st, c.bm, v, list.data(), 2);
    for (s32 x = 0; x < 32; ++x) EXPECT_EQ(c.at(x, 10) == 0x00FFFFFFu, x >= 4 && x <= 20) << x;
    s32 line = 0;
    for (s32 y = 0; y < 32; ++y)
        for (s32 x = 0; x < 32; ++x)
            if (c.at(x, y) == 0x000000FFu) {
                ++line;
                EXPECT_EQ((x ^ y) & 1, 0) << "checker: both even or both odd";
            }
    EXPECT_GT(line, 8);
}

TEST(RasterBounds, HugeAndNaNVerticesStayInsideThePicture) {
    const f32 nan = std::numeric_limits<f32>::quiet_NaN(), inf = std::numeric_limits<f32>::infinity();
    for (const bool own : {true, false}) {
        canvas c(1, {own, own, 1}, 0);
        quad_set q;
        q.add({nan, 0, 10, nan, 10, 10, 0, 10}, 0x00FFFFFF);
        q.add({-3e9f, -3e9f, 3e9f, -3e9f, 3e9f, 3e9f, -3e9f, 3e9f}, 0x00FF0000);
        q.add({inf, -inf, -inf, inf, 5, 5, 6, 6}, 0x0100FF00);
        q.add({-2e9f, 5, 2e9f, 5, 2e9f, 5, -2e9f, 5}, 0x000000FF);  // a line through everything
        view_t v = full_view(c.bm);
        v.clip_min_x = -100000;  // a clip past the picture is cut to it
        v.clip_max_y = 100000;
        std::vector<quad_t*> list = q.pointers();
        raster_quads(c.st, c.bm, v, list.data(), static_cast<s32>(list.size()));
        EXPECT_EQ(c.bm.pixels.size(), static_cast<std::size_t>(pic_w * pic_h));
    }
}

TEST(RasterBands, RowBandsGiveTheSerialPicture) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<f32> pos(-20.0f, 276.0f);
    std::uniform_int_distribution<u32> colour(0, 0xFFFFFF);
    for (const raster_mode mode : {raster_mode{true, false, 3}, raster_mode{true, false, 1}}) {
        quad_set q;
        for (int i = 0; i < 1500; ++i)
            q.add({pos(rng), pos(rng), pos(rng), pos(rng), pos(rng), pos(rng), pos(rng), pos(rng)},
                  colour(rng) | (i % 7 == 0 ? 0x01000000u : 0u));
        bitmap_rgb32 banded, serial;
        banded.allocate(256, 192);
        serial.allocate(256, 192);
        raster_state a, b;
        a.mode = b.mode = mode;
        std::vector<quad_t*> list = q.pointers();
        raster_quads(a, banded, full_view(banded), list.data(), static_cast<s32>(list.size()));
        for (quad_t* p : list) draw_quad(b, serial, full_view(serial), *p);
        EXPECT_TRUE(banded.pixels == serial.pixels);
    }
}

TEST(RasterRecorder, RecordsSpansInsteadOfDrawing) {
    canvas c(2, mode_for(2, true), 0);
    quad_set q(2);
    q.add({2, 2, 6, 2, 6, 4, 2, 4}, 0x00FFFFFF);
    q.add({2, 6, 6, 6, 6, 8, 2, 8}, 0x01FFFFFF);  // a shadow: cut into 2-pixel checker pieces
    std::vector<raster_span> spans;
    set_span_recorder(&spans, 7);
    draw_quad(c.st, c.bm, full_view(c.bm), *q.pointers()[0]);
    const std::size_t solid = spans.size();
    draw_quad(c.st, c.bm, full_view(c.bm), *q.pointers()[1]);
    set_span_recorder(nullptr, 0);
    for (const u32 p : c.bm.pixels) ASSERT_EQ(p, 0u);
    ASSERT_EQ(solid, 4u);
    EXPECT_EQ(spans[0].poly, 7u);
    EXPECT_EQ(spans[0].x0, 4);
    EXPECT_EQ(spans[0].x1, 11);
    for (std::size_t i = solid; i < spans.size(); ++i) {
        EXPECT_EQ(spans[i].x1 - spans[i].x0, 1);
        EXPECT_EQ(((spans[i].x0 / 2) ^ (spans[i].y / 2)) & 1, 0);
    }
}

} // namespace
