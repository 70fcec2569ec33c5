// Edge smoothing: the blend of one pixel (its worked example, the ties), the
// picture's borders, plain frames told by their background mark and parts
// frames by their empty pixels with the colours of the parts behind.

#include <gtest/gtest.h>

#include "core/video/edge_smooth.h"
#include "core/video/frame_draw.h"
#include "core/video/picture_parts.h"

namespace {

using namespace kestrel_video;

TEST(EdgeSmooth, OnePixelsBlend) {
    const struct {
        const char* why;
        std::array<u32, 5> c;  // centre, up, down, left, right
        bool changed;
        u32 want;
    } cases[] = {
        {"a lone white pixel among black: t = 1, k = 96, towards the one above", {0xFFFFFF, 0, 0, 0, 0}, true,
         0x9F9F9F},
        {"equal second differences choose up and down; equal distances choose up",
         {0x000000, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000}, true, 0x600000},
        {"the stronger difference across left and right; the farther is left",
         {0x808080, 0x808080, 0x808080, 0xFFFFFF, 0x000000}, false, 0},
        {"left and right, the farther is right; a small t gives k = 1",
         {0x202020, 0x202020, 0x202020, 0x000000, 0xFFFFFF}, true, 0x212121},
        {"up and down, the farther is down: k = 5", {0x000000, 0x404040, 0xFFFFFF, 0x000000, 0x000000}, true,
         0x050505},
        {"a range of 8192 counts (k = 2 moves nothing here)", {0x101010, 0x303030, 0x101010, 0x101010, 0x101010},
         true, 0x101010},
        {"a range below 8192 is left alone", {0x101010, 0x2F2F2F, 0x101010, 0x101010, 0x101010}, false, 0},
        {"a flat centre between equal neighbours: t = 0", {0x808080, 0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF}, false,
         0},
        // 0x00004D and 0x1D0000 have the same luma (29 x 77 = 77 x 29) but not the same colour.
        {"up and down at the same distance, different colours: up", {0xFFFFFF, 0x00004D, 0x1D0000, 0xFFFFFF, 0xFFFFFF},
         true, 0xE7E7EE},
        {"left and right at the same distance, different colours: left",
         {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x1D0000, 0x00004D}, true, 0xEAE7E7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        u32 out = 0xDEAD;
        EXPECT_EQ(smooth_pixel(c.c, out), c.changed);
        if (c.changed) {
            EXPECT_EQ(out, c.want) << std::hex << out;
        }
        // The same cross as 3D in a frame, its centre at (2, 2), over a background.
        bitmap_rgb32 bm;
        bm.allocate(7, 5);
        std::fill(bm.pixels.begin(), bm.pixels.end(), tag_before_3d | 0x123456u);
        bm.row(2)[2] = c.c[0];
        bm.row(1)[2] = c.c[1];
        bm.row(3)[2] = c.c[2];
        bm.row(2)[1] = c.c[3];
        bm.row(2)[3] = c.c[4];
        edge_smooth_state state;
        edge_smooth(state, bm, nullptr, {}, row_pool::instance());
        EXPECT_EQ(bm.row(2)[2], c.changed ? c.want : c.c[0]) << std::hex << bm.row(2)[2];
    }
}

/// A plain frame: background marked, then "3D" drawn without the mark.
bitmap_rgb32 plain_frame(s32 w, s32 h, u32 background) {
    bitmap_rgb32 bm;
    bm.allocate(w, h);
    std::fill(bm.pixels.begin(), bm.pixels.end(), background);
    mark_before_3d(bm);
    return bm;
}

TEST(EdgeSmooth, PlainFramesSmoothOnlyWhereThe3DMeetsTheBackground) {
    edge_smooth_state state;
    bitmap_rgb32 bm = plain_frame(9, 7, 0x000000);
    // Background of two colours side by side: an edge, but all background.
    for (s32 y = 0; y < 7; ++y) bm.row(y)[1] = 0x40FF0000;
    bm.row(3)[5] = 0x00FFFFFF;  // a lone 3D pixel
    edge_smooth(state, bm, nullptr, {}, row_pool::instance());
    EXPECT_EQ(bm.row(3)[5], 0x009F9F9Fu);
    EXPECT_EQ(bm.row(2)[5], 0x00020202u) << "the black above blends a little towards the white below it";
    EXPECT_EQ(bm.row(3)[1], 0x00FF0000u) << "tile edges are left alone";
    for (const u32 p : bm.pixels) EXPECT_EQ(p >> 24, 0u) << "the mark is gone";
}

TEST(EdgeSmooth, TheBordersNeverChange) {
    edge_smooth_state state;
    // A checkerboard of 3D pixels: every inner pixel an edge.
    bitmap_rgb32 bm = plain_frame(6, 5, 0);
    for (s32 y = 0; y < 5; ++y)
        for (s32 x = 0; x < 6; ++x) bm.row(y)[x] = ((x + y) & 1) ? 0x00FFFFFF : 0x00000000;
    const bitmap_rgb32 before = bm;
    edge_smooth(state, bm, nullptr, {}, row_pool::instance());
    for (s32 x = 0; x < 6; ++x) {
        EXPECT_EQ(bm.row(0)[x], before.row(0)[x]);
        EXPECT_EQ(bm.row(4)[x], before.row(4)[x]);
    }
    for (s32 y = 0; y < 5; ++y) {
        EXPECT_EQ(bm.row(y)[0], before.row(y)[0]);
        EXPECT_EQ(bm.row(y)[5], before.row(y)[5]);
    }
    EXPECT_NE(bm.row(2)[2], before.row(2)[2]);
    // Pictures too small to have inner pixels are left as they are, tags aside.
    bitmap_rgb32 thin = plain_frame(2, 9, 0x123456);
    thin.row(4)[0] = 0x00FFFFFF;
    edge_smooth(state, thin, nullptr, {}, row_pool::instance());
    EXPECT_EQ(thin.row(4)[0], 0x00FFFFFFu);
    EXPECT_EQ(thin.row(0)[0], 0x00123456u);
}

TEST(EdgeSmooth, PartsFramesBlendWithThePartsBehind) {
    edge_smooth_state state;
    bitmap_rgb32 bm;
    bm.allocate(9, 9);
    std::fill(bm.pixels.begin(), bm.pixels.end(), pixel_empty);
    gpu_parts parts;
    add_solid_part(parts, 0, 0, 9, 9, 0x000000);
    add_layer_rect(parts, gpu_parts::frame, 0, 0, 9, 9, 0, 0, 9, 9);
    add_solid_part(parts, 0, 0, 9, 9, 0x00FF00);  // in front of the 3D: not behind it
    parts.layers[gpu_parts::frame] = {bm.pixels.data(), 9, 9, 9, 0};

    // A frame without 3D does nothing.
    edge_smooth(state, bm, &parts, {}, row_pool::instance());
    for (const u32 p : bm.pixels) EXPECT_EQ(p, pixel_empty);

    bm.row(4)[4] = 0x00FFFFFF;
    edge_smooth(state, bm, &parts, {4, 4}, row_pool::instance());
    EXPECT_EQ(bm.row(4)[4], 0x009F9F9Fu) << "the empty neighbours count as the black behind";
    EXPECT_EQ(bm.row(3)[4], 0x00020202u) << "the blend of an empty pixel is a drawn pixel of layer 7";
    EXPECT_EQ(bm.row(5)[4], 0x00020202u) << "one row beyond the dirty rows";
    EXPECT_EQ(bm.row(0)[0], pixel_empty);
}

/// Edge smoothing as written, pixel by pixel on a copy: the reference for the tasks.
bitmap_rgb32 reference_smooth(const bitmap_rgb32& in, const gpu_parts* parts, row_range rows) {
    bitmap_rgb32 out = in;
    const auto colour = [&](s32 x, s32 y) {
        const u32 p = in.row(y)[x];
        return parts && p == pixel_empty ? parts_pixel_lookup(*parts, x, y, gpu_parts::frame) : p & 0xFFFFFFu;
    };
    for (s32 y = std::max(rows.first, 1); y <= std::min(rows.last, in.height - 2); ++y)
        for (s32 x = 1; x < in.width - 1; ++x) {
            const u32 p[5] = {in.row(y)[x], in.row(y - 1)[x], in.row(y + 1)[x], in.row(y)[x - 1], in.row(y)[x + 1]};
            bool differs = false, background = true;
            for (int i = 0; i < 5; ++i) {
                differs |= p[i] != p[0];
                background &= parts ? p[i] == pixel_empty : (p[i] & tag_before_3d) != 0;
            }
            u32 c;
            if (differs && !background &&
                smooth_pixel({colour(x, y), colour(x, y - 1), colour(x, y + 1), colour(x - 1, y), colour(x + 1, y)}, c))
                out.row(y)[x] = c;
        }
    if (!parts)
        for (u32& q : out.pixels) q &= 0xFFFFFFu;
    return out;
}

TEST(EdgeSmooth, TheTasksGiveThePictureOfTheRule) {
    // Tall enough that each of the 64 tasks has rows of its own.
    const s32 w = 61, h = 333;
    u32 seed = 99;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    // Blocks of colour: tile-like background and 3D rectangles over it.
    bitmap_rgb32 plain = plain_frame(w, h, 0);
    for (s32 y = 0; y < h; ++y)
        for (s32 x = 0; x < w; ++x) plain.row(y)[x] = tag_before_3d | (((x / 7 + y / 5) & 1) ? 0x203040u : 0x405060u);
    bitmap_rgb32 parts_bm;
    parts_bm.allocate(w, h);
    std::fill(parts_bm.pixels.begin(), parts_bm.pixels.end(), pixel_empty);
    for (int i = 0; i < 60; ++i) {
        const s32 x0 = static_cast<s32>(next() % w), y0 = static_cast<s32>(next() % h);
        const s32 x1 = std::min(w, x0 + 1 + static_cast<s32>(next() % 20)), y1 = std::min(h, y0 + 1 + static_cast<s32>(next() % 30));
        const u32 c = next() & 0xFFFFFF;
        for (s32 y = y0; y < y1; ++y)
            for (s32 x = x0; x < x1; ++x) plain.row(y)[x] = parts_bm.row(y)[x] = c;
    }
    edge_smooth_state state;
    const bitmap_rgb32 plain_want = reference_smooth(plain, nullptr, {0, h - 1});
    edge_smooth(state, plain, nullptr, {}, row_pool::instance());
    EXPECT_TRUE(plain.pixels == plain_want.pixels) << "plain";

    // The same 3D as parts, over a background that is the same checker as a part.
    std::vector<u32> checker(static_cast<std::size_t>(w) * h);
    for (s32 y = 0; y < h; ++y)
        for (s32 x = 0; x < w; ++x) checker[static_cast<std::size_t>(y * w + x)] = ((x / 7 + y / 5) & 1) ? 0x203040u : 0x405060u;
    gpu_parts parts;
    parts.layers[4] = {checker.data(), w, h, w, 1};
    add_layer_rect(parts, 4, 0, 0, static_cast<f32>(w), static_cast<f32>(h), 0, 0, static_cast<f32>(w), static_cast<f32>(h));
    parts.layers[gpu_parts::frame] = {parts_bm.pixels.data(), w, h, w, 0};
    add_layer_rect(parts, gpu_parts::frame, 0, 0, static_cast<f32>(w), static_cast<f32>(h), 0, 0, static_cast<f32>(w),
                   static_cast<f32>(h));
    const row_range dirty{40, 250};
    const bitmap_rgb32 parts_want = reference_smooth(parts_bm, &parts, {39, 251});
    edge_smooth(state, parts_bm, &parts, dirty, row_pool::instance());
    EXPECT_TRUE(parts_bm.pixels == parts_want.pixels) << "parts";
    // Within the dirty rows the composed parts picture is the plain one.
    for (s32 y = 41; y < 250; ++y)
        for (s32 x = 0; x < w; ++x) {
            const u32 p = parts_bm.row(y)[x];
            ASSERT_EQ(p == pixel_empty ? checker[static_cast<std::size_t>(y * w + x)] : p, plain.row(y)[x]) << x << "," << y;
        }
}

/// Random frames for the fast paths: sizes around the groups of four columns
/// and the tasks' row bands, 3D touching every border and band boundary,
/// colours from extremes, near-equal shades and anything in between.
struct random_frame {
    u32 seed;
    u32 next() { return seed = seed * 1664525u + 1013904223u; }
    s32 below(s32 n) { return static_cast<s32>((next() >> 8) % static_cast<u32>(n)); }

    u32 colour() {
        static constexpr u32 extremes[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0x7F7F7F, 0x202020};
        switch (below(4)) {
        case 0: return extremes[below(8)];
        case 1: return 0x101010u * static_cast<u32>(below(16)) + static_cast<u32>(below(3));
        default: return next() & 0xFFFFFF;
        }
    }
    /// A 3D pixel at (x, y), wrapped into the frame.
    void dot(bitmap_rgb32& bm, bitmap_rgb32& parts_bm, s32 x, s32 y, u32 c) {
        x = ((x % bm.width) + bm.width) % bm.width;
        y = ((y % bm.height) + bm.height) % bm.height;
        bm.row(y)[x] = parts_bm.row(y)[x] = c;
    }
};

TEST(EdgeSmooth, RandomFramesGiveThePictureOfTheRuleOnEveryPool) {
    row_pool one_thread(0), three_workers(3);
    row_pool* pools[] = {&one_thread, &three_workers, &row_pool::instance()};
    // Around the groups of four and sixteen columns of the narrow path and of eight of the wide one.
    static constexpr s32 widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 17, 18, 19, 25, 26, 31, 33, 34, 35, 64, 67, 100};
    static constexpr s32 heights[] = {1, 2, 3, 4, 5, 63, 64, 65, 66, 67, 129, 130, 200};
    random_frame rnd{12345};
    for (int frame = 0; frame < 120; ++frame) {
        const s32 w = widths[rnd.below(std::size(widths))], h = heights[rnd.below(std::size(heights))];
        SCOPED_TRACE(testing::Message() << "frame " << frame << ": " << w << " x " << h);
        // The background: a checker of two colours with random cells, tagged in the plain frame.
        const u32 back[2] = {rnd.colour(), rnd.colour()};
        const s32 cell_w = 1 + rnd.below(9), cell_h = 1 + rnd.below(9);
        std::vector<u32> behind(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        bitmap_rgb32 plain, parts_bm;
        plain.allocate(w, h);
        parts_bm.allocate(w, h);
        for (s32 y = 0; y < h; ++y)
            for (s32 x = 0; x < w; ++x) {
                const u32 c = back[(x / cell_w + y / cell_h) & 1];
                behind[static_cast<std::size_t>(y * w + x)] = c;
                plain.row(y)[x] = c | tag_before_3d;
                parts_bm.row(y)[x] = pixel_empty;
            }
        // The 3D: blocks, lone pixels anywhere, and pixels on the borders and around the band boundaries.
        for (int i = rnd.below(12); i > 0; --i) {
            const s32 x0 = rnd.below(w), y0 = rnd.below(h);
            const s32 x1 = std::min(w, x0 + 1 + rnd.below(12)), y1 = std::min(h, y0 + 1 + rnd.below(12));
            const u32 c = rnd.colour();
            for (s32 y = y0; y < y1; ++y)
                for (s32 x = x0; x < x1; ++x) rnd.dot(plain, parts_bm, x, y, c);
        }
        for (int i = rnd.below(w * h / 4 + 2); i > 0; --i) rnd.dot(plain, parts_bm, rnd.below(w), rnd.below(h), rnd.colour());
        const s32 band = (h - 1 + edge_smooth_state::tasks) / edge_smooth_state::tasks;
        for (s32 y = band - 1; y <= h; y += band)
            for (int i = 0; i < 4; ++i) rnd.dot(plain, parts_bm, rnd.below(w), y - 1 + rnd.below(3), rnd.colour());
        for (int i = 0; i < 6; ++i) {
            rnd.dot(plain, parts_bm, rnd.below(w), rnd.below(2) ? 0 : h - 1, rnd.colour());
            rnd.dot(plain, parts_bm, rnd.below(2) ? 0 : w - 1, rnd.below(h), rnd.colour());
            // The background's own colour without the tag: 3D the colour of what it covers.
            const s32 x = rnd.below(w), y = rnd.below(h);
            rnd.dot(plain, parts_bm, x, y, behind[static_cast<std::size_t>(y * w + x)]);
        }
        gpu_parts parts;
        parts.layers[4] = {behind.data(), w, h, w, 1};
        add_layer_rect(parts, 4, 0, 0, static_cast<f32>(w), static_cast<f32>(h), 0, 0, static_cast<f32>(w),
                       static_cast<f32>(h));
        parts.layers[gpu_parts::frame] = {parts_bm.pixels.data(), w, h, w, 0};
        add_layer_rect(parts, gpu_parts::frame, 0, 0, static_cast<f32>(w), static_cast<f32>(h), 0, 0,
                       static_cast<f32>(w), static_cast<f32>(h));
        row_range dirty{0, h - 1};
        switch (rnd.below(4)) {
        case 0: break;
        case 1: dirty = {1, 0}; break;
        default: {
            const s32 a = rnd.below(h), b = rnd.below(h);
            dirty = {std::min(a, b), std::max(a, b)};
        }
        }
        const bitmap_rgb32 plain_want = reference_smooth(plain, nullptr, {0, h - 1});
        const bitmap_rgb32 parts_want =
            dirty.last < dirty.first ? parts_bm : reference_smooth(parts_bm, &parts, {dirty.first - 1, dirty.last + 1});
        for (row_pool* p : pools)
            for (const bool wide : {false, true}) {
                edge_smooth_state state;
                state.wide_vectors = wide;
                bitmap_rgb32 got = plain;
                edge_smooth(state, got, nullptr, {}, *p);
                ASSERT_TRUE(got.pixels == plain_want.pixels)
                    << "plain, " << p->worker_count() << " workers, wide " << wide;
                got = parts_bm;
                parts.layers[gpu_parts::frame].pixels = got.pixels.data();
                edge_smooth(state, got, &parts, dirty, *p);
                ASSERT_TRUE(got.pixels == parts_want.pixels) << "parts, rows " << dirty.first << ".." << dirty.last << ", "
                                                             << p->worker_count() << " workers, wide " << wide;
            }
    }
}

} // namespace

