// Edge smoothing: the blend of one pixel (its worked example, the ties), the
// picture's borders, plain frames told by their background mark and parts
// frames by their empty pixels with the colours of the parts behind.

#include <gtest/gtest.h>

#include "core/video/edge_smooth.h"
#include "core/video/frame_draw.h"
#include "core/video/picture_parts.h"

namespace {

using namespace kestrel_video;

row_pool& pool() { return row_pool::instance(); }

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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        u32 out = 0xDEAD;
        EXPECT_EQ(smooth_pixel(c.c, out), c.changed);
        if (c.changed) {
            EXPECT_EQ(out, c.want) << std::hex << out;
        }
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
    edge_smooth(state, bm, nullptr, {}, pool());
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
    edge_smooth(state, bm, nullptr, {}, pool());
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
    edge_smooth(state, thin, nullptr, {}, pool());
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
    edge_smooth(state, bm, &parts, {}, pool());
    for (const u32 p : bm.pixels) EXPECT_EQ(p, pixel_empty);

    bm.row(4)[4] = 0x00FFFFFF;
    edge_smooth(state, bm, &parts, {4, 4}, pool());
    EXPECT_EQ(bm.row(4)[4], 0x009F9F9Fu) << "the empty neighbours count as the black behind";
    EXPECT_EQ(bm.row(3)[4], 0x00020202u) << "the blend of an empty pixel is a drawn pixel of layer 7";
    EXPECT_EQ(bm.row(5)[4], 0x00020202u) << "one row beyond the dirty rows";
    EXPECT_EQ(bm.row(0)[0], pixel_empty);
}

} // namespace
