// Frame pacing on a clock the tests move: the frames due, the catch-up limit,
// gaps, fast forward, online slow-down, even pacing, the display's rate and
// the sound queue over a long run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "fake_clock.h"
#include "host/frame/frame_pacing.h"

namespace {

/// Pacing driven pass by pass; every frame due runs.
struct pacer {
    frame_pacing p;
    fake_clock clock;
    frames_due_result last;

    explicit pacer(pacing_switches s = {}) { p.start(s, clock.t); }

    int pass(double ms, const pass_facts& facts = {}) {
        clock.advance_ms(ms);
        last = p.frames_due(clock.t, facts);
        p.frames_done += static_cast<u64>(last.due);
        p.frames_ran();
        return last.due;
    }
};

TEST(FramePacing, StepHzRunsExactlyOneFrameEveryPassWhateverTheClockSays) {
    pacing_switches s;
    s.step_hz = board_hz;
    pacer t(s);
    pass_facts with_sound;
    with_sound.sound_queued = 60000;  // neither the queue nor its stall steers a stepped run
    const double gaps_ms[] = {0.0, 1.0, 16.7, 250.0, 3000.0};
    for (int i = 0; i < 1000; ++i) {
        const double before = t.p.schedule;
        ASSERT_EQ(t.pass(gaps_ms[i % 5], with_sound), 1) << "pass " << i;
        EXPECT_NEAR(t.p.schedule, before + 1.0, 1e-6);
    }
    EXPECT_EQ(t.p.frames_done, 1000u);
}

TEST(FramePacing, FramesFallDueAtTheBoardsRate) {
    // A 60 Hz pass rate and a 75 Hz one both run the board's rate over ten minutes.
    for (const double pass_ms : {1000.0 / 60.0, 1000.0 / 75.0, 7.0}) {
        SCOPED_TRACE(pass_ms);
        pacer t;
        const int passes = static_cast<int>(600'000.0 / pass_ms);
        int most = 0;
        for (int i = 0; i < passes; ++i) most = std::max(most, t.pass(pass_ms));
        EXPECT_NEAR(static_cast<double>(t.p.frames_done), board_hz * passes * pass_ms / 1000.0, 1.5);
        EXPECT_LE(most, 2);
    }
}

TEST(FramePacing, ASlowPassRunsAtMostItsShareAndTheScheduleMovesOn) {
    pacer t;
    for (int i = 0; i < 300; ++i) t.pass(1000.0 / 60.0);
    // 1.5 s late, but no gap: the limit from the average pass time (about one frame) holds.
    const int max = std::max(1, static_cast<int>(std::ceil(board_hz * (t.p.frame_time + (0.1 - t.p.frame_time) * 0.05) + 0.25)));
    const u64 done = t.p.frames_done;
    t.clock.advance_ms(1500.0);
    const frames_due_result r = t.p.frames_due(t.clock.t, {});
    EXPECT_EQ(r.due, max);
    EXPECT_LT(t.p.schedule, static_cast<double>(done + static_cast<u64>(max) + 1));
    EXPECT_FALSE(r.clear_sound);
    t.p.frames_done += static_cast<u64>(r.due);
    t.p.frames_ran();
    // No burst follows: the next passes are back to about a frame each.
    for (int i = 0; i < 10; ++i) EXPECT_LE(t.pass(1000.0 / 60.0), 1);

    // A machine that takes 50 ms a pass settles at ceil(rate x 0.05 + 0.25) = 4 frames a pass at most.
    pacer slow;
    int most = 0;
    for (int i = 0; i < 600; ++i) most = std::max(most, slow.pass(80.0));
    EXPECT_EQ(most, 5);  // 0.08 s: ceil(4.85)
}

TEST(FramePacing, AGapOverTwoSecondsRestartsThePacingAndSaysSoFiveTimes) {
    pacer t;
    for (int i = 0; i < 100; ++i) t.pass(1000.0 / 60.0);
    ::testing::internal::CaptureStderr();
    for (int gap = 0; gap < 7; ++gap) {
        const u64 done = t.p.frames_done;
        EXPECT_LE(t.pass(3000.0), 1);
        EXPECT_TRUE(t.last.clear_sound);
        EXPECT_LE(t.p.frames_done, done + 1);
        EXPECT_DOUBLE_EQ(t.p.sound_level, 3.0 * sound_frame_bytes);
        EXPECT_FALSE(t.pass(1000.0 / 60.0) > 1);
        EXPECT_FALSE(t.last.clear_sound);
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = log.find("a 3.0 s gap (asleep?): the pacing starts again\n", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 5u) << log;
    EXPECT_EQ(t.p.gap_messages, 7);

    // Exactly 2 s is no gap.
    pacer edge;
    edge.pass(2000.0);
    EXPECT_FALSE(edge.last.clear_sound);
}

TEST(FramePacing, TabRunsEightFramesAPassAndReleasingItBringsNoBurst) {
    pacer t;
    for (int i = 0; i < 100; ++i) t.pass(1000.0 / 60.0);
    pass_facts tab;
    tab.tab_held = true;
    for (int i = 0; i < 20; ++i) {
        t.clock.advance_ms(1000.0 / 60.0);
        const frames_due_result r = t.p.frames_due(t.clock.t, tab);
        EXPECT_EQ(r.due, 8);
        EXPECT_DOUBLE_EQ(t.p.schedule, static_cast<double>(t.p.frames_done + 8));
        t.p.frames_done += 8;
        t.p.frames_ran();
    }
    for (int i = 0; i < 20; ++i) EXPECT_LE(t.pass(1000.0 / 60.0), 1);

    // Online, Tab does nothing.
    tab.online_play = true;
    pacer online;
    EXPECT_LE(online.pass(1000.0 / 60.0, tab), 1);
}

TEST(FramePacing, OnlineALeadSlowsTwoPercentAFrameAtMostSix) {
    frame_pacing p;
    struct row {
        std::optional<double> advantage;
        double factor;
    };
    const row rows[] = {
        {std::nullopt, 1.0}, {0.0, 1.0}, {1.0, 0.98}, {2.5, 0.95}, {3.0, 0.94}, {10.0, 0.94}, {-4.0, 1.0},
    };
    for (const row& r : rows) {
        pass_facts f;
        f.online_play = true;
        f.frame_advantage = r.advantage;
        f.sound_queued = 0;  // the sound queue never steers an online match
        EXPECT_NEAR(p.rate(f), board_hz * r.factor, 1e-9) << r.advantage.value_or(-99);
    }
    pass_facts offline;
    offline.frame_advantage = 3.0;
    EXPECT_DOUBLE_EQ(p.rate(offline), board_hz);
}

TEST(FramePacing, PausedPassesRunNothingAndLeaveNothingToCatchUp) {
    pacer t;
    for (int i = 0; i < 100; ++i) t.pass(1000.0 / 60.0);
    for (int i = 0; i < 90; ++i) {
        t.clock.advance_ms(1000.0 / 60.0);
        t.p.paused(t.clock.t);
        EXPECT_DOUBLE_EQ(t.p.schedule, static_cast<double>(t.p.frames_done));
    }
    EXPECT_LE(t.pass(1000.0 / 60.0), 1);
}

/// Passes of a 60 Hz display with vsync whose times jitter around the refresh.
struct even_run {
    pacer t;
    pass_facts facts;
    explicit even_run(pacing_switches s = {}) : t(s) {
        facts.captures_on = true;
        t.p.look_at_display(t.clock.t, 60.0, true, -1);
    }
};

TEST(FramePacing, EvenPacingCountsWholeRefreshesWhenThePassesKeepStep) {
    even_run run;
    const double jitter[] = {14.2, 19.1, 16.0, 17.4, 15.1, 18.2};
    for (int i = 0; i < 300; ++i) run.t.pass(jitter[i % 6], run.facts);
    ASSERT_NEAR(run.t.p.pass_interval, 1.0 / 60.0, 0.002);
    double least = 1.0, most = 0.0;
    for (int i = 0; i < 600; ++i) {
        const double paced = run.t.p.paced_time;
        run.t.pass(jitter[i % 6], run.facts);
        const double step = run.t.p.paced_time - paced;
        least = std::min(least, step);
        most = std::max(most, step);
        ASSERT_LE(std::abs(run.t.p.real_time - run.t.p.paced_time), 2.0 / 60.0);
    }
    // Each pass counts close to one refresh, though the clock said 14 to 19 ms.
    EXPECT_GT(least, 1.0 / 60.0 - 0.001);
    EXPECT_LT(most, 1.0 / 60.0 + 0.001);

    // Each condition that turns it off: the pass counts the clock's time.
    struct off_case {
        const char* what;
        void (*apply)(pacing_switches&, pass_facts&, bool& vsync);
    };
    const off_case cases[] = {
        {"QK_NO_EVEN_PACE", [](pacing_switches& s, pass_facts&, bool&) { s.no_even_pace = true; }},
        {"QK_HIDDEN", [](pacing_switches& s, pass_facts&, bool&) { s.hidden = true; }},
        {"no captures", [](pacing_switches&, pass_facts& f, bool&) { f.captures_on = false; }},
        {"window hidden", [](pacing_switches&, pass_facts& f, bool&) { f.window_shown = false; }},
        {"no vsync", [](pacing_switches&, pass_facts&, bool& v) { v = false; }},
    };
    for (const off_case& c : cases) {
        SCOPED_TRACE(c.what);
        pacing_switches s;
        pass_facts f;
        f.captures_on = true;
        bool vsync = true;
        c.apply(s, f, vsync);
        pacer t(s);
        t.p.look_at_display(t.clock.t, 60.0, vsync, -1);
        for (int i = 0; i < 300; ++i) t.pass(jitter[i % 6], f);
        EXPECT_EQ(t.p.paced_time, 0.0);
        EXPECT_EQ(t.p.real_time, 0.0);
    }
}

TEST(FramePacing, TheDisplayIsLookedAtOnceASecondAndGivesTheFrameLimit) {
    struct row {
        std::optional<double> refresh;
        int setting;
        double limit;
        double effective;
    };
    const row rows[] = {
        {60.0, 0, 1'000'000.0, 60.0}, {60.0, -1, 60.0, 60.0}, {144.0, -1, 144.0, 144.0},
        {std::nullopt, -1, 60.0, 0.0}, {0.0, -1, 60.0, 0.0},  {75.0, 30, 30.0, 75.0},
    };
    for (const row& r : rows) {
        frame_pacing p;
        p.look_at_display(1, r.refresh, true, r.setting);
        EXPECT_DOUBLE_EQ(p.frame_limit, r.limit) << r.setting;
        EXPECT_DOUBLE_EQ(p.effective_rate, r.effective);
        EXPECT_TRUE(p.vsync);
    }

    frame_pacing p;
    p.look_at_display(1'000, 60.0, true, -1);
    p.look_at_display(900'000'000, 144.0, false, -1);  // within the second: not looked at
    EXPECT_DOUBLE_EQ(p.refresh_rate, 60.0);
    EXPECT_TRUE(p.vsync);
    p.look_at_display(1'000'001'001, std::nullopt, false, -1);
    EXPECT_DOUBLE_EQ(p.refresh_rate, 0.0);
    EXPECT_DOUBLE_EQ(p.effective_rate, 0.0);
    EXPECT_FALSE(p.vsync);

    // A judged rate stands while the display's mode stays, and goes with a new mode.
    p.look_at_display(3'000'000'000, 60.0, true, -1);
    p.screen.judged_rate = 30.0;
    p.look_at_display(4'500'000'000, 60.0, true, -1);
    EXPECT_DOUBLE_EQ(p.effective_rate, 30.0);
    EXPECT_DOUBLE_EQ(p.frame_limit, 30.0);
    p.look_at_display(6'000'000'000, 120.0, true, -1);
    EXPECT_DOUBLE_EQ(p.screen.judged_rate, 0.0);
    EXPECT_DOUBLE_EQ(p.effective_rate, 120.0);
}

TEST(FramePacing, TheTestScreenSwitchStandsForTheDisplayModeWithVsyncOn) {
    struct row {
        const char* value;
        double real;
        double reported;
    };
    const row rows[] = {{"30,60", 30.0, 60.0}, {"50", 50.0, 120.0}, {"1", 0.0, 120.0}, {"0.5,60", 0.0, 120.0},
                       {"1e9", 1e9, 120.0}, {"1e10", 0.0, 120.0}, {"inf", 0.0, 120.0}, {"nan", 0.0, 120.0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.value);
        ::setenv("QK_TEST_SCREEN_HZ", r.value, 1);
        const pacing_switches s = pacing_switches::from_environment();
        ::unsetenv("QK_TEST_SCREEN_HZ");
        EXPECT_DOUBLE_EQ(s.test_screen_hz, r.real);
        frame_pacing p;
        p.start(s, 0);
        p.look_at_display(1, 75.0, false, -1);
        EXPECT_DOUBLE_EQ(p.refresh_rate, r.real > 0 ? r.reported : 75.0);
        EXPECT_EQ(p.vsync, r.real > 0);
    }
}

/// An hour of play against a sound device whose clock runs `drift` faster
/// than ours. Each pass the device takes its bytes, the frames due run and
/// each puts its samples (48 kHz at the board's rate: about 834.4 a frame).
struct sound_hour {
    int dropouts = 0;        ///< frames put into an empty queue (after warm-up)
    double most_queued = 0;  ///< bytes, after warm-up
    double mean_queued = 0;
    double final_queued = 0;

    sound_hour(double drift, bool steer) {
        pacer t;
        double queued = 0, samples_owed = 0, sum = 0;
        long counted = 0;
        u32 lcg = 12345;
        const double device_bytes_per_ns = 48000.0 * 4.0 * (1.0 + drift) / 1e9;
        const u64 start = t.clock.t;
        const u64 warm = start + 10'000'000'000ull;
        const u64 hour = start + 3'600'000'000'000ull;
        u64 previous = t.clock.t;
        while (t.clock.t < hour) {
            // Passes at about 60 Hz, 13 to 20 ms apart.
            lcg = lcg * 1664525u + 1013904223u;
            t.clock.advance_ms(13.0 + 7.0 * static_cast<double>(lcg >> 8) / 16777216.0);
            queued = std::max(0.0, queued - device_bytes_per_ns * static_cast<double>(t.clock.t - previous));
            previous = t.clock.t;
            pass_facts f;
            if (steer) f.sound_queued = static_cast<int>(queued);
            const frames_due_result r = t.p.frames_due(t.clock.t, f);
            // Measured where the pacing looks: before this pass's frames.
            if (t.clock.t > warm) {
                most_queued = std::max(most_queued, queued);
                sum += queued;
                ++counted;
            }
            for (int i = 0; i < r.due; ++i) {
                ++t.p.frames_done;
                if (queued == 0 && t.clock.t > warm) ++dropouts;
                samples_owed += 48000.0 / board_hz;
                const double whole = std::floor(samples_owed);
                samples_owed -= whole;
                queued += whole * 4.0;
            }
            t.p.frames_ran();
        }
        mean_queued = sum / static_cast<double>(counted);
        final_queued = queued;
    }
};

TEST(FramePacing, TheSoundQueueStaysNearThreeFramesForAnHourWhateverTheDevicesClock) {
    for (const double drift : {-0.005, -0.001, 0.0, 0.001, 0.005}) {
        SCOPED_TRACE(drift);
        const sound_hour run(drift, true);
        EXPECT_EQ(run.dropouts, 0);
        EXPECT_NEAR(run.mean_queued / sound_frame_bytes, 3.0, 1.2);
        EXPECT_LT(run.most_queued, 7.0 * sound_frame_bytes);
        EXPECT_NEAR(run.final_queued / sound_frame_bytes, 3.0, 2.5);
    }
    // The nominal rate alone: a fast device runs dry over and over, a slow one
    // piles up seconds of latency.
    EXPECT_GT(sound_hour(0.001, false).dropouts, 1000);
    EXPECT_GT(sound_hour(-0.001, false).final_queued, 3.0 * 48000 * 4);
}

TEST(FramePacing, AStalledSoundDeviceStopsTheGameAndSaysSoOnce) {
    pacer t;
    pass_facts f;
    f.sound_queued = sound_queue_limit + 1;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 30; ++i) EXPECT_EQ(t.pass(1000.0 / 60.0, f), 0);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "sound: 295 ms queued (the device is slow or stalled): the game waits for it\n");
    // The queue at the limit, or no stream at all, lets it go on.
    f.sound_queued = sound_queue_limit;
    EXPECT_LE(t.pass(1000.0 / 60.0, f), 1);
    EXPECT_GE(t.pass(40.0, pass_facts{}), 1);
}

TEST(FramePacing, ANearlyEmptyQueueIsToppedUpToThreeFrames) {
    pacer t;
    for (int i = 0; i < 100; ++i) t.pass(1000.0 / 60.0);
    pass_facts f;
    f.sound_queued = 0;
    // Three frames at once, though the pass is 1 ms after the last.
    EXPECT_EQ(t.pass(1.0, f), 3);
    f.sound_queued = 5004;  // a frame and a half: no top-up
    EXPECT_EQ(t.pass(1.0, f), 0);
    f.tab_held = true;  // Tab's frames are not heard: nothing to top up, 8 as always
    f.sound_queued = 0;
    EXPECT_EQ(t.pass(1.0, f), 8);
}

} // namespace
