// Whole matches of the toy game over the simulated wire: many thousand frames
// with changing inputs under latency, jitter and loss, with fixed and tuned
// input delays and a clock that runs fast on one side. Both sides must agree
// on every confirmed frame's state; a state that differs must end the match.

#include <gtest/gtest.h>

#include "net/delay_tuner.h"
#include "play_harness.h"

using namespace qknet;
using namespace qknet_test;

namespace {

struct PlayRow {
    const char* name;
    SimWire::Path host_to_joiner, joiner_to_host;
    s32 input_delay;
    bool tuned = false;
    double joiner_rate = 1.0;
};

void PrintTo(const PlayRow& row, std::ostream* out) { *out << row.name; }

class Play : public ::testing::TestWithParam<PlayRow> {};

TEST_P(Play, TwentyThousandFramesAgree) {
    const PlayRow row = GetParam();
    Match match(row.host_to_joiner, row.joiner_to_host, row.input_delay, 1234);
    match.joiner.rate = row.joiner_rate;
    match.tuned = row.tuned;
    ASSERT_TRUE(match.handshake());
    ASSERT_TRUE(match.play(20000));
    const Session& h = *match.host.session;
    const Session& j = *match.joiner.session;
    EXPECT_EQ(h.state, 1) << (match.host.events.empty() ? "" : match.host.events.back().text);
    EXPECT_EQ(j.state, 1) << (match.joiner.events.empty() ? "" : match.joiner.events.back().text);
    EXPECT_GT(h.rollbacks + j.rollbacks, 0u);
    EXPECT_GT(h.own_hashes.size(), 0u);
    match.expect_agreement();
    if (row.joiner_rate > 1) {
        EXPECT_GT(j.sync_skips, 0u) << "time sync holds back the side whose clock runs fast";
    }
    if (row.tuned) {
        EXPECT_GT(match.delay_changes, 0) << "the tuner set a delay";
    }
    std::printf("[ %s ] rollbacks %llu + %llu, resimulated %llu + %llu, window stalls %llu + %llu, "
                "sync skips %llu + %llu, ping %.1f / %.1f ms, delay %d / %d\n",
                row.name, (unsigned long long)h.rollbacks, (unsigned long long)j.rollbacks,
                (unsigned long long)h.frames_resimulated, (unsigned long long)j.frames_resimulated,
                (unsigned long long)h.window_stalls, (unsigned long long)j.window_stalls,
                (unsigned long long)h.sync_skips, (unsigned long long)j.sync_skips, h.ping_ms, j.ping_ms,
                h.tuning.input_delay, j.tuning.input_delay);
}

INSTANTIATE_TEST_SUITE_P(
    Wires, Play,
    ::testing::Values(PlayRow{"clean_30ms_delay0", {30, 0, 0}, {30, 0, 0}, 0},
                      PlayRow{"clean_30ms_delay2", {30, 0, 0}, {30, 0, 0}, 2},
                      PlayRow{"60ms_jitter10_loss5_delay0", {60, 10, 0.05}, {60, 10, 0.05}, 0},
                      PlayRow{"60ms_jitter10_loss5_delay2", {60, 10, 0.05}, {60, 10, 0.05}, 2},
                      PlayRow{"120ms_jitter30_loss10_delay0", {120, 30, 0.1}, {120, 30, 0.1}, 0},
                      PlayRow{"120ms_jitter30_loss10_delay2", {120, 30, 0.1}, {120, 30, 0.1}, 2},
                      PlayRow{"30ms_and_120ms_delay0", {30, 0, 0}, {120, 0, 0}, 0},
                      PlayRow{"30ms_and_120ms_delay2", {30, 0, 0}, {120, 0, 0}, 2},
                      PlayRow{"60ms_jitter10_loss5_tuned", {60, 10, 0.05}, {60, 10, 0.05}, 2, true},
                      PlayRow{"clean_30ms_joiner_clock_fast", {30, 0, 0}, {30, 0, 0}, 2, false, 1.005}),
    [](const ::testing::TestParamInfo<PlayRow>& info) { return std::string(info.param.name); });

TEST(Play, TwoRunsOfOneRowGiveTheSameMatch) {
    auto run = [] {
        auto match = std::make_unique<Match>(SimWire::Path{60, 10, 0.05}, SimWire::Path{60, 10, 0.05}, 1, 99);
        EXPECT_TRUE(match->handshake());
        EXPECT_TRUE(match->play(3000));
        return match;
    };
    const std::unique_ptr<Match> a = run(), b = run();
    EXPECT_GT(a->host.session->rollbacks, 0u);
    EXPECT_EQ(a->host.session->rollbacks, b->host.session->rollbacks);
    EXPECT_EQ(a->joiner.session->rollbacks, b->joiner.session->rollbacks);
    EXPECT_EQ(a->host.session->frames_resimulated, b->host.session->frames_resimulated);
    EXPECT_EQ(a->joiner.session->window_stalls, b->joiner.session->window_stalls);
    EXPECT_EQ(a->host.session->sync_skips, b->host.session->sync_skips);
    EXPECT_EQ(a->host.game.after_frame, b->host.game.after_frame);
    EXPECT_EQ(a->joiner.game.after_frame, b->joiner.game.after_frame);
    EXPECT_EQ(a->host.session->own_hashes, b->host.session->own_hashes);
}

TEST(Play, ADesyncEndsBothSidesAtTheFirstCheckThatDiffers) {
    for (const bool on_host : {true, false}) {
        SCOPED_TRACE(on_host ? "host" : "joiner");
        Match match({30, 0, 0}, {30, 0, 0}, 2, 5);
        (on_host ? match.host : match.joiner).game.corrupt_at = 1000;
        ASSERT_TRUE(match.handshake());
        EXPECT_FALSE(match.play(3000));
        match.run_for(500); // what is still on the wire arrives
        for (Side* s : {&match.host, &match.joiner}) {
            EXPECT_EQ(s->session->end_reason, 4);
            ASSERT_FALSE(s->events.empty());
            EXPECT_EQ(s->events.back().text, "The match went out of step (a desync) at frame 1080.");
        }
    }
}

TEST(Play, ADifferenceInsideTheUnhashedPrefixPlaysOn) {
    Match match({30, 0, 0}, {30, 0, 0}, 2, 5);
    match.host.game.corrupt_at = 1000;
    match.host.game.corrupt_byte = 10; // in the note area: it stays, and stays there
    match.host.game.unhashed = match.joiner.game.unhashed = ToyGame::note_end;
    ASSERT_TRUE(match.handshake());
    ASSERT_TRUE(match.play(3000));
    EXPECT_EQ(match.host.session->state, 1);
    EXPECT_EQ(match.joiner.session->state, 1);
    EXPECT_NE(match.host.game.after_frame[2000], match.joiner.game.after_frame[2000]);

    // The same difference with the whole state hashed is a desync.
    Match hashed({30, 0, 0}, {30, 0, 0}, 2, 5);
    hashed.host.game.corrupt_at = 1000;
    hashed.host.game.corrupt_byte = 10;
    ASSERT_TRUE(hashed.handshake());
    EXPECT_FALSE(hashed.play(3000));
    hashed.run_for(500);
    EXPECT_EQ(hashed.host.session->end_reason, 4);
    EXPECT_EQ(hashed.joiner.session->end_reason, 4);
}

TEST(Play, ThePingIsTheRoundTripAndCountsTheTimeAStuckSideLeftTheRepliesUnread) {
    // 60 ms each way, both sides polled every ms: the echo's hold is taken off,
    // so the ping is the wire's 120 ms. A side stuck for 2 s in one pass of its
    // loop (a slow picture, say) reads the replies that waited meanwhile when it
    // comes back: its round trips include that wait, which is what it saw. The
    // other side's rise far less: the stuck side's next inputs echo the newest
    // of the first replies it read. Both fall back to the wire's once it runs.
    const struct {
        const char* name;
        int stuck; // -1 none, 0 the host, 1 the joiner
    } rows[] = {{"nobody stuck", -1}, {"the host stuck", 0}, {"the joiner stuck", 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Match match({60, 0, 0}, {60, 0, 0}, 2, 7);
        ASSERT_TRUE(match.handshake());
        ASSERT_TRUE(match.play(600));
        const Session* sessions[2] = {match.host.session.get(), match.joiner.session.get()};
        for (const Session* s : sessions) EXPECT_NEAR(s->ping_ms, 120, 1);
        if (row.stuck >= 0) match.drivers[row.stuck].stalled_until = match.now + 2000;
        double peak[2] = {0, 0};
        const double until = match.now + 2500;
        while (match.now < until) {
            match.play_tick();
            for (int i = 0; i < 2; ++i) peak[i] = std::max(peak[i], sessions[i]->ping_ms);
        }
        for (int i = 0; i < 2; ++i) {
            if (row.stuck < 0) EXPECT_NEAR(peak[i], 120, 1) << i;
            else if (i == row.stuck) EXPECT_GT(peak[i], 1000) << i;
            else EXPECT_LT(peak[i], 0.5 * peak[row.stuck]) << i;
        }
        const double later = match.now + 3000;
        while (match.now < later) match.play_tick();
        for (const Session* s : sessions) {
            EXPECT_EQ(s->state, 1);
            EXPECT_NEAR(s->ping_ms, 120, 1);
        }
    }
}

} // namespace
