// Picture parts: the per-pixel lookup and the CPU composition against it,
// parts that must be skipped rather than read, and the frame bitmap's
// clearing by row spans with the changed rectangles it reports.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>

#include "core/video/picture_parts.h"

namespace {

using namespace kestrel_video;
using part = gpu_parts::part;

constexpr f32 nan = std::numeric_limits<f32>::quiet_NaN();
constexpr f32 inf = std::numeric_limits<f32>::infinity();

/// A 4 x 2 layer picture: distinct colours, one empty pixel and one tagged black.
struct small_layer {
    std::vector<u32> pixels{0x000011, 0x000022, pixel_empty, 0x000044,  //
                            0x110000, 0xFE000000, 0x330000, 0x440000};
    gpu_parts::layer as_layer(s64 pitch = 4) const { return {pixels.data(), 4, 2, pitch, 1}; }
};

part picture_part(s32 layer, f32 sx, f32 sy, f32 sw, f32 sh, f32 dx, f32 dy, f32 dw, f32 dh) {
    part p;
    p.layer = layer;
    p.src_x = sx, p.src_y = sy, p.src_w = sw, p.src_h = sh;
    p.dst_x = dx, p.dst_y = dy, p.dst_w = dw, p.dst_h = dh;
    return p;
}

part solid(f32 x, f32 y, f32 w, f32 h, u32 colour) {
    part p;
    p.dst_x = x, p.dst_y = y, p.dst_w = w, p.dst_h = h;
    p.colour = colour;
    return p;
}

TEST(PictureParts, LookupPaintsInOrderAndSeesThroughEmptyPixels) {
    small_layer l;
    gpu_parts g;
    EXPECT_EQ(parts_pixel_lookup(g, 0, 0, -1), 0u) << "an empty list is black";
    g.layers[1] = l.as_layer();
    g.parts.push_back(solid(0, 0, 8, 4, 0xAB123456));
    g.parts.push_back(picture_part(1, 0, 0, 4, 2, 0, 0, 8, 4));  // twice the size
    const struct {
        s32 x, y;
        u32 want;
        const char* why;
    } cases[] = {
        {0, 0, 0x000011, "a drawn pixel"},
        {1, 1, 0x000011, "the same source pixel at 2x"},
        {4, 0, 0x123456, "an empty source pixel leaves the part below (its tag dropped)"},
        {2, 2, 0x000000, "0xFE000000 counts as drawn: black"},
        {7, 3, 0x440000, "the last pixel"},
    };
    for (const auto& c : cases) EXPECT_EQ(parts_pixel_lookup(g, c.x, c.y, -1), c.want) << c.why;
    // The stop ends the walk at the first part of that layer.
    EXPECT_EQ(parts_pixel_lookup(g, 0, 0, 1), 0x123456u);
    EXPECT_EQ(parts_pixel_lookup(g, 0, 0, 7), 0x000011u) << "a layer not listed stops nothing";
}

TEST(PictureParts, PartsThatCannotBeReadAreSkipped) {
    small_layer l;
    const struct {
        const char* why;
        part p;
        gpu_parts::layer layer;
    } cases[] = {
        {"a source left of the layer maps to a negative u: skipped, not clamped",
         picture_part(1, -3, 0, 4, 2, 0, 0, 4, 2), l.as_layer()},
        {"a source beyond the layer's width", picture_part(1, 3, 0, 4, 2, 0, 0, 4, 2), l.as_layer()},
        {"a source below the layer", picture_part(1, 0, 1.5f, 4, 2, 0, 0, 4, 2), l.as_layer()},
        {"a null layer", picture_part(1, 0, 0, 4, 2, 0, 0, 4, 2), gpu_parts::layer{nullptr, 4, 2, 4, 1}},
        {"a pitch below the width", picture_part(1, 0, 0, 4, 2, 0, 0, 4, 2), l.as_layer(3)},
        {"a zero-sized destination", picture_part(1, 0, 0, 4, 2, 0, 0, 0, 2), l.as_layer()},
        {"a tiny destination: an infinite ratio", picture_part(1, 0, 0, 4, 2, 0, 0, 1e-45f, 2), l.as_layer()},
        {"a NaN position", picture_part(1, 0, 0, 4, 2, nan, 0, 4, 2), l.as_layer()},
        {"an infinite size", picture_part(1, 0, 0, 4, 2, 0, 0, inf, 2), l.as_layer()},
        {"a NaN source", picture_part(1, nan, 0, 4, 2, 0, 0, 4, 2), l.as_layer()},
        {"an infinite source size", picture_part(1, 0, 0, inf, 2, 0, 0, 4, 2), l.as_layer()},
        {"a layer index beyond the nine", picture_part(9, 0, 0, 4, 2, 0, 0, 4, 2), l.as_layer()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        gpu_parts g;
        g.layers[1] = c.layer;
        g.parts.push_back(solid(0, 0, 4, 2, 0x777777));
        g.parts.push_back(c.p);
        std::vector<u32> out;
        compose_cpu(g, 4, 2, out, row_pool::instance());
        // Each pixel the part cannot read keeps the solid colour; readable ones it may cover.
        for (s32 y = 0; y < 2; ++y)
            for (s32 x = 0; x < 4; ++x)
                EXPECT_EQ(out[static_cast<std::size_t>(y * 4 + x)], parts_pixel_lookup(g, x, y, -1));
        if (c.p.layer == 9 || !c.layer.pixels || c.layer.pitch < c.layer.width || !std::isfinite(c.p.dst_x) ||
            !std::isfinite(c.p.dst_w) || c.p.dst_w < 1 || !std::isfinite(c.p.src_x) || !std::isfinite(c.p.src_w)) {
            for (const u32 p : out) EXPECT_EQ(p, 0x777777u);
        }
    }
    // A negative u skips the part for that pixel only: further right it reads.
    gpu_parts g;
    g.layers[1] = l.as_layer();
    g.parts.push_back(picture_part(1, -1, 0, 4, 2, 0, 0, 4, 2));
    EXPECT_EQ(parts_pixel_lookup(g, 0, 0, -1), 0u);
    EXPECT_EQ(parts_pixel_lookup(g, 1, 0, -1), 0x000011u);
}

TEST(PictureParts, CompositionEqualsTheLookupOnRandomLists) {
    std::mt19937 rng(4242);
    std::vector<u32> pixels(37 * 23);
    for (u32& p : pixels) p = rng() % 5 == 0 ? pixel_empty : (rng() & 0x03FFFFFFu);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        gpu_parts g;
        g.layers[2] = {pixels.data(), 37, 23, 37, 1};
        g.layers[5] = {pixels.data() + 40, 20, 10, 37, 1};
        const auto r = [&rng](f32 lo, f32 hi) {
            return lo + (hi - lo) * static_cast<f32>(rng() % 10000) / 10000.0f;
        };
        for (int i = 0; i < 8; ++i) {
            part p = (rng() & 1) ? solid(r(-10, 60), r(-10, 40), r(0, 70), r(0, 50), rng())
                                 : picture_part((rng() & 1) ? 2 : 5, r(-5, 30), r(-5, 20), r(1, 40), r(1, 25),
                                                r(-10, 60), r(-10, 40), r(1, 90), r(1, 60));
            if (rng() % 3 == 0) {
                p.col_from = static_cast<s32>(rng() % 40);
                p.col_to = p.col_from + static_cast<s32>(rng() % 30);
            }
            // Now and then a part the lookups must skip.
            switch (rng() % 12) {
            case 0: p.dst_x = std::numeric_limits<f32>::quiet_NaN(); break;
            case 1: p.dst_h = 0; break;
            case 2: p.layer = p.layer < 0 ? p.layer : 4; break;  // a layer without pixels
            default: break;
            }
            g.parts.push_back(p);
        }
        std::vector<u32> out;
        compose_cpu(g, 67, 41, out, row_pool::instance());
        ASSERT_EQ(out.size(), 67u * 41u);
        row_lookup whole, below5;
        for (s32 y = 0; y < 41; ++y) {
            whole.prepare(g, y, -1);
            below5.prepare(g, y, 5);
            for (s32 x = 0; x < 67; ++x) {
                ASSERT_EQ(out[static_cast<std::size_t>(y * 67 + x)], parts_pixel_lookup(g, x, y, -1)) << x << "," << y;
                ASSERT_EQ(whole.at(x), parts_pixel_lookup(g, x, y, -1)) << x << "," << y;
                ASSERT_EQ(below5.at(x), parts_pixel_lookup(g, x, y, 5)) << x << "," << y;
            }
        }
    }
}

/// A frame bitmap with its parts state, drawn into by hand as the 3D would.
struct parts_frame_rig {
    bitmap_rgb32 bm;
    parts_frame_state state;
    gpu_parts parts;
    row_range dirty;

