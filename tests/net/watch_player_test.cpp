// The watcher's playback on the toy game: the buffer and its spread, catch-up
// bursts, real-time play, running dry and the end of the feed, the host's
// hashes checked a quarter at a time, snapshots and their refusals, and the
// pacing of the lobby requests.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "net/link.h"
#include "net/session.h"
#include "net/watch_player.h"
#include "toy_game.h"

namespace {

namespace w = qknet::watch;
using qknet_test::ToyGame;

constexpr u64 match = 0x1234;

/// The toy game with snapshots: its fingerprint, limits and a loader that may drop a byte.
class SnapGame : public ToyGame {
public:
    u32 print = 0x51;
    bool short_load = false;
    u32 fingerprint() const override { return print; }
    qknet::SnapshotLimits snapshot_limits() const override { return {state_size, state_size}; }
    bool load_snapshot(const std::vector<unsigned char>& s, const std::vector<unsigned char>&, u32) override {
        if (!load(s)) return false;
        if (short_load) state[100] ^= 1;
        return true;
    }
};

class NowhereLink : public qknet::Link {
public:
    void send(const char*, int) override {}
    bool receive(std::vector<unsigned char>&) override { return false; }
};

/// A played match: its start and inputs, and the state before each frame on the host.
struct Match {
    w::Start start;
    std::vector<u16> inputs;
    std::vector<std::vector<unsigned char>> before;

    explicit Match(u32 frames, u32 corrupt_at = qknet::no_frame) {
        start.match = match;
        start.header.game = "qk1";
        start.header.snap = true;
        start.start_bytes = {'Q', 'K', 7};
        SnapGame host;
        host.corrupt_at = corrupt_at;
        host.begin(start.start_bytes);
        NowhereLink link;
        qknet::Session::Tuning tuning;
        tuning.token = 1;
        const qknet::Session idle(link, host, {}, tuning, false, {});
        for (u32 f = 0; f < frames; ++f) {
            const std::uint16_t words[2] = {static_cast<u16>(f * 7 + 1), static_cast<u16>(f * 13 + 5)};
            inputs.push_back(words[0]);
            inputs.push_back(words[1]);
            before.push_back(host.state);
            host.step(words, false, idle);
        }
    }

