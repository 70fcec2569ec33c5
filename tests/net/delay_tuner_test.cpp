// The automatic input delay, on session members set by hand and a time the
// test passes in, as the online code's poll calls it.

#include <gtest/gtest.h>

#include <cmath>

#include "net/delay_tuner.h"
#include "session_harness.h"

using namespace qknet;
using namespace qknet_test;

namespace {

/// A session whose numbers the test sets, and the tuner that reads them.
struct Rig {
    RecordingLink link;
    ToyGame game;
    Session session{link, game, peer_info("T"), {}, false, {}};
    DelayTuner tuner;
    double now = 50000;

    Rig() {
        session.frame = 1000;
        session.ping_ms = 80;
        session.jitter_ms = 4;
        session.peer_budget = 2;
        session.tuning.input_delay = 1;
    }
    /// The first measurement, at a round trip of p ms without jitter.
    s32 first(double p) {
        session.ping_ms = p;
        session.jitter_ms = 0;
        return poll(0);
    }
    /// One poll of the owner: the tuner's answer applied as the online code applies it.
    s32 poll(double advance_ms, u32 frames = 6, bool between_rounds = false) {
        now += advance_ms;
        session.frame += frames;
        const s32 r = tuner.pick_delay(session, now, between_rounds);
        if (r >= 0 && r != session.tuning.input_delay) session.tuning.input_delay = std::min(r, 15);
        return r;
    }
};

TEST(DelayTuner, WantedDelayCoversHalfTheRoundTripBeyondThePeersRollback) {
    struct Row {
        double ping, jitter;
        s32 budget, wanted;
    };
    const Row rows[] = {
        {80, 4, 2, 1},    // ceil(44 / 17.384) - 2
        {20, 0, 2, 1},    // a round trip longer than a frame wants at least 1
        {10, 0, 2, 0},
        {80, 4, -1, 1},   // an unknown budget counts as 2
        {200, 10, -1, 5}, // ceil(110 / 17.384) = 7
        {200, 10, 9, 4},  // a budget counts up to 3
        {200, 10, 0, 7},
        {2000, 0, 0, 15}, // at most 15
        {17.4, 0, 2, 1},  // just above a frame
    };
    for (const Row& row : rows) {
        Rig rig;
        rig.session.ping_ms = row.ping;
        rig.session.jitter_ms = row.jitter;
        rig.session.peer_budget = row.budget;
        EXPECT_EQ(rig.tuner.wanted(rig.session, row.ping), row.wanted) << row.ping << " " << row.budget;
    }
}

TEST(DelayTuner, RollbackBudget) {
    struct Row {
        const char* what;
        u64 frames_run;
        double frame_cost, resim_cost;
        bool slow;
        s32 budget;
    };
    const Row rows[] = {
        {"too early to tell", 119, 4, 3, false, 3},
        {"too early, a slow machine", 10, 4, 3, true, 2},
        {"no frame cost yet", 500, 0, 0, true, 2},
        {"floor(11.884 / 3)", 500, 4, 3, false, 3},
        {"floor(11.884 / 6)", 500, 4, 6, false, 1},
        {"a frame of 17 ms", 500, 17, 3, false, 0},
        {"no resimulation yet: 0.8 x the frame cost", 500, 4, 0, false, 3},
        {"a cheap frame", 500, 0.05, 0.04, false, 3},
        {"0.8 x 10 ms", 500, 10, 0, false, 0},
    };
    for (const Row& row : rows) {
        Rig rig;
        rig.session.frames_run = row.frames_run;
        rig.session.frame_cost_ms = row.frame_cost;
        rig.session.resim_cost_ms = row.resim_cost;
        rig.tuner.slow = row.slow;
        EXPECT_EQ(rig.tuner.rollback_budget(rig.session), row.budget) << row.what;
    }
}

TEST(DelayTuner, NothingUntilFrame120AndARoundTripThenTheWantedDelayAtOnce) {
    struct Row {
        u32 frame;
        double ping;
        bool slow;
        s32 result;
        const char* line;
    };
    const Row rows[] = {
        {120, 80, false, -1, ""},
        {121, 0, false, -1, ""},
        {121, 80, false, 1, "ping 80 ms, jitter 4 ms"},
        {500, 200, true, 4, "ping 200 ms, jitter 4 ms, a slow frame here"},
    };
    for (const Row& row : rows) {
        Rig rig;
        rig.session.frame = row.frame;
        rig.session.ping_ms = row.ping;
        rig.tuner.slow = row.slow;
        EXPECT_EQ(rig.tuner.pick_delay(rig.session, rig.now, false), row.result) << row.frame;
        EXPECT_EQ(rig.tuner.log_line, row.line);
        EXPECT_EQ(rig.tuner.started, row.result >= 0);
    }
}

TEST(DelayTuner, ARaiseWaitsTwoSecondsThenStepsOneFrameEverySixFrames) {
    Rig rig;
    ASSERT_EQ(rig.first(20), 1); // first measurement
    rig.session.ping_ms = 200; // wants ceil(100 / 17.384) - 2 = 4
    for (int i = 0; i < 20; ++i) EXPECT_EQ(rig.poll(100), -1) << i; // up for 1.9 s
    rig.session.ping_ms = 20;
    EXPECT_EQ(rig.poll(100), -1);
    EXPECT_EQ(rig.tuner.raise_since, -1);
    rig.session.ping_ms = 200;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(rig.poll(100), -1) << i;
    EXPECT_EQ(rig.poll(100), 2); // up for 2 s: one frame more
    EXPECT_EQ(rig.tuner.log_line, "ping 200 ms, jitter 0 ms, for 2 s");
    EXPECT_EQ(rig.tuner.raised_to, 4);
    std::vector<s32> results;
    for (int i = 0; i < 14; ++i) results.push_back(rig.poll(20, 1));
    EXPECT_EQ(results, (std::vector<s32>{-1, -1, -1, -1, -1, 3, -1, -1, -1, -1, -1, 4, -1, -1}));
    EXPECT_EQ(rig.session.tuning.input_delay, 4);
}

TEST(DelayTuner, LoweringWaitsThreeSecondsThenAFrameASecondOrStraightDownBetweenRounds) {
    for (const bool between : {false, true}) {
        SCOPED_TRACE(between ? "between rounds" : "playing");
        Rig rig;
        ASSERT_EQ(rig.first(200), 4);
        rig.session.ping_ms = 20; // 1.1 x 20 wants 1
        std::vector<std::pair<double, s32>> changes;
        for (int i = 0; i < 80; ++i) {
            const s32 r = rig.poll(100, 6, between);
            if (r >= 0) changes.push_back({rig.now - 50000, r});
        }
        if (between) {
            ASSERT_EQ(changes.size(), 1u);
            EXPECT_EQ(changes[0], (std::pair<double, s32>{3100, 1}));
            EXPECT_EQ(rig.tuner.log_line, "ping 20 ms, jitter 0 ms, between rounds");
        } else {
            EXPECT_EQ(changes, (std::vector<std::pair<double, s32>>{{3100, 3}, {4100, 2}, {5100, 1}}));
            EXPECT_EQ(rig.tuner.log_line, "ping 20 ms, jitter 0 ms");
        }
        EXPECT_EQ(rig.session.tuning.input_delay, 1);
    }
}

TEST(DelayTuner, ATrialStartsFailsTwiceAndNeverComesBack) {
    Rig rig;
    ASSERT_EQ(rig.first(20), 1);
    std::vector<std::pair<double, std::string>> trials;
    std::vector<std::pair<double, s32>> changes;
    // Twenty frames held back every 3 s: always many.
    for (int i = 0; i < 4000; ++i) {
        if (i % 30 == 0) rig.session.window_stalls += 20;
        const std::string before = rig.tuner.log_line;
        const s32 r = rig.poll(100);
        const double t = rig.now - 50000;
        if (r >= 0) changes.push_back({t, r});
        if (rig.tuner.log_line != before && rig.tuner.log_line.find("held back") != std::string::npos)
            trials.push_back({t, rig.tuner.log_line});
    }
    ASSERT_EQ(trials.size(), 2u);
    EXPECT_EQ(trials[0], (std::pair<double, std::string>{15000, "20 frames held back in 3 s"}));
    EXPECT_GE(trials[1].first, 21000 + 120000);
    EXPECT_EQ(rig.tuner.trial_fails, 2);
    EXPECT_EQ(rig.tuner.no_trial_before, 1e300);
    // Each trial raises one frame at once and, once it failed, lowers it again.
    ASSERT_GE(changes.size(), 4u);
    EXPECT_EQ(changes[0], (std::pair<double, s32>{15000, 2}));
    EXPECT_EQ(changes[1].second, 1);
    EXPECT_GE(changes[1].first, 21000 + 3000);
    EXPECT_EQ(changes[2], (std::pair<double, s32>{trials[1].first, 2}));
    EXPECT_EQ(changes[3].second, 1);
    EXPECT_EQ(changes.size(), 4u);
    EXPECT_EQ(rig.session.tuning.input_delay, 1);
}

TEST(DelayTuner, ATrialThatHelpsKeepsTheHigherDelayForItsHold) {
    Rig rig;
    ASSERT_EQ(rig.first(20), 1);
    for (int i = 0; i < 220; ++i) {
        // Held back often before the trial, hardly during it.
        if (i % 30 == 0) rig.session.window_stalls += rig.session.tuning.input_delay == 1 ? 20 : 1;
        rig.poll(100);
    }
    EXPECT_EQ(rig.tuner.trial_fails, 0);
    EXPECT_FALSE(rig.tuner.trial);
    // 22 s after the start: the trial ran its two windows and the hold lasts to 30 s.
    EXPECT_EQ(rig.session.tuning.input_delay, 2);
    for (int i = 0; i < 150; ++i) rig.poll(100);
    EXPECT_EQ(rig.session.tuning.input_delay, 1) << "after the hold the lower delay comes back";
}

TEST(DelayTuner, NoTrialWhileARaiseIsPending) {
    Rig rig;
    ASSERT_EQ(rig.first(20), 1);
    for (int i = 0; i < 140; ++i) {
        if (i % 30 == 0) rig.session.window_stalls += 20;
        rig.poll(100);
    }
    // A raise to 3 on its way, its next step not due yet, when the window
    // at 15 s would start a trial.
    rig.session.ping_ms = 150; // wants ceil(75 / 17.384) - 2 = 3
    rig.tuner.raised_to = 3;
    rig.tuner.last_step_frame = rig.session.frame;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(rig.poll(100, 0), -1);
    ASSERT_EQ(rig.now - 50000, 15000);
    EXPECT_FALSE(rig.tuner.trial);
    EXPECT_EQ(rig.tuner.log_line.find("held back"), std::string::npos);
    EXPECT_TRUE(rig.tuner.prev_many_held);
    EXPECT_EQ(rig.poll(100, 6), 2) << "the raise goes on";
}

} // namespace
