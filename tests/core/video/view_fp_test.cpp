// The view: viewport and its pixel clip, the wide picture's extra columns,
// the light vector, the clip slopes and planes, the projection.

#include <gtest/gtest.h>

#include "video_support.h"

namespace {

using namespace video_test;
using kestrel_video::quad_t;

// Checks the view's arithmetic with hand-worked numbers, starting from a zero-initialised view_t
// for each case. The tests follow the order the view is set up in: scale, extra columns and
// projection factors first, then set_viewport, then update_clip_slopes, and only then the clip
// planes and projected points. The planes take the view as an argument, so their results depend on
// that set-up.
TEST(View, ViewportClipAtScaleAndExtraColumns) {
    struct viewport_case {
        const char* what;
        f32 scale, extra, left, right, top, bottom;
        f32 stored_left, stored_right;
        s32 min_x, max_x, min_y, max_y;
    };
    // The pixel clip is (edge + extra) * scale, truncated, and the far edges add scale - 1 to take
    // in the last scaled pixel. In the first row right is stored as 511, so max_x is (511 + 16) *
    // 2 + 1 = 1055; in the last, bottom gives 2.6 * 3 + 2 = 9.8, so 9.
    const viewport_case cases[] = {
        {"full width is widened by the extra columns", 2, 16, 0, 495, 0, 383, -16, 511, 0, 1055, 0, 767},
        {"left 2 is not widened", 2, 16, 2, 495, 0, 383, 2, 495, 36, 1023, 0, 767},
        {"scale 1, no extra", 1, 0, 10, 100, 20, 200, 10, 100, 10, 100, 20, 200},
        {"fractions truncate", 3, 0, 0.5f, 10.4f, 1.2f, 2.6f, 0.5f, 10.4f, 1, 33, 3, 9},
    };
    for (const viewport_case& c : cases) {
        SCOPED_TRACE(c.what);
        view_t v{};
        v.scale = c.scale;
        v.extra = c.extra;
        set_viewport(v, 248, 192, c.left, c.right, c.top, c.bottom);
        EXPECT_EQ(v.left, c.stored_left);
        EXPECT_EQ(v.right, c.stored_right);
        EXPECT_EQ(v.clip_min_x, c.min_x);
        EXPECT_EQ(v.clip_max_x, c.max_x);
        EXPECT_EQ(v.clip_min_y, c.min_y);
        EXPECT_EQ(v.clip_max_y, c.max_y);
    }
}

// The upward vector keeps its length of 2, while the others are divided by theirs: {3, 0, 4} by 5.
TEST(View, LightVectorIsNormalisedUnlessItPointsUp) {
    const struct {
        f32 in[3], out[3];
    } cases[] = {
        {{0, 2, 0}, {0, 2, 0}},
        {{0, -2, 0}, {0, -1, 0}},
        {{3, 0, 4}, {0.6f, 0, 0.8f}},
    };
    for (const auto& c : cases) {
        view_t v{};
        set_light_vector(v, c.in[0], c.in[1], c.in[2]);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(v.light[static_cast<std::size_t>(i)], c.out[i]);
    }
}

TEST(View, OwnRasteriserReachesOnePixelFurtherRightAndDown) {
    view_t v{};
    v.proj_x = 400;
    v.proj_y = 400;
    set_viewport(v, 248, 192, 0, 495, 0, 383);
    update_clip_slopes(v, false);
    const view_t off = v;
    update_clip_slopes(v, true);
    EXPECT_EQ(v.slope_top, off.slope_top);
    EXPECT_EQ(v.slope_left, off.slope_left);
    // One pixel at a projection factor of 400 is a slope of 0.0025. The right slope grows by it
    // and the bottom slope falls, since downward is negative.
    EXPECT_NEAR(v.slope_right - off.slope_right, 1.0f / 400, 1e-6);
    EXPECT_NEAR(off.slope_bottom - v.slope_bottom, 1.0f / 400, 1e-6);
}

TEST(View, ClipPlanesAndProjection) {
    view_t v{};
    v.scale = 2;
    v.proj_x = 100;
    v.proj_y = 100;
    set_viewport(v, 248, 192, 0, 495, 0, 383);
    update_clip_slopes(v, true);
    const auto& planes = clip_planes();
    point_t inside{};
    inside.z = 10;
    for (const clip_plane& p : planes) EXPECT_FALSE(p.outside(v, inside));
    point_t close{};
    close.z = 0.04f;
    EXPECT_TRUE(planes[0].outside(v, close));
    // The near plane cut lands on z = 0.05 and is projected.
    point_t cut{};
    planes[0].intersect(v, cut, close, inside);
    EXPECT_EQ(cut.z, 0.05f);
    // Both ends have x = 0, so the cut projects to the centre column: 248 * 2 = 496.
    EXPECT_EQ(cut.sx, 496);
    // Far to the right is outside the right plane only.
    point_t right{};
    right.x = 1000;
    right.z = 1;
    EXPECT_TRUE(planes[4].outside(v, right));
    EXPECT_FALSE(planes[3].outside(v, right));
    project_point(v, inside);
    EXPECT_EQ(inside.fx, (0.0f * 100 + 0 + 248 + 0) * 2);
    EXPECT_EQ(inside.sy, 384);
}

TEST(View, FloatToIntTruncatesAndSaturatesLikeTheProcessor) {
    EXPECT_EQ(f32_to_s32(2.9f), 2);
    EXPECT_EQ(f32_to_s32(-2.9f), -2);
    // Too large a positive value also becomes the lowest s32, not the highest, and NaN gives the
    // same.
    EXPECT_EQ(f32_to_s32(3e9f), static_cast<s32>(0x80000000u));
    EXPECT_EQ(f32_to_s32(std::numeric_limits<f32>::quiet_NaN()), static_cast<s32>(0x80000000u));
}

} // namespace
