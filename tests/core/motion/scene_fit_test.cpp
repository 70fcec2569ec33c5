// The scene fit: too few pairs, a scene that moved as one, a scene turned
// about the camera, re-pairing and dropping inside ambiguous runs, and the
// history with its reference window.

#include <gtest/gtest.h>

#include <numeric>

#include "motion_support.h"

namespace {

using namespace motion_test;

/// Records at the positions (each its own model unless `key` is given), moved by step and turned about y.
smooth_frame scene(s32 frame, const std::vector<std::array<f32, 3>>& at_positions, std::array<f32, 3> step = {},
                   f64 turn = 0, u32 key = 0) {
    const f64 r = turn * std::numbers::pi / 180.0;
    const f32 c = static_cast<f32>(std::cos(r)), s = static_cast<f32>(std::sin(r));
    std::vector<record_spec> records;
    for (std::size_t i = 0; i < at_positions.size(); ++i) {
        const std::array<f32, 3>& p = at_positions[i];
        // Turned about the eye: the position and the axes alike.
        const f32 x = c * p[0] + s * p[2], z = -s * p[0] + c * p[2];
        matrix m = turned_y(turn, x + step[0], p[1] + step[1], z + step[2]);
        records.push_back({m, {key ? key : 0x1000 + static_cast<u32>(i)}});
    }
    return capture_of(frame, records);
}

/// Record j of the newer capture paired with record j of the older.
std::vector<s32> one_to_one(std::size_t n) {
    std::vector<s32> m(n);
    std::iota(m.begin(), m.end(), 0);
    return m;
}

struct fitted {
    s32 changed;
    fit_state& f;
};

fitted fit(fit_state& f, const smooth_frame& a, const smooth_frame& b, std::vector<s32>& match,
           std::vector<u8> shifted = {}) {
    if (shifted.empty()) shifted.assign(b.records.size(), 0);
    f.fit_cut = f.fit_trusted = false;
    f.pair_residual.assign(b.records.size(), -1.0f);
    return {fit_pairs(f, a, b, match, shifted), f};
}

TEST(SceneFit, TheVerdictsOfTheSystemsCases) {
    const std::vector<std::array<f32, 3>> twenty = scattered(20);
    const std::vector<std::array<f32, 3>> seven(twenty.begin(), twenty.begin() + 7);
    f64 depth = 0;
    for (const auto& p : twenty) depth += std::max(1.0f, std::fabs(p[2]));

    struct row {
        const char* name;
        smooth_frame older, newer;
        bool with_reference;
        bool cut, trusted;
    };
    const row rows[] = {
        {"seven pairs: no fit", scene(10, seven), scene(11, seven, {0.5f, 0, 0}), false, false, false},
        {"twenty moved alike, no reference", scene(10, twenty), scene(11, twenty, {0.5f, 0, 0}), false, false, false},
        {"twenty moved alike after a fit of the same motion", scene(10, twenty), scene(11, twenty, {0.5f, 0, 0}), true,
         false, true},
        {"turned by 20 degrees about the camera", scene(10, twenty), scene(11, twenty, {}, 20), false, true, false},
        {"spread beyond 0.25", scene(10, twenty), scene(11, twenty, {9, 0, 0}), true, true, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fit_state f;
        if (r.with_reference) {
            // The fit of the frame before: the same motion.
            std::vector<s32> m = one_to_one(r.older.records.size());
            smooth_frame before = scene(9, twenty, {-0.5f, 0, 0});
            fit(f, before, r.older, m);
        }
        std::vector<s32> m = one_to_one(r.newer.records.size());
        fit(f, r.older, r.newer, m);
        EXPECT_EQ(f.fit_cut, r.cut);
        EXPECT_EQ(f.fit_trusted, r.trusted);
        if (r.older.records.size() < 9) {
            EXPECT_TRUE(std::all_of(f.pair_residual.begin(), f.pair_residual.end(), [](f32 e) { return e == -1.0f; }));
            EXPECT_FALSE(f.fit_history[0].written);
        }
    }
    // The translated scene's summary: no turn, residuals near 0, spread = 20 x step / the depths.
    fit_state f;
    smooth_frame a = scene(10, twenty), b = scene(11, twenty, {0.5f, 0, 0});
    std::vector<s32> m = one_to_one(b.records.size());
    fit(f, a, b, m);
    EXPECT_NEAR(f.fit_history[0].angle, 0, 1e-3);
    EXPECT_NEAR(f.fit_history[0].spread, 20 * 0.5 / depth, 1e-6);
    EXPECT_NEAR(f.fit_history[0].displacement[0], 0.5, 1e-6);
    for (std::size_t j = 1; j < b.records.size(); ++j) EXPECT_NEAR(f.pair_residual[j], 0, 1e-5);
    EXPECT_EQ(f.fit_history[0].older_frame, 10);
    EXPECT_EQ(f.fit_history[0].newer_frame, 11);
}

TEST(SceneFit, HistoryEntriesAndTheReferenceWindow) {
    const std::vector<std::array<f32, 3>> twenty = scattered(20);
    const auto fit_frames = [&](fit_state& f, s32 older, s32 newer) {
        smooth_frame a = scene(older, twenty), b = scene(newer, twenty, {0.5f, 0, 0});
        std::vector<s32> m = one_to_one(b.records.size());
        fit(f, a, b, m);
    };
    // An entry of the same newer frame is replaced, not added.
    fit_state f;
    fit_frames(f, 10, 11);
    fit_frames(f, 9, 11);
    EXPECT_EQ(f.next, 1u);
    EXPECT_EQ(f.fit_history[0].older_frame, 9);

    // The reference: a newer frame from four frames before the older capture up to it.
    struct row {
        s32 reference_newer;
        bool trusted;
    };
    for (const row r : {row{20, true}, row{16, true}, row{15, false}, row{21, false}}) {
        SCOPED_TRACE(r.reference_newer);
        fit_state g;
        fit_frames(g, r.reference_newer - 1, r.reference_newer);
        fit_frames(g, 20, 21);
        EXPECT_EQ(g.fit_trusted, r.trusted);
    }
}

TEST(SceneFit, RePairingAndDroppingInsideShiftedRuns) {
    // Sixteen single objects and a run of four of one model; the run's first
    // newer record was paired with the wrong older one.
    std::vector<std::array<f32, 3>> positions = scattered(16);
    std::vector<record_spec> older, newer;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const auto& p = positions[i];
        older.push_back({at(p[0], p[1], p[2]), {0x2000 + static_cast<u32>(i)}});
        newer.push_back({at(p[0] + 0.5f, p[1], p[2]), {0x2000 + static_cast<u32>(i)}});
    }
    for (int k = 0; k < 4; ++k) {
        older.push_back({at(-8.0f + 4 * k, 3, 30), {0x77}});
        newer.push_back({at(-7.5f + 4 * k, 3, 30), {0x77}});
    }
    const smooth_frame a = capture_of(10, older), b = capture_of(11, newer);
    const std::size_t run = 17;  // records 17..20: the run (record 0 first)
    std::vector<s32> match = one_to_one(b.records.size());
    std::vector<u8> shifted(b.records.size(), 0);
    for (std::size_t j = run; j < run + 4; ++j) shifted[j] = 1;

    {
        std::vector<s32> m = match;
        m[run] = static_cast<s32>(run + 1);  // 4 units off at depth 30: e about 0.13
        fit_state f;
        const fitted r = fit(f, a, b, m, shifted);
        EXPECT_EQ(r.changed, 1);
        EXPECT_EQ(m[run], static_cast<s32>(run)) << "re-paired with the older record that fits";
    }
    {
        // The same, with the right partner gone from the older capture: dropped.
        smooth_frame a2 = a;
        a2.records[run].models = {0x99};
        std::vector<s32> m = match;
        m[run] = static_cast<s32>(run + 1);
        fit_state f;
        const fitted r = fit(f, a2, b, m, shifted);
        EXPECT_EQ(r.changed, 1);
        EXPECT_EQ(m[run], -2);
    }
    {
        // Not in a shifted run: nothing changes.
        std::vector<s32> m = match;
        m[run] = static_cast<s32>(run + 1);
        fit_state f;
        EXPECT_EQ(fit(f, a, b, m).changed, 0);
    }
}

TEST(SceneFit, NonFinitePairsTakeNoPart) {
    const std::vector<std::array<f32, 3>> twenty = scattered(20);
    smooth_frame a = scene(10, twenty), b = scene(11, twenty, {0.5f, 0, 0});
    b.records[3].matrix[9] = std::numeric_limits<f32>::infinity();
    a.records[4].matrix[0] = std::numeric_limits<f32>::quiet_NaN();
    std::vector<s32> m = one_to_one(b.records.size());
    fit_state f;
    fit(f, a, b, m);
    EXPECT_EQ(f.pair_residual[3], -1.0f);
    EXPECT_EQ(f.pair_residual[4], -1.0f);
    EXPECT_NEAR(f.pair_residual[5], 0, 1e-5);
    EXPECT_NEAR(f.fit_history[0].displacement[0], 0.5, 1e-6);
}

} // namespace