    /// Frames [first, first + n) with the host's hashes of the frames listed.
    w::RelayedFrames batch(u32 first, u32 n, u32 held, std::vector<u32> hashed = {}, u8 lobby_state = 0) const {
        w::RelayedFrames r;
        r.match = match;
        r.held = held;
        r.lobby_state = lobby_state;
        r.watchers = 3;
        r.frames.match = match;
        r.frames.first = first;
        r.frames.inputs.assign(inputs.begin() + first * 2, inputs.begin() + (first + n) * 2);
        for (u32 f : hashed) r.frames.hashes.push_back({f, w::state_hash(before[f], 0)});
        r.frames.tally[0] = 2;
        return r;
    }
};

/// A player on its own game whose burst clock moves only when the test says.
struct Watcher {
    SnapGame game;
    w::Player player{game, w::Timing{}};
    double clock = 0;
    double step_ms = 0;  ///< how far the clock moves at each reading
    Watcher() {
        player.clock = [this] { return clock += step_ms; };
    }
};

int frames_for(double ms) { return static_cast<int>(std::ceil(ms / w::Timing{}.frame_ms)); }

TEST(WatchPlayer, TheTimingFiguresGiveTheBufferAndMargin) {
    const w::Timing t;
    EXPECT_EQ(t.frame_ms, 17.38400004450304);
    EXPECT_EQ(frames_for(t.catch_up_margin_ms), 461);
    EXPECT_EQ(frames_for(t.buffer_floor_ms), 87);
    EXPECT_EQ(t.burst_limit, 600);
    EXPECT_EQ(t.budget_ms, 8);
    EXPECT_EQ(t.poll_base_ms, 1000);
    EXPECT_EQ(t.poll_ceiling_ms, 10000);
    EXPECT_EQ(t.buffer_ceiling_ms, 8000);
}

TEST(WatchPlayer, StartLoadsOrFailsForGood) {
    const Match m(1);
    Watcher ok;
    EXPECT_EQ(ok.player.next_request(0), "start");
    EXPECT_TRUE(ok.player.start(m.start));
    EXPECT_EQ(ok.player.state, w::Player::loaded);
    EXPECT_EQ(ok.game.blob, m.start.start_bytes);
    EXPECT_EQ(ok.player.frames_due(nullptr, -1), 0);  // nothing runs before frames

    Watcher bad;
    bad.game.refuse_begin = true;
    EXPECT_FALSE(bad.player.start(m.start));
    EXPECT_EQ(bad.player.state, w::Player::bad_start);
    EXPECT_EQ(bad.player.error, "The match's start couldn't be loaded.");
    EXPECT_EQ(bad.player.next_request(1e9), "");
    EXPECT_FALSE(bad.player.add_frames(m.batch(0, 1, 1), 0));
}

TEST(WatchPlayer, FramesAreTakenOnlyWhereTheyJoinWhatIsHeld) {
    const Match m(100);
    struct Case {
        const char* what;
        u32 first, n;
        u32 received_after;
    };
    // The player holds frames 0..19 before each case.
    const Case cases[] = {
        {"joining at the end", 20, 10, 30},
        {"overlapping what is held", 15, 10, 25},
        {"wholly older", 5, 10, 20},
        {"a gap is left unfilled", 21, 10, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Watcher v;
        v.player.start(m.start);
        ASSERT_TRUE(v.player.add_frames(m.batch(0, 20, 20), -1));
        EXPECT_EQ(v.player.state, w::Player::filling);
        EXPECT_TRUE(v.player.add_frames(m.batch(c.first, c.n, 40), -1));
        ASSERT_EQ(v.player.received(), c.received_after);
        for (u32 i = 0; i < c.received_after * 2; ++i) EXPECT_EQ(v.player.inputs[i], m.inputs[i]);
        EXPECT_EQ(v.player.held, 40u);
        EXPECT_EQ(v.player.watchers, 3u);
        EXPECT_EQ(v.player.tally[0], 2);
    }

    Watcher v;
    EXPECT_FALSE(v.player.add_frames(m.batch(0, 5, 5), 0)) << "not started";
    v.player.start(m.start);
    w::RelayedFrames none = m.batch(0, 5, 5);
    none.match = 0;
    EXPECT_FALSE(v.player.add_frames(none, 0));
    EXPECT_EQ(v.player.state, w::Player::loaded) << "a record without a match ends nothing";
    w::RelayedFrames other = m.batch(0, 5, 5);
    other.match = match + 1;
    EXPECT_FALSE(v.player.add_frames(other, 0));
    EXPECT_EQ(v.player.state, w::Player::over);
    EXPECT_EQ(v.player.error, "next");
    EXPECT_EQ(v.player.received(), 0u);
    EXPECT_EQ(v.player.frames_due(nullptr, -1), 0);

    w::RelayedFrames crowd = m.batch(0, 5, 5);
    crowd.watchers = 5000000;
    Watcher c;
    c.player.start(m.start);
    c.player.add_frames(crowd, 0);
    EXPECT_EQ(c.player.watchers, 1000000u);
}

TEST(WatchPlayer, TheSpreadIsTheLargestLatenessThenTheSecondLargestFromFiftySamples) {
    const Match m(200);
    struct Case {
        int samples;
        double expected;
    };
    // Batches of one frame arrive every frame period, on time but for sample 1
    // (200 ms late) and sample 2 (120 ms late).
    const Case cases[] = {{3, 0}, {4, 200}, {49, 200}, {50, 120}, {60, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        Watcher v;
        v.player.start(m.start);
        for (int i = 0; i < c.samples; ++i) {
            const double late = i == 1 ? 200 : i == 2 ? 120 : 0;
            v.player.add_frames(m.batch(static_cast<u32>(i), 1, static_cast<u32>(i + 1)),
                                1000 + (i + 1) * w::Timing{}.frame_ms + late);
        }
        EXPECT_NEAR(v.player.spread(), c.expected, 1e-6);
    }

    // Only batches that reach the live edge are samples, and only those of the last 10 s.
    Watcher v;
    v.player.start(m.start);
    v.player.add_frames(m.batch(0, 10, 50), 0);
    EXPECT_TRUE(v.player.arrivals.empty());
    EXPECT_EQ(v.player.last_arrival, -1);
    for (int i = 0; i < 5; ++i) v.player.add_frames(m.batch(0, 50, 50), i * 4000.0);
    EXPECT_EQ(v.player.arrivals.size(), 3u);
    EXPECT_EQ(v.player.last_arrival, 16000);
}

TEST(WatchPlayer, TheTargetRisesAtOnceAndGlidesDownSlowly) {
    const Match m(400);
    Watcher v;
    v.player.start(m.start);
    v.player.add_frames(m.batch(0, 1, 1), 0);
    v.player.now = 0;
    v.player.frames_due(nullptr, -1);
    EXPECT_EQ(v.player.target, 1500) << "three samples or fewer: the floor on the first call";

    v.player.target = 3000;
    v.player.dry_time = 0;
    v.player.now = 3000;
    v.player.frames_due(nullptr, -1);
    EXPECT_EQ(v.player.target, 3000) << "within 3 s of running dry it stays";
    v.player.now = 3001;
    v.player.frames_due(nullptr, -1);
    EXPECT_DOUBLE_EQ(v.player.target, 3000 - 1500 * 0.003);
}

TEST(WatchPlayer, AFarBehindPlayerCatchesUpInBurstsOfAtMost600) {
    const Match m(2000);
    Watcher v;
    std::vector<bool> hook;
    v.player.catch_up_hook = [&](bool on) { hook.push_back(on); };
    v.player.start(m.start);
    v.player.add_frames(m.batch(0, 2000, 2000), 0);
    bool caught = true;
    EXPECT_EQ(v.player.frames_due(&caught, -1), 600);
    EXPECT_FALSE(caught);
    EXPECT_EQ(hook, (std::vector<bool>{true, false}));
    EXPECT_EQ(v.player.frames_due(&caught, -1), 600);
    EXPECT_EQ(v.player.frames_due(&caught, -1), 600);
    EXPECT_FALSE(caught);
    EXPECT_EQ(v.player.state, w::Player::filling);
    // 200 left against a buffer of 87: the burst ends at the buffer and one frame runs in real time.
    EXPECT_EQ(v.player.frames_due(&caught, -1), 2000 - 1800 - 87 + 1);
    EXPECT_TRUE(caught);
    EXPECT_EQ(v.player.state, w::Player::playing);
    EXPECT_EQ(v.player.frames_unseen, 2000u - 1800 - 87 + 1800);
    EXPECT_EQ(v.player.catch_ups, 0u);
    // Every frame ran with its own inputs: the game is the host's.
    EXPECT_EQ(v.game.state, m.before[v.player.next]);
}

TEST(WatchPlayer, ABurstStopsOnceItsBudgetIsSpentButRunsAFrameAtLeast) {
    const Match m(1000);
    struct Case {
        double step_ms, budget;
        int ran;
    };
    // The clock is read when the burst begins and after each frame.
    const Case cases[] = {{1, 8, 9}, {1, -1, 9}, {1, 40, 41}, {100, 8, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget);
        Watcher v;
        v.step_ms = c.step_ms;
        v.player.start(m.start);
        v.player.add_frames(m.batch(0, 1000, 1000), 0);
        EXPECT_EQ(v.player.frames_due(nullptr, c.budget), c.ran);
    }
}

TEST(WatchPlayer, RealTimePlayFillsTheBufferRunsDryAndEndsWithTheFeed) {
    const Match m(400);
    Watcher v;
    v.player.start(m.start);
    v.player.add_frames(m.batch(0, 50, 50), 0);
    // Filling: fewer frames than the buffer's 87 run nothing.
    EXPECT_EQ(v.player.frames_due(nullptr, -1), 0);
    EXPECT_EQ(v.player.state, w::Player::filling);
    v.player.add_frames(m.batch(50, 50, 100), 0);
    bool caught = false;
    EXPECT_EQ(v.player.frames_due(&caught, -1), 100 - 87 + 1) << "a burst down to the buffer, then real time";
    EXPECT_TRUE(caught);
    // Playing on: one frame a call, a call of three skipped while the buffer is thin.
    int ran = 0, calls = 0;
    while (v.player.next < 100 && calls < 1000) {
        ran += v.player.frames_due(&caught, -1);
        ++calls;
    }
    EXPECT_EQ(ran, 100 - 14);
    EXPECT_GT(calls, ran) << "slowed down below a third of the buffer";
    const double before = v.player.target;
    v.player.now = 5000;
    EXPECT_EQ(v.player.frames_due(&caught, -1), 0);
    EXPECT_FALSE(caught);
    EXPECT_EQ(v.player.state, w::Player::dry);
    EXPECT_EQ(v.player.dry_runs, 1u);
    EXPECT_NEAR(v.player.target, before + 2 * w::Timing{}.frame_ms, 1e-9);
    EXPECT_EQ(v.player.dry_time, 5000);

    // The feed is over: what is left runs without slowing down, even below the buffer, then "over".
    v.player.add_frames(m.batch(100, 20, 120, {}, w::lobby_over), 5000);
    calls = 0;
    while (v.player.next < 120) {
        ASSERT_EQ(v.player.frames_due(nullptr, -1), 1);
        ++calls;
    }
    EXPECT_EQ(calls, 20);
    EXPECT_EQ(v.player.frames_due(nullptr, -1), 0);
    EXPECT_EQ(v.player.state, w::Player::over);
    EXPECT_EQ(v.player.error, "over");
    EXPECT_EQ(v.game.state, m.before[120]);
}

TEST(WatchPlayer, AFullBufferSpeedsUpEveryFourthStepAndALongFallCountsACatchUp) {
    const Match m(1200);
    Watcher v;
    v.player.start(m.start);
    v.player.add_frames(m.batch(0, 88, 88), 0);
    v.player.frames_due(nullptr, -1);
    ASSERT_EQ(v.player.state, w::Player::playing);
    // 88 + 25 more: past the buffer and its margin of a quarter (87 + 21).
    v.player.add_frames(m.batch(88, 30, 118), 0);
    int ran = 0;
    for (int i = 0; i < 8; ++i) ran += v.player.frames_due(nullptr, -1);
    EXPECT_GT(v.player.extra_frames, 0u);
    EXPECT_EQ(ran, 8 + static_cast<int>(v.player.extra_frames));
    // Falling more than the buffer and 461 frames behind while playing: a counted catch-up.
    v.player.add_frames(m.batch(118, 800, 918), 0);
    EXPECT_EQ(v.player.frames_due(nullptr, -1), 600);
    EXPECT_EQ(v.player.catch_ups, 1u);
}

TEST(WatchPlayer, TheHostsHashesAreCheckedAQuarterAFrame) {
    {
        const Match m(200);
        Watcher v;
        v.player.start(m.start);
        std::vector<std::pair<u32, u64>> matched;
        v.player.hash_hook = [&](u32 f, u64 hash) { matched.emplace_back(f, hash); };
        // Hash of frame 12 arrives; frame 14 is reached while 12's check runs and is skipped.
        v.player.add_frames(m.batch(0, 200, 200, {12, 14, 40}), 0);
        for (int i = 0; i < 30; ++i) v.player.run_frame(true);
        EXPECT_EQ(v.player.hashes_matched, 1u);
        EXPECT_EQ(v.player.state, w::Player::filling);
        for (int i = 0; i < 20; ++i) v.player.run_frame(true);
        EXPECT_EQ(v.player.hashes_matched, 2u);
        // The watcher's own hashes, each the host's state's.
        EXPECT_EQ(matched, (std::vector<std::pair<u32, u64>>{{12, w::state_hash(m.before[12], 0)},
                                                             {40, w::state_hash(m.before[40], 0)}}));
        v.player.add_frames(m.batch(200 - 1, 1, 200), 0);
        EXPECT_TRUE(v.player.hashes.empty()) << "hashes behind the next frame are let go";
    }
    // The host's game went another way at frame 30: its hash at 31 differs, found four frames on.
    const Match host(200, 30);
    const Match plain(200);
    Watcher v;
    v.player.start(plain.start);
    w::RelayedFrames r = plain.batch(0, 200, 200);
    r.frames.hashes.push_back({31, w::state_hash(host.before[31], 0)});
    v.player.add_frames(r, 0);
    int ran = 0;
    while (ran < 100 && v.player.run_frame(true)) ++ran;
    EXPECT_EQ(ran, 31 + 4) << "the fourth quarter's frame doesn't run";
    EXPECT_EQ(v.player.state, w::Player::failed);
    EXPECT_EQ(v.player.error, "The match went out of step here at frame 31 (the players' game and this one differ).");
    EXPECT_EQ(v.player.frames_due(nullptr, -1), 0);
    EXPECT_EQ(v.player.next_request(1e9), "");
}

TEST(WatchPlayer, TheHashCheckSkipsTheUnhashedPrefix) {
    const Match m(50);
    Watcher v;
    v.game.unhashed = 16;
    v.player.start(m.start);
    w::RelayedFrames r = m.batch(0, 50, 50);
    std::vector<unsigned char> noted = m.before[10];
    noted[5] ^= 0xFF;  // a byte of the prefix differs on the host
    r.frames.hashes.push_back({10, w::state_hash(noted, 16)});
    v.player.add_frames(r, 0);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(v.player.run_frame(true));
    EXPECT_EQ(v.player.hashes_matched, 1u);
}

w::Snapshot snapshot_of(const Match& m, u32 frame) {
    w::Snapshot s;
    s.match = match;
    s.frame = frame;
    s.fingerprint = 0x51;
    s.state = m.before[frame];
    s.state_hash = w::state_hash(s.state, 0);
    return s;
}

TEST(WatchPlayer, ASnapshotIsCheckedInOrderAndRefusalsLeaveThePlayerAsItWas) {
    const Match m(1000);
    struct Case {
        const char* what;
        std::function<void(w::Snapshot&, Watcher&)> change;
        const char* error;
        s32 state;  ///< the player's after the refusal
    };
    const Case cases[] = {
        {"another match", [](w::Snapshot& s, Watcher&) { s.match = 9; }, "", w::Player::filling},
        {"a failed player", [](w::Snapshot&, Watcher& v) { v.player.state = w::Player::failed; }, "",
         w::Player::failed},
        {"at the frame reached", [](w::Snapshot& s, Watcher&) { s.frame = 10; }, "behind", w::Player::filling},
        {"past the last frame", [](w::Snapshot& s, Watcher&) { s.frame = 500001; }, "behind", w::Player::filling},
        {"no snapshots in this game", [](w::Snapshot&, Watcher& v) { v.game.print = 0; }, "another format",
         w::Player::filling},
        {"another layout", [](w::Snapshot& s, Watcher&) { s.fingerprint = 0x52; }, "another format",
         w::Player::filling},
        {"a state too short", [](w::Snapshot& s, Watcher&) { s.state.pop_back(); },
         "its state's length isn't this build's", w::Player::filling},
        {"a wrong hash", [](w::Snapshot& s, Watcher&) { s.state_hash ^= 1; }, "its hash isn't its state's",
         w::Player::filling},
        {"the game won't load it", [](w::Snapshot&, Watcher& v) { v.game.fail_load = true; },
         "The match's snapshot couldn't be loaded.", w::Player::failed},
        {"loaded but not whole", [](w::Snapshot&, Watcher& v) { v.game.short_load = true; },
         "The match's snapshot wasn't taken whole.", w::Player::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Watcher v;
        v.player.start(m.start);
        v.player.add_frames(m.batch(0, 20, 20), 0);
        for (int i = 0; i < 10; ++i) v.player.run_frame(true);
        w::Snapshot s = snapshot_of(m, 500);
        c.change(s, v);
        const auto state_before = v.game.state;
        EXPECT_FALSE(v.player.load_snapshot(s));
        EXPECT_EQ(v.player.error, c.error);
        EXPECT_EQ(v.player.state, c.state);
        EXPECT_EQ(v.player.next, 10u);
        EXPECT_EQ(v.player.received(), 20u);
        if (c.state != w::Player::failed) EXPECT_EQ(v.game.state, state_before);
    }

    // Loaded: the frames before it are zeros never run, the player plays on from there as the host did.
    Watcher v;
    v.player.start(m.start);
    v.player.add_frames(m.batch(0, 20, 600, {15, 700}), 0);
    EXPECT_TRUE(v.player.load_snapshot(snapshot_of(m, 500)));
    EXPECT_EQ(v.player.next, 500u);
    EXPECT_EQ(v.player.snapshot_frame, 500u);
    EXPECT_EQ(v.player.received(), 500u);
    EXPECT_FALSE(v.player.hashes.count(15));
    v.player.add_frames(m.batch(500, 300, 800, {700}), 0);
    for (int i = 0; i < 250; ++i) ASSERT_TRUE(v.player.run_frame(true));
    EXPECT_EQ(v.player.hashes_matched, 1u);
    EXPECT_EQ(v.game.state, m.before[750]);
    EXPECT_EQ(v.player.state, w::Player::filling);
}

TEST(WatchPlayer, RequestsArePacedByTheAnswers) {
    const Match m(100);
    Watcher v;
    EXPECT_EQ(v.player.next_request(0), "start");
    v.player.last_request = 0;
    EXPECT_EQ(v.player.next_request(1999), "");
    EXPECT_EQ(v.player.next_request(2000), "start");
    v.player.in_flight = true;
    EXPECT_EQ(v.player.next_request(5000), "");
    v.player.answered(5000);
    v.player.start(m.start);
    EXPECT_EQ(v.player.next_request(5000 + 1000), "frames") << "nothing held: the poll base";
    EXPECT_EQ(v.player.next_request(5000 + 999), "");

    struct Step {
        const char* what;
        u32 frames_in_answer;  ///< frames the answer brought (0: none)
        double interval;       ///< after answered
    };
    // A request answered with new frames asks again at once; an answer of
    // frames already held waits the base; nothing doubles up to the ceiling.
    const Step steps[] = {
        {"new frames", 10, 0},      {"no record", 0, 1000},     {"no record again", 0, 2000},
        {"and again", 0, 4000},     {"and again", 0, 8000},     {"capped", 0, 10000},
        {"capped still", 0, 10000}, {"frames held already", 1, 1000}, {"nothing", 0, 2000},
    };
    u32 have = 0;
    double at = 10000;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        v.player.in_flight = true;
        v.player.answer_had_frames = false;
        v.player.held_at_request = v.player.received();
        if (s.frames_in_answer > 1) {
            v.player.add_frames(m.batch(have, s.frames_in_answer, 50), at);
            have += s.frames_in_answer;
        } else if (s.frames_in_answer == 1) {
            v.player.add_frames(m.batch(0, 1, 50), at);
        }
        v.player.answered(at);
        EXPECT_EQ(v.player.interval, s.interval);
        EXPECT_FALSE(v.player.in_flight);
        at += 20000;
    }
    // Fewer received than held: the interval alone; held all: at least the base.
    v.player.interval = 0;
    EXPECT_EQ(v.player.next_request(v.player.last_answer), "frames");
    v.player.add_frames(m.batch(10, 40, 50), at);
    EXPECT_EQ(v.player.next_request(v.player.last_answer + 999), "");
    EXPECT_EQ(v.player.next_request(v.player.last_answer + 1000), "frames");
    v.player.streaming = true;
    EXPECT_EQ(v.player.next_request(1e12), "");
    v.player.streaming = false;
    // The feed over, every frame held and the player over: nothing more to ask.
    v.player.add_frames(m.batch(50, 1, 51, {}, w::lobby_over), at);
    v.player.state = w::Player::over;
    v.player.last_request = v.player.last_answer - 0.5;
    EXPECT_EQ(v.player.next_request(1e12), "");
}

TEST(WatchPlayer, SecondsBehindCountsFramesLeftAndTimeSinceTheLastBatch) {
    const Match m(100);
    Watcher v;
    EXPECT_EQ(v.player.seconds_behind(), 0);
    v.player.start(m.start);
    v.player.add_frames(m.batch(0, 40, 100), 1000);  // not at the live edge: no arrival
    v.player.now = 3000;
    EXPECT_NEAR(v.player.seconds_behind(), 100 * w::Timing{}.frame_ms / 1000, 1e-12);
    v.player.add_frames(m.batch(40, 60, 100), 2000);
    for (int i = 0; i < 10; ++i) v.player.run_frame(true);
    EXPECT_NEAR(v.player.seconds_behind(), (90 * w::Timing{}.frame_ms + 1000) / 1000, 1e-12);
}

}  // namespace
