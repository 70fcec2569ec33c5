// Pose easing on hand-made captures: the matrix helpers against tables, the
// players' parts and parents, the transition's weight over its 12 frames,
// rebuilds, scene cuts and the switches.

#include <gtest/gtest.h>

#include <cmath>

#include "core/motion/pose.h"
#include "motion_support.h"

namespace {

using namespace motion_test;

// Floats 0 to 8 are the three axes and 9 to 11 the position, so the index in a failure message
// tells which of them is off.
void expect_near(const matrix12& a, const matrix12& b, const char* what, f32 eps = 1e-5f) {
    for (std::size_t i = 0; i < 12; ++i) EXPECT_NEAR(a[i], b[i], eps) << what << " float " << i;
}

TEST(PoseEasing, MatrixHelpersAgainstTables) {
    // Sine and cosine of 45 degrees, the half angle that a quaternion holds for a quarter turn.
    const f32 h = std::sqrt(0.5f);
    struct slerp_case {
        const char* what;
        // Ordered w, x, y, z, then the translation, which is scaled by the weight: 2, 4, 6 at a
        // half gives 1, 2, 3.
        correction c;
        f32 a;
        matrix12 want;
    };
    // A quaternion and its negative are the same turn, hence the row with w < 0. In the linear row
    // z is halved to 0.05 while w stays 1, so the diagonal is 1 - 2 * 0.05 * 0.05 = 0.995 and the
    // off-diagonal 2 * 0.05 = 0.1.
    const slerp_case slerps[] = {
        {"identity", identity_correction, 0.7f, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
        {"half turn about x, whole", {0, 1, 0, 0, 2, 4, 6}, 1.0f, {1, 0, 0, 0, -1, 0, 0, 0, -1, 2, 4, 6}},
        {"half turn about x, half way", {0, 1, 0, 0, 2, 4, 6}, 0.5f, {1, 0, 0, 0, 0, 1, 0, -1, 0, 1, 2, 3}},
        {"quarter turn about z with w < 0", {-h, 0, 0, -h, 0, 0, 0}, 1.0f, {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"none of a turn", {0, 0, 1, 0, 8, 8, 8}, 0.0f, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
        // Above 0.9999999 the quaternion is blended linearly and not renormalised.
        {"linear blend", {1, 0, 0, 0.1f, 0, 0, 0}, 0.5f, {0.995f, 0.1f, 0, -0.1f, 0.995f, 0, 0, 0, 1, 0, 0, 0}},
    };
    for (const slerp_case& k : slerps) expect_near(slerp(k.c, k.a), k.want, k.what);

    struct inverse_case {
        const char* what;
        matrix12 m;
        bool ok;
    };
    // The nearly flat row has a determinant of 1e-13: not zero, yet too small to be inverted. The
    // scaled row, with a determinant of 4, shows that the axes need not have unit length.
    const inverse_case inverses[] = {
        {"identity", at(0, 0, 0), true},
        {"turned and moved", turned_y(37, 1, -2, 30), true},
        {"scaled", {2, 0, 0, 0, 0.5f, 0, 0, 0, 4, 3, 3, 3}, true},
        {"flat", {1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 2, 3}, false},
        {"nearly flat", {1, 0, 0, 0, 1, 0, 0, 0, 1e-13f, 1, 2, 3}, false},
        {"not a number", {NAN, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, false},
    };
    for (const inverse_case& k : inverses) {
        // A recognisable value put in beforehand: a failed inverse has to leave its output as it
        // was, which the else branch checks.
        matrix12 inv = at(9, 9, 9);
        EXPECT_EQ(affine_inverse(k.m, inv), k.ok) << k.what;
        if (k.ok) {
            expect_near(affine_product(k.m, inv), at(0, 0, 0), k.what);
            expect_near(affine_product(inv, k.m), at(0, 0, 0), k.what);
        } else {
            expect_near(inv, at(9, 9, 9), k.what);
        }
    }
    // B first, then A: a turn of 90 degrees about y, then a move.
    expect_near(affine_product(at(1, 2, 3), turned_y(90, 0, 0, 0)), turned_y(90, 1, 2, 3), "move after turn");
    // The move puts the position at (1, 0, 0), and the turn then carries it along its own first
    // axis to (0, 0, -1). Swapping the arguments would leave it at (1, 0, 0).
    expect_near(affine_product(turned_y(90, 0, 0, 0), at(1, 0, 0)), turned_y(90, 0, 0, -1), "turn after move");
    // A correction's quaternion gives its matrix back.
    for (const f64 deg : {0.0, 45.0, 179.0, -120.0}) {
        // At 179 degrees w is only about 0.009, where rounding weighs most in getting the
        // quaternion back from the matrix; hence the wider tolerance.
        const matrix12 m = turned_y(deg, 1, 2, 3);
        expect_near(slerp(correction_of(m), 1.0f), m, "round trip", 1e-4f);
    }
}

/// One fighter of hips, torso, an arm turned about y and a head, beside
/// scenery records; the scenery moves by `shift` of its records.
struct fighter_scene {
    pose_models models;
    pose_switches sw;

    // The arm's role 1 is what hangs it on the torso. The scenery's models, 0x900 and up, are left
    // out, so no player owns those records.
    fighter_scene() {
        models.models = {0x100, 0x200, 0x300, 0x400};
        models.heads = {0x400};
        models.hips = 0x100;
        models.torso = 0x200;
        models.roles = {{0x300, 1}};
    }

    // Records 1 to 4 are hips, torso, arm and head, and 5 to 8 the scenery, since capture_of puts
    // an identity record at 0. Player 1 gets no models and move 0, so its pose stays empty.
    smooth_frame capture(s32 frame, u16 move, f64 arm, int shifted = 0, matrix hips = at(0, 0, 10)) const {
        std::vector<record_spec> r{{hips, {0x100}}, {at(0, 1, 10), {0x200}}, {turned_y(arm, 1, 1, 10), {0x300}},
                                   {at(0, 2, 10), {0x400}}};
        for (int k = 0; k < 4; ++k)
            r.push_back({at(5.0f + static_cast<f32>(k) + (k < shifted ? 5.0f : 0.0f), 0, 20), {0x900u + static_cast<u32>(k)}});
        smooth_frame c = capture_of(frame, r);
        fill_pose(c, {&models, nullptr}, {move, 0}, sw);
        return c;
    }
};

TEST(PoseEasing, PartsParentsAndKeys) {
    fighter_scene f;
    const smooth_frame c = f.capture(10, 1, 0);
    // The parts list holds record numbers, while hips, torso, head and parents are positions in
    // that list: hips 0 means record 1. A parent of -1 means none.
    const pose_part& p = c.pose[0];
    EXPECT_EQ(p.parts, (std::vector<s32>{1, 2, 3, 4})) << "scenery belongs to nobody";
    EXPECT_EQ(p.hips, 0);
    EXPECT_EQ(p.torso, 1);
    EXPECT_EQ(p.head, 3);
    EXPECT_EQ(p.head_flags, (std::vector<u8>{0, 0, 0, 1}));
    EXPECT_EQ(p.parents, (std::vector<s32>{-1, -1, 1, 1})) << "arm (role 1) and head on the torso";
    EXPECT_TRUE(c.pose[1].parts.empty());
    EXPECT_EQ(c.pose[1].hips, -1);
    // The model word sits eight bits up in its key: 0x100 becomes 0x10000.
    EXPECT_EQ(part_keys(c, 0), (std::vector<u64>{0x10000, 0x20000, 0x30000, 0x40000}));

    // The switch is read by fill_pose, so it takes a new capture to show its effect.
    f.sw.head_pinned = true;
    EXPECT_EQ(f.capture(10, 1, 0).pose[0].parents, (std::vector<s32>{-1, -1, 1, -1})) << "a pinned head has no parent";
}

TEST(PoseEasing, TheFadeRunsTwelveFramesFromTheMoveChange) {
    fighter_scene f;
    std::array<pose_transition, 2> t;
    const smooth_frame previous = f.capture(9, 1, 0);
    const smooth_frame latest = f.capture(10, 2, 60);
    // The move number goes from 1 to 2 between the captures, which starts a transition at the
    // older frame, 9. Player 1 has no parts and stays at -1.
    start_transition(t, previous, latest, f.sw);
    ASSERT_EQ(t[0].start, 9.0) << "N - 1";
    EXPECT_EQ(t[0].rebuild, 1);
    EXPECT_EQ(t[1].start, -1.0);
    // Three of the twelve frames have passed, and (1 - 3/12) squared is 0.5625. The weight is the
    // share of the old pose still left; from frame 21 on it is clamped to zero.
    EXPECT_DOUBLE_EQ(ease_weight(12, 9), 0.5625) << "N + 2";
    for (const f64 time : {21.0, 22.0, 40.0}) EXPECT_EQ(ease_weight(time, 9), 0.0) << time;

    struct case_ {
        f64 time;
        f64 arm;  ///< the arm's turn as drawn
    };
    // At 9 the whole old pose is drawn, the arm at 0 degrees; at 12 the arm stands at 60 - 33.75 =
    // 26.25 degrees; at 21 it has reached the latest capture's 60.
    const case_ cases[] = {{9, 0}, {12, 60 - 60 * 0.5625}, {21, 60}};
    for (const case_& k : cases) {
        blend_tables tables;
        tables.reset(latest.records.size());
        // The 9 is the previous capture's frame. While it equals the transition's start the parts
        // are written even at weight zero, as the case at 21 shows.
        ease_poses(t, latest, k.time, 9, tables, f.sw);
        ASSERT_TRUE(tables.valid[3]) << k.time;
        expect_near(tables.matrix[3], turned_y(k.arm, 1, 1, 10), "arm", 1e-4f);
        // Both ends hold the eased pose itself, not the arm's 0 and 60 degrees from the two
        // captures.
        expect_near(tables.from[3], tables.matrix[3], "from");
        expect_near(tables.to[3], tables.matrix[3], "to");
        expect_near(tables.matrix[1], latest.records[1].matrix, "hips stay");
        EXPECT_FALSE(tables.valid[5]) << "scenery untouched";
    }
    // Past the fade, with the transition no longer from the previous capture: nothing is written.
    blend_tables tables;
    tables.reset(latest.records.size());
    // Same time as the last case above; the previous frame, 10 instead of 9, is what makes the
    // difference.
    ease_poses(t, latest, 21, 10, tables, f.sw);
    EXPECT_EQ(std::count(tables.valid.begin(), tables.valid.end(), 1), 0);
}

TEST(PoseEasing, TheSameMoveRebuildsOnceThenKeepsTheFade) {
    fighter_scene f;
    std::array<pose_transition, 2> t;
    // The calls share t and must follow the captures in order: the move change leaves one rebuild
    // pending, and the next call uses it up.
    start_transition(t, f.capture(9, 1, 0), f.capture(10, 2, 60), f.sw);
    start_transition(t, f.capture(10, 2, 60), f.capture(11, 2, 70), f.sw);
    EXPECT_EQ(t[0].start, 10.0) << "made again at the next capture";
    EXPECT_EQ(t[0].rebuild, 0);
    const pose_transition kept = t[0];
    // The arm turns on from 70 to 80 degrees, so a second rebuild would show up in the stored
    // matrices compared below.
    start_transition(t, f.capture(11, 2, 70), f.capture(12, 2, 80), f.sw);
    EXPECT_EQ(t[0].start, kept.start);
    EXPECT_EQ(t[0].world, kept.world);
    EXPECT_EQ(t[0].joint, kept.joint);
    EXPECT_EQ(t[0].keys, kept.keys);
}

TEST(PoseEasing, CutsLostHipsAndFlatMatricesClearTheTransition) {
    struct case_ {
        const char* what;
        int shifted;          ///< scenery records moved
        bool drop_hips;
        bool flat_hips;
        bool cleared;
    };
    const case_ cases[] = {
        {"all four scenery records moved: a cut", 4, false, false, true},
        {"three of four moved: no cut", 3, false, false, false},
        {"the hips no longer drawn", 0, true, false, true},
        {"hips that can't be inverted", 0, false, true, true},
    };
    for (const case_& k : cases) {
        fighter_scene f;
        std::array<pose_transition, 2> t;
        // A live transition has to exist first, or a cleared one could not be told from one that
        // was never started.
        start_transition(t, f.capture(8, 0, 0), f.capture(9, 1, 0), f.sw);
        ASSERT_EQ(t[0].start, 8.0) << k.what;
        // Player 1 has no parts and would not get a transition of its own; the copy gives the call
        // something to clear.
        t[1] = t[0];
        // The first two axes are the same and the third is zero, so the determinant is 0 and no
        // inverse exists.
        const matrix hips = k.flat_hips ? matrix{1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 10} : at(0, 0, 10);
        smooth_frame latest = f.capture(10, 2, 60, k.shifted, hips);
        // 0x101 is not among the fighter's models, so the record stops being a part. The pose was
        // filled from the old word and has to be filled again.
        if (k.drop_hips) {
            latest.records[1].models = {0x101};
            fill_pose(latest, {&f.models, nullptr}, {2, 0}, f.sw);
        }
        start_transition(t, f.capture(9, 1, 0), latest, f.sw);
        EXPECT_EQ(t[0].start < 0, k.cleared) << k.what;
        if (k.cleared) {
            EXPECT_TRUE(t[0].world.empty() && t[0].keys.empty()) << k.what;
        }
        // A cut clears both players; otherwise player 1 (no parts) is cleared anyway.
        EXPECT_EQ(t[1].start, -1.0) << k.what;
    }
}

// The switch acts in ease_poses and not in start_transition: four world entries are stored, one
// for each body part, but no table entry becomes valid.
TEST(PoseEasing, WithoutPoseTheTransitionsAreMadeButNeverApplied) {
    fighter_scene f;
    f.sw.no_pose = true;
    std::array<pose_transition, 2> t;
    const smooth_frame latest = f.capture(10, 2, 60);
    start_transition(t, f.capture(9, 1, 0), latest, f.sw);
    EXPECT_EQ(t[0].start, 9.0);
    EXPECT_EQ(t[0].world.size(), 4u);
    blend_tables tables;
    tables.reset(latest.records.size());
    // Frame 12 lies inside the fade, at weight 0.5625, and 9 matches the start, so without the
    // switch the parts would be written here.
    ease_poses(t, latest, 12, 9, tables, f.sw);
    EXPECT_EQ(std::count(tables.valid.begin(), tables.valid.end(), 1), 0);
}

} // namespace
