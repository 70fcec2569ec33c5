// Pairing two captures and blending their matrices: the alignment's cases,
// extrapolation, the cut rules each side of their thresholds, the rotation
// blend, and the log lines.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "motion_support.h"

namespace {

using namespace motion_test;

/// n single objects standing still at depth 10, models 0x100.. (none moved: no cut of any kind).
std::vector<record_spec> still(int n, u32 first_model = 0x100) {
    std::vector<record_spec> r;
    for (int i = 0; i < n; ++i)
        r.push_back({at(static_cast<f32>(i % 7) - 3, static_cast<f32>(i / 7) - 4, 10 + static_cast<f32>(i % 3)),
                     {first_model + static_cast<u32>(i)}});
    return r;
}

std::vector<record_spec> operator+(std::vector<record_spec> a, const std::vector<record_spec>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

pair_state paired(const smooth_frame& older, const smooth_frame& newer, f64 a, pair_options o = {}) {
    pair_state s;
    pair_objects(s, older, newer, a, o);
    return s;
}

TEST(Pairing, AlignmentCases) {
    // One to one: the same objects in the same order.
    {
        const auto r = still(5);
        const pair_state s = paired(capture_of(10, r), capture_of(11, r), 0.5);
        for (std::size_t j = 0; j < s.match.size(); ++j) EXPECT_EQ(s.match[j], static_cast<s32>(j));
        EXPECT_FALSE(s.cut);
        EXPECT_EQ(s.count_blended, 5);
    }
    // An object inserted in the newer list shifts no pairing after it.
    {
        const auto before = still(6), after = still(6, 0x200);
        const smooth_frame a = capture_of(10, before + after);
        const smooth_frame b = capture_of(11, before + std::vector<record_spec>{{at(9, 9, 10), {0x999}}} + after);
        const pair_state s = paired(a, b, 0.5);
        EXPECT_EQ(s.match[7], -1) << "the new record";
        EXPECT_EQ(s.tables.valid[7], 0);
        EXPECT_EQ(s.match[8], 7);
        EXPECT_EQ(s.match[13], 12);
        EXPECT_FALSE(s.cut) << "1 missing against 12 paired";
        EXPECT_EQ(s.count_unmatched, 1);
    }
    // A run of four older records of one model against three newer: the offset of least cost.
    {
        std::vector<record_spec> older, newer;
        for (int k = 0; k < 4; ++k) older.push_back({at(10.0f * k, 0, 50), {0x77}});
        for (int k = 1; k < 4; ++k) newer.push_back({at(10.0f * k + 0.1f, 0, 50), {0x77}});
        const pair_state s = paired(capture_of(10, older), capture_of(11, newer), 0.5);
        EXPECT_EQ(s.match, (std::vector<s32>{0, 2, 3, 4}));
        EXPECT_EQ(s.shifted, (std::vector<u8>{0, 1, 1, 1}));
        EXPECT_FALSE(s.cut);
    }
    // A key missing on both sides within reach: paired anyway.
    {
        const pair_state s = paired(capture_of(10, {{at(0, 0, 10), {0x1}}}), capture_of(11, {{at(0, 0, 10), {0x2}}}), 0.5);
        EXPECT_EQ(s.match[1], 1);
    }
}

TEST(Pairing, ParametersAboveOneAndTheirExtrapolation) {
    // a >= 1 while the newer list is drawn: nothing blended.
    {
        const pair_state s = paired(capture_of(10, still(3)), capture_of(11, still(3)), 1.0);
        EXPECT_FALSE(s.cut);
        EXPECT_TRUE(std::all_of(s.tables.valid.begin(), s.tables.valid.end(), [](u8 v) { return v == 0; }));
        EXPECT_EQ(s.tables.matrix[1], matrix{});
    }
    // a = 1.5 drawing the older list: every valid record at its newer matrix,
    // moved on by half the mean step of the records that did not jump.
    const smooth_frame a = capture_of(10, {{at(0, 0, 10), {1}}, {at(5, 0, 10), {2}}, {at(-5, 0, 10), {3}}});
    const smooth_frame b = capture_of(11, {{at(1, 0, 10), {1}}, {at(6, 0, 10), {2}}, {at(-5, 4, 10), {3}}});
    pair_options o;
    o.draw_previous = true;
    const pair_state s = paired(a, b, 1.5, o);
    ASSERT_FALSE(s.cut) << "one jump of three";
    EXPECT_EQ(s.count_jumped, 1);
    EXPECT_FLOAT_EQ(s.tables.matrix[1][9], 1.5f);
    EXPECT_FLOAT_EQ(s.tables.matrix[2][9], 6.5f);
    EXPECT_FLOAT_EQ(s.tables.matrix[3][9], -4.5f) << "the jumped record moves with the scene too";
    EXPECT_FLOAT_EQ(s.tables.matrix[3][10], 4.0f);
}

TEST(Pairing, CutRulesEachSideOfTheirThresholds) {
    // Turns beyond the 0.77 cosine (about 39.6 degrees) jump; a fit sees no motion.
    const auto turned = [](int n, int jumps, f64 degrees) {
        std::vector<record_spec> older, newer;
        for (int i = 0; i < n; ++i) {
            const matrix p = at(static_cast<f32>(i) - 4, static_cast<f32>(i % 3), 10 + static_cast<f32>(i % 4));
            matrix q = turned_y(i < jumps ? degrees : 0, p[9], p[10], p[11]);
            older.push_back({p, {0x100 + static_cast<u32>(i)}});
            newer.push_back({q, {0x100 + static_cast<u32>(i)}});
        }
        return paired(capture_of(10, older), capture_of(11, newer), 0.5);
    };
    struct row {
        const char* name;
        pair_state s;
        s32 jumps;
        bool cut;
    };
    const auto missing = [](int paired_count) {
        return paired(capture_of(10, still(paired_count)),
                      capture_of(11, still(paired_count) + still(8, 0x900)), 0.5);
    };
    const auto stepped = [](f32 step) {
        return paired(capture_of(10, {{at(0, 0, 10), {1}}}), capture_of(11, {{at(step, 0, 10), {1}}}), 0.5);
    };
    const row rows[] = {
        {"nine paired, five jumped", turned(9, 5, 60), 5, true},
        {"nine paired, four jumped", turned(9, 4, 60), 4, false},
        {"turned 41 degrees: a jump", turned(1, 1, 41), 1, true},
        {"turned 38 degrees: no jump", turned(1, 1, 38), 0, false},
        {"a step of 3.1 at depth 10: a jump", stepped(3.1f), 1, true},
        {"a step of 2.9 at depth 10: no jump", stepped(2.9f), 0, false},
        {"8 missing against 63 paired", missing(63), 0, true},
        {"8 missing against 64 paired", missing(64), 0, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.s.count_jumped, r.jumps);
        EXPECT_EQ(r.s.cut, r.cut);
        if (r.cut) EXPECT_TRUE(std::all_of(r.s.tables.valid.begin(), r.s.tables.valid.end(), [](u8 v) { return v == 0; }));
    }
}

TEST(Pairing, RotationBlend) {
    matrix out{};
    // A quarter turn at a half: an eighth, the axes' lengths kept.
    out = at(0, 0, 10);
    ASSERT_TRUE(blend_rotation(turned_y(0), turned_y(90), 0.5, out));
    EXPECT_NEAR(yaw_of(out), 45, 1e-3);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(axis_length(out, k), 1, 1e-5);
    // A scaled object keeps its scale through the turn.
    matrix big = turned_y(90);
    for (int k = 0; k < 9; ++k) big[static_cast<std::size_t>(k)] *= 2;
    matrix small = turned_y(0);
    ASSERT_TRUE(blend_rotation(small, big, 0.5, out));
    EXPECT_NEAR(axis_length(out, 0), 1.5, 1e-4);
    // Turns below the 0.906 cosine (about 25 degrees) stay linear; beyond it they turn.
    EXPECT_FALSE(blend_rotation(turned_y(0), turned_y(24), 0.5, out));
    ASSERT_TRUE(blend_rotation(turned_y(0), turned_y(26), 0.5, out));
    EXPECT_NEAR(yaw_of(out), 13, 1e-3);
    // Ill-formed axes: no rotation blend.
    matrix flat = turned_y(60);
    flat[6] = flat[7] = flat[8] = 0;
    EXPECT_FALSE(blend_rotation(turned_y(0), flat, 0.5, out));

    // Through the pairing: a 30-degree turn, blended as a rotation or, with
    // the switch, entry by entry (the axes shrink).
    const smooth_frame a = capture_of(10, {{turned_y(0), {1}}}), b = capture_of(11, {{turned_y(30), {1}}});
    const pair_state turned = paired(a, b, 0.5);
    EXPECT_NEAR(axis_length(turned.tables.matrix[1], 0), 1, 1e-5);
    pair_options linear;
    linear.no_turn_blend = true;
    const pair_state plain = paired(a, b, 0.5, linear);
    EXPECT_NEAR(axis_length(plain.tables.matrix[1], 0), std::cos(15 * std::numbers::pi / 180), 1e-5);
}

TEST(Pairing, AChangeOfHandednessSwitchesAxesAtTheMiddle) {
    matrix mirrored = turned_y(0, 8, 0, 20);
    mirrored[6] = mirrored[7] = 0;
    mirrored[8] = -1;  // the third axis flipped
    const std::vector<record_spec> others = still(2, 0x300);
    const smooth_frame a = capture_of(10, std::vector<record_spec>{{turned_y(0, 0, 0, 20), {1}}} + others);
    const smooth_frame b = capture_of(11, std::vector<record_spec>{{mirrored, {1}}} + others);
    for (const f64 f : {0.25, 0.49, 0.51, 0.75}) {
        SCOPED_TRACE(f);
        const pair_state s = paired(a, b, f);
        ASSERT_FALSE(s.cut);
        const matrix& m = s.tables.matrix[1];
        EXPECT_FLOAT_EQ(m[8], f < 0.5 ? 1.0f : -1.0f);
        EXPECT_FLOAT_EQ(m[9], static_cast<f32>(8 * f)) << "the position glides";
    }
}

TEST(Pairing, PolarRotationOfAStretchedTurn) {
    const matrix t = turned_y(40);
    std::array<f32, 9> m{};
    for (int i = 0; i < 9; ++i) m[static_cast<std::size_t>(i)] = t[static_cast<std::size_t>(i)] * (i < 3 ? 3.0f : 0.5f);
    const std::array<f32, 9> r = polar_rotation(m);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(r[static_cast<std::size_t>(i)], t[static_cast<std::size_t>(i)], 1e-5);
}

TEST(Pairing, NonFiniteMatricesAreDrawnAsTheyStand) {
    const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
    const smooth_frame a = capture_of(10, {{at(0, 0, 10), {1}}, {at(nan, 0, 10), {2}}, {at(0, 0, 10), {3}}});
    const smooth_frame b = capture_of(11, {{at(0.1f, 0, 10), {1}}, {at(0, 0, 10), {2}}, {at(inf, 0, 10), {3}}});
    const pair_state s = paired(a, b, 0.5);
    EXPECT_FALSE(s.cut);
    EXPECT_EQ(s.tables.valid, (std::vector<u8>{0, 1, 0, 0}));
}

TEST(Pairing, LogLinesOnlyWhenAsked) {
    std::vector<record_spec> older, newer;
    for (int k = 0; k < 4; ++k) older.push_back({at(10.0f * k, 0, 50), {0x77}});
    for (int k = 1; k < 4; ++k) newer.push_back({at(10.0f * k, 0, 50), {0x77}});
    newer.push_back({at(0, 0, 50), {0x88}});
    const smooth_frame a = capture_of(10, older), b = capture_of(11, newer);
    pair_options o;
    EXPECT_EQ(video_test::logged([&] { paired(a, b, 0.5, o); }), "");
    o.log = true;
    EXPECT_EQ(video_test::logged([&] { paired(a, b, 0.5, o); }),
              "P frame 11 repaired 3\nM jumps 0 missing 1 paired 3 slots 5/5\n");
    o.redrawing = true;
    EXPECT_EQ(video_test::logged([&] { paired(a, b, 0.5, o); }), "M jumps 0 missing 1 paired 3 slots 5/5\n");
}

} // namespace
