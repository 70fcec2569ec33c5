// The free camera on a board drawing synthetic lists: the eye's motion, the
// game's camera found through its anchor, the fighters' parts, mirrored games,
// degenerate matrices and the picture from the game's own eye.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

#include "core/common/byte_order.h"
#include "core/motion/free_cam.h"
#include "motion_board.h"

namespace motion_test {
namespace {

constexpr f64 pi = std::numbers::pi;
constexpr f64 deg = pi / 180.0;

TEST(FreeCamMove, MovesAlongTheViewAndTurnsWithinItsLimits) {
    struct row {
        const char* what;
        bool mirrored;
        free_cam_pose start;
        std::array<f64, 5> input;  // forward, sideways, up, yaw, pitch
        free_cam_pose want;
    };
    const f64 max = free_cam_max_pitch;
    const row rows[] = {
        {"forward at yaw 90", false, {0, 0, 0, pi / 2, 0}, {2, 0, 0, 0, 0}, {2, 0, 0, pi / 2, 0}},
        {"forward pitched 30 up", false, {0, 0, 0, 0, 30 * deg}, {2, 0, 0, 0, 0}, {0, 1, std::sqrt(3.0), 0, 30 * deg}},
        {"sideways stays level", false, {0, 0, 0, 0, 60 * deg}, {0, 3, 0, 0, 0}, {3, 0, 0, 0, 60 * deg}},
        {"up is the world's", false, {0, 0, 0, 1, 1}, {0, 0, 5, 0, 0}, {0, 5, 0, 1, 1}},
        {"pitch stops at +89", false, {0, 0, 0, 0, 80 * deg}, {0, 0, 0, 0, 40 * deg}, {0, 0, 0, 0, max}},
        {"pitch stops at -89", false, {0, 0, 0, 0, -80 * deg}, {0, 0, 0, 0, -4}, {0, 0, 0, 0, -max}},
        {"yaw wraps past pi", false, {0, 0, 0, 170 * deg, 0}, {0, 0, 0, 20 * deg, 0}, {0, 0, 0, -170 * deg, 0}},
        {"yaw wraps past -pi", false, {0, 0, 0, -170 * deg, 0}, {0, 0, 0, -20 * deg, 0}, {0, 0, 0, 170 * deg, 0}},
        {"mirrored: right is -x", true, {0, 0, 0, 0, 0}, {0, 3, 0, 0, 0}, {-3, 0, 0, 0, 0}},
        {"mirrored: yaw input turns back", true, {0, 0, 0, 0, 0}, {0, 0, 0, 10 * deg, 0}, {0, 0, 0, -10 * deg, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        free_cam_state s;
        s.mirrored = r.mirrored;
        s.pose = r.start;
        free_cam_move(s, r.input[0], r.input[1], r.input[2], r.input[3], r.input[4]);
        EXPECT_NEAR(s.pose.x, r.want.x, 1e-9);
        EXPECT_NEAR(s.pose.y, r.want.y, 1e-9);
        EXPECT_NEAR(s.pose.z, r.want.z, 1e-9);
        EXPECT_NEAR(s.pose.yaw, r.want.yaw, 1e-9);
        EXPECT_NEAR(s.pose.pitch, r.want.pitch, 1e-9);
        EXPECT_LE(std::fabs(s.pose.yaw), pi);
    }
    // However long the pitch is pushed, it never passes 89 degrees.
    free_cam_state s;
    for (int i = 0; i < 1000; ++i) free_cam_move(s, 0, 0, 0, 0, 0.01);
    EXPECT_EQ(s.pose.pitch, max);
}

/// The game's camera: eye, yaw and pitch, right axis flipped when mirrored.
struct game_eye {
    std::array<f64, 3> e{};
    f64 yaw = 0, pitch = 0;
    bool mirrored = false;

    std::array<std::array<f64, 3>, 3> axes() const {
        const f64 s = mirrored ? -1 : 1;
        const f64 sy = std::sin(yaw), cy = std::cos(yaw), sp = std::sin(pitch), cp = std::cos(pitch);
        return {{{s * cy, 0, -s * sy}, {-sp * sy, cp, -sp * cy}, {sy * cp, sp, cy * cp}}};
    }
    /// The matrix of an object at world point w (the camera's own object at the world's origin).
    matrix of(std::array<f64, 3> w = {}) const {
        const auto a = axes();  // right, up, forward in the world
        matrix m{};
        // Group k: the image of the world's axis k in eye space.
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i) m[3 * k + i] = static_cast<f32>(a[i][k]);
        for (int i = 0; i < 3; ++i)
            m[9 + i] = static_cast<f32>(a[i][0] * (w[0] - e[0]) + a[i][1] * (w[1] - e[1]) + a[i][2] * (w[2] - e[2]));
        return m;
    }
};

/// A stage board at 1x with the free camera on.
struct cam_board : motion_board {
    static constexpr u32 camera = 0x800300;  ///< an empty model: record 0x300, a camera candidate
    static constexpr u32 other_camera = 0x800400;
    static constexpr u32 part = 0x880100;    ///< a square above record 0x80000: a fighter part

    cam_board() : motion_board(1) {
        store_le32(b->ram_b.data() + 0x17F0, 0x5020F0);
        put_model(0x80100, square_model(20));
        b->enable_captures(false);
        b->free_cam.on = true;
        b->free_cam.reset_request = true;
    }
    /// Parts at the world points, then the camera's object.
    void show(const game_eye& g, const std::vector<std::array<f64, 3>>& parts = {}, u32 camera_model = camera,
              std::optional<matrix> camera_matrix = {}) {
        list_builder l = head();
        for (const auto& w : parts) l.matrix(g.of(w)).object(0, part);
        l.matrix(camera_matrix ? *camera_matrix : g.of()).object(0, camera_model).end();
        std::copy(l.words.begin(), l.words.end(), b->lists[0].begin());
        draw();
    }
    bool applied() const { return b->video3d.free_cam_applied; }
};

void expect_pose(const free_cam_pose& p, const game_eye& g) {
    EXPECT_NEAR(p.x, g.e[0], 1e-3);
    EXPECT_NEAR(p.y, g.e[1], 1e-3);
    EXPECT_NEAR(p.z, g.e[2], 1e-3);
    EXPECT_NEAR(p.yaw, g.yaw, 1e-5);
    EXPECT_NEAR(p.pitch, g.pitch, 1e-5);
}

TEST(FreeCamUpdate, TheAnchorSurvivesSevenMissesAndIsReplacedOnTheEighth) {
    cam_board c;
    const game_eye a{{10, 40, -300}, 0.2, -0.1};
    const game_eye other{{-50, 80, -200}, -0.4, 0.05};
    c.show(a);
    ASSERT_TRUE(c.applied());
    EXPECT_EQ(c.b->free_cam.anchor, 0x300);
    expect_pose(c.b->free_cam.pose, a);
    c.b->free_cam_move(5, 0, 0, 0.1, 0);  // the player moves away
    const free_cam_pose moved = c.b->free_cam.pose;
    // Another candidate drawn without the anchor: the game's view meanwhile.
    for (int miss = 1; miss <= 7; ++miss) {
        c.show(other, {}, cam_board::other_camera);
        EXPECT_FALSE(c.applied()) << miss;
        EXPECT_EQ(c.b->free_cam.anchor, 0x300);
    }
    // The anchor comes back: the count starts again.
    c.show(a);
    EXPECT_TRUE(c.applied());
    EXPECT_EQ(c.b->free_cam.pose.x, moved.x);
    for (int miss = 1; miss <= 7; ++miss) c.show(other, {}, cam_board::other_camera);
    EXPECT_FALSE(c.applied());
    c.show(other, {}, cam_board::other_camera);  // the eighth
    EXPECT_TRUE(c.applied());
    EXPECT_EQ(c.b->free_cam.anchor, 0x400);
    expect_pose(c.b->free_cam.pose, other);  // the eye jumps to the new game eye
}

TEST(FreeCamUpdate, EightPartsFindTheFightersAndSevenDoNot) {
    const game_eye g{{0, 60, -250}, 0.3, -0.15};
    for (const std::size_t count : {std::size_t{7}, std::size_t{8}, std::size_t{12}}) {
        SCOPED_TRACE(count);
        cam_board c;
        std::vector<std::array<f64, 3>> parts;
        std::array<f64, 3> mean{};
        for (std::size_t i = 0; i < count; ++i) {
            parts.push_back({10.0 * static_cast<f64>(i), 5.0 + static_cast<f64>(i % 3), 40.0 - 3.0 * static_cast<f64>(i)});
            for (int k = 0; k < 3; ++k) mean[static_cast<std::size_t>(k)] += parts.back()[static_cast<std::size_t>(k)] / static_cast<f64>(count);
        }
        std::vector<free_cam_scene> seen;
        c.b->free_cam_hook = [&](free_cam_pose&, const free_cam_scene& s) { seen.push_back(s); };
        c.show(g, parts);
        c.show(g, parts);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_TRUE(seen[0].restart);
        EXPECT_FALSE(seen[1].restart);
        EXPECT_NEAR(seen[0].game_x, 0, 1e-3);
        EXPECT_NEAR(seen[0].game_z, -250, 1e-3);
        EXPECT_NEAR(seen[0].game_yaw, 0.3, 1e-5);
        EXPECT_EQ(seen[0].fighters_found, count >= 8);
        if (count >= 8) {
            EXPECT_NEAR(seen[0].centre_x, mean[0], 1e-2);
            EXPECT_NEAR(seen[0].centre_y, mean[1], 1e-2);
            EXPECT_NEAR(seen[0].centre_z, mean[2], 1e-2);
        }
    }
}

TEST(FreeCamUpdate, AMirroredCameraFlipsTheRightAxisTheTurnAndTheBackdropShift) {
    for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored);
        cam_board c;
        const game_eye g{{0, 50, -200}, 0.5, 0, mirrored};
        c.show(g);
        ASSERT_TRUE(c.applied());
        EXPECT_EQ(c.b->free_cam.mirrored, mirrored);
        const f64 s = mirrored ? -1 : 1;
        c.b->free_cam_move(0, 2, 0, 0.05, 0);
        // The measured eye is as exact as the list's floats.
        EXPECT_NEAR(c.b->free_cam.pose.x, s * 2 * std::cos(0.5), 1e-4);
        EXPECT_NEAR(c.b->free_cam.pose.z, -200 - s * 2 * std::sin(0.5), 1e-4);
        EXPECT_NEAR(c.b->free_cam.pose.yaw, 0.5 + s * 0.05, 1e-6);
        // The same turn of the eye shifts the backdrop the other way.
        c.b->free_cam.pose = {0, 50, -200, 0.55, 0};
        c.show(g);
        EXPECT_NEAR(c.b->free_cam.backdrop_shift[0], s * 0.05 * 1024 / pi, 1e-3);
    }
}

TEST(FreeCamUpdate, ADegenerateMatrixLeavesTheGamesView) {
    struct row {
        const char* what;
        matrix m;
    };
    const f32 nan = std::numeric_limits<f32>::quiet_NaN(), inf = std::numeric_limits<f32>::infinity();
    const row rows[] = {
        {"a zero axis", {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 200}},
        {"a tiny axis", {1, 0, 0, 0, 1e-7f, 0, 0, 0, 1, 0, 0, 200}},
        {"a NaN axis", {1, 0, 0, 0, nan, 0, 0, 0, 1, 0, 0, 200}},
        {"an infinite translation", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, inf, 200}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        cam_board c;
        c.show({}, {}, cam_board::camera, r.m);
        EXPECT_FALSE(c.applied());
        EXPECT_FALSE(c.b->free_cam.game_eye_known);
        EXPECT_TRUE(c.b->free_cam.reset_request);  // kept for a picture that measures the eye
    }
    // Off, or without a stage, the free camera leaves the picture alone.
    cam_board off;
    off.b->free_cam.on = false;
    off.show({{0, 0, -200}});
    EXPECT_FALSE(off.applied());
    cam_board no_stage;
    store_le32(no_stage.b->ram_b.data() + 0x17F0, 0x1234);
    no_stage.show({{0, 0, -200}});
    EXPECT_FALSE(no_stage.applied());
}

/// Every pixel where the two pictures differ lies beside an edge of the first.
void expect_equal_but_edges(const bitmap_rgb32& a, const bitmap_rgb32& b) {
    s32 differ = 0, away = 0;
    for (s32 y = 1; y + 1 < a.height; ++y)
        for (s32 x = 1; x + 1 < a.width; ++x) {
            const u32 p = a.row(y)[x] & 0xFFFFFF;
            if (p == (b.row(y)[x] & 0xFFFFFF)) continue;
            ++differ;
            bool edge = false;
            for (s32 dy = -1; dy <= 1; ++dy)
                for (s32 dx = -1; dx <= 1; ++dx) edge |= (a.row(y + dy)[x + dx] & 0xFFFFFF) != p;
            if (!edge) ++away;
        }
    EXPECT_EQ(away, 0) << differ << " pixels differ";
}

TEST(FreeCamUpdate, FromTheGamesEyeThePictureIsTheGamesOwn) {
    const game_eye g{{30, 20, -260}, 0.25, -0.12};
    const auto ahead = [&](f64 d, f64 side) {
        const auto a = g.axes();
        return std::array<f64, 3>{g.e[0] + d * a[2][0] + side * a[0][0], g.e[1] + d * a[2][1] + side * a[0][1],
                                  g.e[2] + d * a[2][2] + side * a[0][2]};
    };
    const std::vector<std::array<f64, 3>> parts{ahead(200, -60), ahead(240, 30), ahead(180, 90)};
    cam_board own;
    own.b->free_cam.on = false;
    own.show(g, parts);
    own.show(g, parts);
    cam_board free;
    free.b->free_cam.on = false;
    free.show(g, parts);  // the game's focal pair, as a running game has set it
    free.b->free_cam.on = true;
    free.show(g, parts);  // measures the eye, puts the free eye and focal pair on the game's
    ASSERT_TRUE(free.applied());
    EXPECT_EQ(free.b->video3d.free_cam_focal[0], 200.0f);
    s32 red_pixels = 0;
    for (s32 y = 0; y < own.b->frame_bitmap.height; ++y)
        for (s32 x = 0; x < own.b->frame_bitmap.width; ++x) red_pixels += own.at(x, y) == red;
    EXPECT_GT(red_pixels, 3000);
    expect_equal_but_edges(own.b->frame_bitmap, free.b->frame_bitmap);
    video_test::write_png(free.b->frame_bitmap, "free_cam_game_eye");
    // Turned 10 degrees right, the squares move left by the projection of the turn.
    const s32 before = own.left_edge(192, red);
    free.b->free_cam_move(0, 0, 0, 10 * deg, 0);
    free.show(g, parts);
    video_test::write_png(free.b->frame_bitmap, "free_cam_turned");
    EXPECT_LT(free.left_edge(192, red), before - 20);
}

TEST(FreeCamUpdate, TheHooksPoseStandsUnlessItIsNotANumber) {
    const game_eye g{{0, 50, -200}, 0.1, 0};
    cam_board c;
    c.b->free_cam_hook = [](free_cam_pose& p, const free_cam_scene&) { p.x += 7; };
    c.show(g);
    EXPECT_NEAR(c.b->free_cam.pose.x, 7, 1e-4);
    c.b->free_cam_hook = [](free_cam_pose& p, const free_cam_scene&) { p.yaw = std::nan(""); };
    c.show(g);
    EXPECT_NEAR(c.b->free_cam.pose.x, 7, 1e-4);
    EXPECT_NEAR(c.b->free_cam.pose.yaw, 0.1, 1e-6);
    EXPECT_TRUE(c.applied());
}

TEST(FreeCamUpdate, TheWalkWhileBlendingRestoresTheInterpretersSlot) {
    kestrel_video::smooth_draw d;
    list_builder l = motion_board::head();
    l.matrix(at(0, 0, 200)).object(0, 0x800300).end();
    d.blending = true;
    d.list = l.words;
    d.object_slot = 5;
    const camera_walk w = walk_for_camera({l.words}, &d, 0, false);
    EXPECT_TRUE(w.candidate);
    EXPECT_EQ(w.first_record, 0x300u);
    EXPECT_EQ(w.first_matrix[11], 200.0f);
    EXPECT_EQ(d.object_slot, 5);
    EXPECT_EQ(d.current_from, nullptr);
}

} // namespace
} // namespace motion_test