    explicit parts_frame_rig(s32 w = 100, s32 h = 200) { bm.allocate(w, h); }
    void begin() {
        clear_parts(parts);
        parts_begin(state, parts, dirty, bm, 0x123456, row_pool::instance());
    }
    /// The 3D's flush: draws a block and widens the dirty rows to the viewport's.
    void draw(s32 x0, s32 y0, s32 x1, s32 y1, s32 view_top, s32 view_bottom) {
        for (s32 y = y0; y < y1; ++y)
            for (s32 x = x0; x < x1; ++x) bm.row(y)[x] = 0x00FF00FF;
        dirty.widen(view_top, view_bottom);
    }
    /// The frame ends; a shown one is the host's picture, later frames list their changes from it.
    void end(bool smoothing = false, bool shown = true) {
        parts_end(state, parts, dirty, bm, smoothing, row_pool::instance());
        if (shown) parts_shown(state);
    }
    bool all_empty() const {
        for (const u32 p : bm.pixels)
            if (p != pixel_empty) return false;
        return true;
    }
};

TEST(PictureParts, TheFrameBitmapIsClearedByItsRowSpans) {
    parts_frame_rig f;
    f.begin();
    EXPECT_TRUE(f.parts.full) << "the first parts frame clears everything";
    EXPECT_TRUE(f.all_empty());
    ASSERT_EQ(f.parts.parts.size(), 1u);
    EXPECT_EQ(f.parts.parts[0].colour, 0x123456u) << "the background part";
    EXPECT_EQ(f.parts.layers[gpu_parts::frame].pixels, f.bm.pixels.data());
    f.draw(10, 40, 30, 50, 0, 199);
    f.end();
    EXPECT_TRUE(f.parts.changed.empty()) << "with full set, nothing is listed";
    EXPECT_EQ(f.state.row_spans[45].from, 10);
    EXPECT_EQ(f.state.row_spans[45].to, 30);
    EXPECT_EQ(f.state.row_spans[39].to, 0);

    // The next frame clears only that block; drawing nothing leaves every span empty,
    // and only the band whose old content must go is listed.
    f.bm.row(100)[50] = 0x00ABCDEF;  // outside every span: a clear by span leaves it
    f.begin();
    EXPECT_FALSE(f.parts.full);
    EXPECT_EQ(f.bm.row(45)[20], pixel_empty);
    EXPECT_EQ(f.bm.row(100)[50], 0x00ABCDEFu);
    f.bm.row(100)[50] = pixel_empty;
    f.end();
    for (const row_span& s : f.state.row_spans) EXPECT_GE(s.from, s.to);
    ASSERT_EQ(f.parts.changed.size(), 1u);
    const gpu_parts::rect r = f.parts.changed[0];
    EXPECT_EQ(r.x0, 10);
    EXPECT_EQ(r.x1, 30);
    EXPECT_EQ(r.y0, 32);
    EXPECT_EQ(r.y1, 64);

    // Frames kept but not shown (captures) between shown ones: a host that
    // copies only the listed rectangles at each shown frame holds the frame
    // bitmap, and a shown frame equal to the last one lists nothing.
    std::vector<u32> held(f.bm.pixels.begin(), f.bm.pixels.end());
    const auto show = [&] {
        if (f.parts.full) held.assign(f.bm.pixels.begin(), f.bm.pixels.end());
        for (const gpu_parts::rect& c : f.parts.changed)
            for (s32 y = c.y0; y < c.y1; ++y)
                std::copy(f.bm.row(y) + c.x0, f.bm.row(y) + c.x1, held.begin() + y * f.bm.width + c.x0);
        return std::equal(held.begin(), held.end(), f.bm.pixels.begin());
    };
    const auto frame = [&](std::initializer_list<std::array<s32, 4>> blocks, bool shown) {
        f.begin();
        for (const auto& k : blocks) f.draw(k[0], k[1], k[2], k[3], 0, 199);
        f.end(false, shown);
        EXPECT_FALSE(f.parts.full);
    };
    frame({{60, 100, 70, 110}}, false);
    frame({{5, 150, 8, 151}}, false);
    frame({{90, 10, 95, 12}}, true);
    EXPECT_TRUE(show());
    // Pixels are compared from the second picture whose columns stayed.
    frame({{90, 10, 95, 12}}, true);
    EXPECT_TRUE(show());
    frame({{90, 10, 95, 12}}, true);
    EXPECT_TRUE(f.parts.changed.empty()) << "the 3D as it was shown";
    frame({{40, 60, 50, 62}, {90, 10, 95, 12}}, false);
    frame({{90, 10, 95, 12}}, true);
    EXPECT_TRUE(f.parts.changed.empty()) << "what a kept frame drew is gone again";
    frame({{90, 10, 95, 11}, {20, 180, 21, 181}}, true);
    EXPECT_TRUE(show());
    // The same columns with other pixels.
    f.begin();
    f.draw(90, 10, 95, 11, 0, 199);
    f.bm.row(10)[93] = 0x00FF00FEu;
    f.draw(20, 180, 21, 181, 0, 199);
    f.end();
    EXPECT_FALSE(f.parts.changed.empty());
    EXPECT_TRUE(show());
    frame({}, true);
    EXPECT_TRUE(show());
    ASSERT_EQ(f.parts.changed.size(), 1u);
    EXPECT_EQ(f.parts.changed[0].y0, 0);
    EXPECT_EQ(f.parts.changed[0].y1, 192);

    // A kept frame that began from a cleared bitmap makes the next shown one whole.
    f.state.reset = true;
    f.begin();
    f.end(false, false);
    f.begin();
    EXPECT_TRUE(f.parts.full);
    f.end();
    f.begin();
    EXPECT_FALSE(f.parts.full);
}

TEST(PictureParts, ChangedBandsMergeWhenTheGapIsCheap) {
    const struct {
        const char* name;
        s32 w;
        bool merged;
    } cases[] = {
        // Bands 0 and 2 changed, band 1 not: the union adds a 32-row band of the width.
        {"a narrow gap merges", 1000, true},        // 32000 more pixels
        {"a wide gap stays apart", 3000, false},   // 96000 more pixels
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        parts_frame_rig f(c.w, 96);
        f.begin();
        f.end();
        f.begin();
        f.draw(0, 0, c.w, 1, 0, 0);
        f.draw(0, 64, c.w, 65, 64, 64);
        f.end();
        if (c.merged) {
            ASSERT_EQ(f.parts.changed.size(), 1u);
            EXPECT_EQ(f.parts.changed[0].y0, 0);
            EXPECT_EQ(f.parts.changed[0].y1, 96);
        } else {
            ASSERT_EQ(f.parts.changed.size(), 2u);
        }
    }
}

TEST(PictureParts, EdgeSmoothingRowsBeyondTheDirtyOnesAreRecorded) {
    // Smoothing writes one row past the 3D's rows; that row must join the
    // spans, or the next frame never clears it.
    for (const bool smoothing : {false, true}) {
        SCOPED_TRACE(smoothing);
        parts_frame_rig f;
        f.begin();
        f.end();
        f.begin();
        f.draw(10, 60, 20, 81, 60, 80);
        f.bm.row(81)[15] = 0x00808080;  // a blend below the viewport
        f.end(smoothing);
        f.begin();
        f.end(smoothing);
        EXPECT_EQ(f.bm.row(81)[15] == pixel_empty, smoothing);
    }
}

TEST(PictureParts, AFrameOfAnotherHeightStartsAfresh) {
    parts_frame_rig f(50, 64);
    f.begin();
    f.end();
    f.bm.allocate(50, 96);
    f.begin();
    EXPECT_TRUE(f.parts.full);
    EXPECT_TRUE(f.all_empty());
    f.end();
    EXPECT_EQ(f.state.row_spans.size(), 96u);
}

} // namespace
