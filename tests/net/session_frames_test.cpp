// Frame stepping on a session driven by hand: input delay, prediction,
// rollback, the window stall, lockstep, the inputs message both ways, time
// sync, the desync check's timing, and what a hostile inputs message can do.

#include <gtest/gtest.h>

#include <cmath>

#include "session_harness.h"

using namespace qknet;
using namespace qknet_test;

namespace {

/// The peer's inputs message, field by field.
struct InputsFields {
    u32 ack = 0, frame = 0;
    s8 advantage = 0;
    u8 reserved = 0;
    u32 clock = 0, echo = 0;
    u16 held = 0;
    u32 hash_frame = no_frame;
    u64 hash = 0;
    u32 first = 0;
    std::vector<u16> inputs;
    int budget = 255; // -1: no budget byte
};

bytes frames_inputs_message(u64 token, const InputsFields& f) {
    bytes d = write_header(Message::inputs, token);
    put_u32(d, f.ack);
    put_u32(d, f.frame);
    put_u8(d, static_cast<u8>(f.advantage));
    put_u8(d, f.reserved);
    put_u32(d, f.clock);
    put_u32(d, f.echo);
    put_u16(d, f.held);
    put_u32(d, f.hash_frame);
    put_u64(d, f.hash);
    put_u32(d, f.first);
    put_u8(d, static_cast<u8>(f.inputs.size()));
    for (u16 v : f.inputs) put_u16(d, v);
    if (f.budget >= 0) put_u8(d, static_cast<u8>(f.budget));
    return d;
}

/// A decoded inputs message this side sent.
struct Sent {
    u32 ack, frame, clock, echo, hash_frame, first;
    s8 advantage;
    u16 held;
    u64 hash;
    std::vector<u16> inputs;
    u8 budget;
};

Sent decode(const bytes& d) {
    Reader r(d, 13);
    Sent s{};
    s.ack = r.read_u32();
    s.frame = r.read_u32();
    s.advantage = static_cast<s8>(r.read_u8());
    r.read_u8();
    s.clock = r.read_u32();
    s.echo = r.read_u32();
    s.held = r.read_u16();
    s.hash_frame = r.read_u32();
    s.hash = r.read_u64();
    s.first = r.read_u32();
    const u8 n = r.read_u8();
    for (int i = 0; i < n; ++i) s.inputs.push_back(r.read_u16());
    s.budget = r.read_u8();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_EQ(d.size(), 51u + 2 * n);
    return s;
}

/// A host whose match has started, on a recording link.
struct Host {
    RecordingLink link;
    ToyGame game;
    std::unique_ptr<Session> session;
    double now = 1000;

    explicit Host(Session::Tuning tuning = {}) {
        session = std::make_unique<Session>(link, game, peer_info("H"), tuning, true, bytes(10, 1));
        HelloFields joiner;
        joiner.token = 42;
        link.incoming.push_back(hello(joiner));
        session->poll(now);
        bytes ready = write_header(Message::ready, 42);
        put_u64(ready, session->settings_id);
        link.incoming.push_back(ready);
        session->poll(now);
        EXPECT_EQ(session->state, 1);
        link.sent.clear();
    }
    void feed(const InputsFields& f) {
        link.incoming.push_back(frames_inputs_message(42, f));
        session->poll(now);
    }
    /// Remote inputs for frames first.., from a peer level with this side.
    void remote(u32 first, std::vector<u16> inputs) {
        InputsFields f;
        f.frame = session->frame;
        f.first = first;
        f.inputs = std::move(inputs);
        feed(f);
    }
    Sent last_sent() const {
        for (auto it = link.sent.rbegin(); it != link.sent.rend(); ++it)
            if ((*it)[4] == 8) return decode(*it);
        ADD_FAILURE() << "no inputs message sent";
        return {};
    }
    /// Puts the session at a frame, with every input up to it here and the
    /// peer last heard at peer_frame, since_ms ago.
    void place(u32 at, u32 peer_frame, double since_ms) {
        session->frame = at;
        session->local_inputs.resize(at + 10);
        session->remote_inputs.resize(at);
        session->peer_seen = true;
        session->peer_frame = peer_frame;
        session->peer_frame_at_ms = now - since_ms;
        session->now_ms = now;
    }
    u16 own_used(u32 f) const { return game.frame_inputs.at(f)[0]; }
    u16 remote_used(u32 f) const { return game.frame_inputs.at(f)[1]; }
};

TEST(Frames, InputDelayShiftsTheLocalInput) {
    Host h; // input delay 2
    for (u16 in : {11, 12, 13, 14}) EXPECT_TRUE(h.session->step(in));
    EXPECT_EQ(h.own_used(0), 0);
    EXPECT_EQ(h.own_used(1), 0);
    EXPECT_EQ(h.own_used(2), 11);
    EXPECT_EQ(h.own_used(3), 12);
    EXPECT_EQ(h.session->local_inputs, (std::vector<u16>{0, 0, 11, 12, 13, 14}));
    EXPECT_EQ(h.session->frame, 4u);

    // Raising the delay 2 -> 4 stores the current input three times; lowering stores none.
    h.session->tuning.input_delay = 4;
    h.session->step(15);
    EXPECT_EQ(h.session->local_inputs, (std::vector<u16>{0, 0, 11, 12, 13, 14, 15, 15, 15}));
    h.session->tuning.input_delay = 1;
    h.session->step(16);
    h.session->step(17);
    EXPECT_EQ(h.session->local_inputs.size(), 9u);
    EXPECT_EQ(h.session->frame, 7u);
    EXPECT_FALSE(h.session->step(18)) << "seven frames ahead of no remote input: the window stalls";
}

TEST(Frames, TheHostIsPlayerOneAndTheJoinerPlayerTwo) {
    Session::Tuning no_delay;
    no_delay.input_delay = 0;
    SessionPair pair({}, {}, 1, bytes(10, 1), no_delay, no_delay);
    ASSERT_TRUE(pair.run_until([&] { return pair.both_playing(); }, 2000));
    pair.host.session->step(0x101);
    pair.joiner.session->step(0x202);
    EXPECT_EQ(pair.host.game.frame_inputs[0][0], 0x101);
    EXPECT_EQ(pair.joiner.game.frame_inputs[0][1], 0x202);
}

TEST(Frames, PredictionRepeatsTheLastRemoteInputAndRollsBackOnce) {
    Host h;
    for (int i = 0; i < 3; ++i) h.session->step(1);
    EXPECT_EQ(h.remote_used(0), 0) << "no remote input ever: 0";
    EXPECT_EQ(h.remote_used(2), 0);
    h.remote(0, {0, 0}); // as predicted: no rollback
    h.session->step(1);
    EXPECT_EQ(h.session->rollbacks, 0u);
    EXPECT_EQ(h.remote_used(3), 0);
    h.remote(2, {0, 9}); // frame 3 ran with 0, the peer had 9
    EXPECT_EQ(h.session->mispredicted_from, 3u);
    EXPECT_EQ(h.session->rollbacks, 0u) << "the rollback waits for the next step";
    h.session->step(1);
    EXPECT_EQ(h.session->rollbacks, 1u);
    EXPECT_EQ(h.session->last_rollback, 1);
    EXPECT_EQ(h.session->frames_resimulated, 1u);
    EXPECT_EQ(h.game.replays, 1);
    EXPECT_EQ(h.remote_used(3), 9);
    EXPECT_EQ(h.remote_used(4), 9) << "later frames repeat the last received";
    h.session->step(1);
    EXPECT_EQ(h.session->rollbacks, 1u);
    EXPECT_EQ(h.session->max_rollback_1s, 1);
    h.now += 1001;
    h.session->poll(h.now);
    h.session->step(1);
    EXPECT_EQ(h.session->max_rollback_1s, 0) << "a second later the log forgets it";
}

TEST(Frames, TheWindowStallsAfterSevenFramesCountingEveryCall) {
    Host h;
    int ran = 0;
    for (int i = 0; i < 10; ++i) ran += h.session->step(5);
    EXPECT_EQ(ran, 7);
    EXPECT_EQ(h.session->window_stalls, 3u);
    EXPECT_EQ(h.session->stalled_frame, 7u);
    h.remote(0, {1});
    EXPECT_TRUE(h.session->step(5));
    EXPECT_EQ(h.session->stalled_frame, no_frame);
    EXPECT_GE(h.session->stall_ms, 0);
}

TEST(Frames, ARepeatedMessageChangesNothing) {
    Host h;
    for (int i = 0; i < 4; ++i) h.session->step(3);
    InputsFields f;
    f.ack = 3;
    f.frame = 10;
    f.first = 0;
    f.inputs = {1, 2, 3};
    h.feed(f);
    const std::vector<u16> remote = h.session->remote_inputs;
    const u32 acked = h.session->peer_acked, peer_frame = h.session->peer_frame, mis = h.session->mispredicted_from;
    h.feed(f);
    EXPECT_EQ(h.session->remote_inputs, remote);
    EXPECT_EQ(h.session->peer_acked, acked);
    EXPECT_EQ(h.session->peer_frame, peer_frame);
    EXPECT_EQ(h.session->mispredicted_from, mis);
    f.frame = 9; // an older message does not move the peer's frame back
    f.advantage = 7;
    h.feed(f);
    EXPECT_EQ(h.session->peer_frame, 10u);
    EXPECT_EQ(h.session->peer_advantage, 0);
}

TEST(Frames, TheInputsMessageCarriesWhatThePeerLacks) {
    Host h;
    h.session->own_budget = 3;
    h.session->step(7);
    Sent s = h.last_sent();
    EXPECT_EQ(s.ack, 0u);
    EXPECT_EQ(s.frame, 0u);
    EXPECT_EQ(s.first, 0u);
    EXPECT_EQ(s.inputs, (std::vector<u16>{0, 0, 7}));
    EXPECT_EQ(s.hash_frame, no_frame);
    EXPECT_EQ(s.echo, 0u);
    EXPECT_EQ(s.clock, 1000u);
    EXPECT_EQ(s.budget, 3);
    EXPECT_EQ(s.advantage, 0);
    InputsFields f;
    f.ack = 2;
    f.clock = 5555;
    f.inputs = {4};
    h.feed(f);
    h.now += 12.7;
    h.session->poll(h.now);
    h.session->step(8);
    s = h.last_sent();
    EXPECT_EQ(s.ack, 1u);
    EXPECT_EQ(s.frame, 1u);
    EXPECT_EQ(s.first, 2u);
    EXPECT_EQ(s.inputs, (std::vector<u16>{7, 8}));
    EXPECT_EQ(s.echo, 5555u);
    EXPECT_EQ(s.held, 12);
    EXPECT_EQ(s.clock, 1012u);
    // An ack beyond what was ever sent is held to the local count.
    f.ack = 0xFFFFFFFF;
    h.feed(f);
    EXPECT_EQ(h.session->peer_acked, h.session->local_inputs.size());
    // At most 240 inputs in one message.
    h.session->peer_acked = 0;
    h.session->local_inputs.resize(300, 1);
    h.session->send_inputs();
    EXPECT_EQ(h.last_sent().inputs.size(), 240u);
}

TEST(Frames, RoundTripAndJitterFromTheEchoedClock) {
    Host h;
    struct Row {
        double arrive;
        u32 echo;
        u16 held;
        double ping, jitter;
        u64 samples;
    };
    // Sent at 1000: an echo of 1000 arriving at 1100 after 20 ms held is 80 ms.
    const Row rows[] = {
        {1100, 1000, 20, 80, 0, 1},
        {1200, 1100, 0, 82, 2, 2},        // 100: jitter 0.1 x 20, ping 0.1 x 100 + 0.9 x 80
        {1300, 1250, 60, 82, 2, 2},       // held longer than the trip: negative, ignored
        {9000, 1000, 0, 82, 2, 2},        // 8000 ms: not a measurement
        {6000, 1001, 0, 82, 2, 2},        // 4999 ms counts
        {0, 0, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        if (row.arrive == 0) break;
        h.now = row.arrive;
        InputsFields f;
        f.echo = row.echo;
        f.held = row.held;
        h.feed(f);
        if (row.echo == 1001) {
            EXPECT_EQ(h.session->ping_samples, 3u);
            EXPECT_NEAR(h.session->ping_ms, 0.1 * 4999 + 0.9 * 82, 1e-9);
            continue;
        }
        EXPECT_NEAR(h.session->ping_ms, row.ping, 1e-9);
        EXPECT_NEAR(h.session->jitter_ms, row.jitter, 1e-9);
        EXPECT_EQ(h.session->ping_samples, row.samples);
    }
    // The clock field wraps at 2^32 ms: the difference is taken unsigned.
    Host w;
    w.now = 4294967296.0 + 30; // truncated low bits: 30
    InputsFields f;
    f.echo = 0xFFFFFFF6; // 10 ms before the wrap
    w.feed(f);
    EXPECT_EQ(w.session->ping_ms, 40);
}

TEST(Frames, TheBudgetByteIsOptional) {
    Host h;
    struct Row {
        int budget;
        s32 peer_budget;
    };
    for (const Row row : {Row{254, 254}, Row{255, -1}, Row{0, 0}, Row{-1, 0}}) {
        InputsFields f;
        f.budget = row.budget;
        h.feed(f);
        EXPECT_EQ(h.session->peer_budget, row.peer_budget) << row.budget;
    }
}

TEST(Frames, HostileInputsMessagesKeepToTheBounds) {
    Host h;
    for (int i = 0; i < 3; ++i) h.session->step(1);
    struct Row {
        const char* what;
        u32 first;
        std::size_t n;
        std::size_t remote_after;
    };
    const Row rows[] = {
        {"frames near 2^32", 0xFFFFFF00, 240, 0},
        {"first + n past 2^32", 0xFFFFFFF0, 240, 0},
        {"a gap", 5, 10, 0},
        {"beyond frame + window + 26", 0, 240, 3 + 7 + 26},
        {"the rest of it later", 30, 240, 3 + 7 + 26},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        InputsFields f;
        f.first = row.first;
        f.inputs.assign(row.n, 6);
        f.frame = 0xFFFFFFFF;
        f.ack = 0xFFFFFFFF;
        h.feed(f);
        EXPECT_EQ(h.session->remote_inputs.size(), row.remote_after);
        EXPECT_LE(h.session->peer_acked, h.session->local_inputs.size());
    }
    // Hashes for any frame: at most 64 kept.
    for (u32 i = 0; i < 200; ++i) {
        InputsFields f;
        f.hash_frame = i * 7919;
        f.hash = i;
        h.feed(f);
    }
    EXPECT_EQ(h.session->peer_hashes.size(), 64u);
    EXPECT_EQ(h.session->peer_hashes.begin()->first, 136u * 7919);
    EXPECT_EQ(h.session->state, 1);
    EXPECT_TRUE(h.session->step(1));
}

TEST(Frames, AFailedRollbackEndsTheMatch) {
    struct Row {
        const char* what;
        void (*spoil)(Host&);
    };
    const Row rows[] = {
        {"the game cannot load", [](Host& h) { h.game.fail_load = true; }},
        {"the frame left the ring", [](Host& h) { h.session->mispredicted_from = h.session->frame - 9; }},
        {"the slot was reused", [](Host& h) { h.session->ring_frames[2 % 9] = 11; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Host h;
        for (int i = 0; i < 7; ++i) h.session->step(1);
        h.remote(0, {0, 0, 5, 0, 0});
        for (int i = 0; i < 3; ++i) h.session->step(1);
        EXPECT_EQ(h.session->frame, 10u);
        h.remote(5, {0, 0, 0, 4}); // frame 8 guessed 0
        ASSERT_EQ(h.session->mispredicted_from, 8u);
        row.spoil(h);
        if (h.session->mispredicted_from == 8) h.session->mispredicted_from = 2;
        EXPECT_FALSE(h.session->step(1));
        EXPECT_EQ(h.session->end_reason, 4);
        EXPECT_EQ(h.session->events.back().text, "The game couldn't go back to a frame (rollback).");
    }
}

TEST(Frames, RollbackKeepsOnlyTheStatesThatMayBeNeededAgain) {
    Host h;
    for (int i = 0; i < 7; ++i) h.session->step(1);
    // Frames 0..4 arrive, frame 1 differs: roll back to 1, replay 1..6.
    h.remote(0, {0, 3, 3, 3, 3});
    const int saves = h.game.saves;
    h.session->step(1);
    EXPECT_EQ(h.session->last_rollback, 6);
    // Saved again: 5 and 6 (remote still a guess); 2..4 are confirmed; 7 is the new frame.
    EXPECT_EQ(h.game.saves - saves, 3);
    for (u32 f : {2u, 3u, 4u}) EXPECT_EQ(h.session->ring_frames[f % 9], no_frame) << f;
    for (u32 f : {1u, 5u, 6u, 7u}) EXPECT_EQ(h.session->ring_frames[f % 9], f) << f;
    // The newest confirmed state still in the ring: frame 5 (its inputs are known, 0..4 confirmed).
    u32 at = 12345;
    const std::vector<unsigned char>* snap = h.session->snapshot_state(at);
    ASSERT_NE(snap, nullptr);
    EXPECT_EQ(at, 5u);
    EXPECT_EQ(*snap, h.session->ring[5]);
    EXPECT_EQ(ToyGame::frame_of(*snap), 5u);
    // A pending misprediction bounds it.
    h.remote(5, {0, 0});
    ASSERT_EQ(h.session->mispredicted_from, 5u);
    snap = h.session->snapshot_state(at);
    EXPECT_EQ(at, 5u);
    // No candidates: none and frame_out unchanged.
    Host fresh;
    at = 77;
    EXPECT_EQ(fresh.session->snapshot_state(at), nullptr);
    EXPECT_EQ(at, 77u);
}

TEST(Frames, LockstepNeverPredictsAndItsDelayFollowsThePing) {
    Host h;
    h.session->ping_ms = 100;
    h.session->jitter_ms = 20;
    h.session->set_lockstep(true);
    // ceil((50 + 20) / 17.384) + 1 = 6
    EXPECT_EQ(h.session->lockstep_delay, 6);
    EXPECT_FALSE(h.session->step(1));
    EXPECT_EQ(h.session->lockstep_stalls, 1u);
    EXPECT_EQ(h.session->local_inputs.size(), 7u) << "the input lands 6 frames on";
    h.remote(0, {2});
    EXPECT_TRUE(h.session->step(1));
    EXPECT_FALSE(h.session->step(1));
    EXPECT_EQ(h.session->rollbacks, 0u);
    // A larger ping raises the delay while on; switching off keeps it.
    h.session->ping_ms = 300;
    h.session->step(1);
    EXPECT_EQ(h.session->lockstep_delay, 11);
    h.session->set_lockstep(false);
    EXPECT_EQ(h.session->lockstep_delay, 11);
    EXPECT_TRUE(h.session->step(1)) << "off: predicts again";
}

TEST(Frames, TimeSyncSamplesRoundHalvesAwayFromZeroAndSkip) {
    Session::Tuning t;
    t.frame_ms = 10;
    t.rollback_window = 30;
    struct Row {
        u32 frame;
        u32 peer_frame;
        double since_ms;
        s32 sample;
    };
    const Row rows[] = {
        {10, 5, 45, 1},   // 10 - (4.5 + 5) = 0.5
        {10, 5, 55, -1},  // -0.5
        {10, 5, 54, 0},   // -0.4
        {200, 0, 0, 120}, // clamped
        {0, 200, 0, -120},
    };
    for (const Row& row : rows) {
        Host h(t);
        h.place(row.frame, row.peer_frame, row.since_ms);
        h.session->step(0);
        ASSERT_EQ(h.session->own_samples.size(), 1u);
        EXPECT_EQ(h.session->own_samples.back(), row.sample) << row.frame << " " << row.since_ms;
    }
    // Far ahead: A = 0.5 x (mean own - mean peer) reaches 2.5 and the call skips, then 20 frames run.
    Host h(t);
    h.place(100, 94, 0);
    h.session->local_inputs.resize(200);
    h.session->peer_advantage = -1;
    EXPECT_FALSE(h.session->step(0)); // own 6, peer -1: A = 3.5
    EXPECT_EQ(h.session->sync_skips, 1u);
    EXPECT_EQ(h.session->advantage, 3.5);
    EXPECT_EQ(h.session->advantage_rounded, 4);
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(h.session->step(0)) << i;
    EXPECT_FALSE(h.session->step(0));
    EXPECT_EQ(h.session->sync_skips, 2u);
    // With the custom threshold off, one frame of advantage is enough.
    t.custom_skip_threshold = false;
    Host g(t);
    g.place(50, 48, 0);
    EXPECT_FALSE(g.session->step(0)); // own 2: A = 1
    EXPECT_EQ(g.session->sync_skips, 1u);
    // The advantage sent is the newest own sample, clamped to -100..100.
    EXPECT_EQ(g.last_sent().advantage, 0) << "the sample is taken after the send";
    g.session->own_samples.back() = 120;
    g.session->send_inputs();
    EXPECT_EQ(g.last_sent().advantage, 100);
}

TEST(Frames, APeerHashRepeatedAfterAgreementIsPassedOverButAChangedOneEndsTheMatch) {
    Session::Tuning t;
    t.check_interval = 4;
    Host h(t);
    for (int i = 0; i < 5; ++i) h.session->step(1);
    ASSERT_EQ(h.session->own_hashes.count(0), 1u);
    InputsFields f;
    f.frame = h.session->frame;
    f.hash_frame = 0;
    f.hash = h.session->own_hashes[0];
    // The peer repeats its newest hash in every message.
    for (int i = 0; i < 3; ++i) {
        h.feed(f);
        EXPECT_TRUE(h.session->peer_hashes.empty());
        EXPECT_EQ(h.session->state, 1);
    }
    f.hash ^= 1;
    h.feed(f);
    EXPECT_EQ(h.session->end_reason, 4);
    EXPECT_EQ(h.session->events.back().text, "The match went out of step (a desync) at frame 0.");
}

TEST(Frames, HashingWaitsForAPendingRollbackAndPeerHashesWaitForTheOwn) {
    Session::Tuning t;
    t.check_interval = 4;
    Host h(t);
    // Frame 0's state needs no input: its hashing starts at the first step
    // after frame 0 ran, one slice a step while the ring has room.
    h.session->step(1);
    EXPECT_FALSE(h.session->hashing);
    h.session->step(1);
    EXPECT_TRUE(h.session->hashing);
    EXPECT_EQ(h.session->hash_slices, 1);
    EXPECT_EQ(h.session->next_check, 4u);
    for (int i = 0; i < 3; ++i) h.session->step(1);
    ASSERT_EQ(h.session->own_hashes.count(0), 1u);
    const u64 own0 = h.session->own_hashes[0];
    h.session->step(1);
    EXPECT_EQ(h.last_sent().hash_frame, 0u);
    EXPECT_EQ(h.last_sent().hash, own0);
    // Frame 4 is confirmed, but a misprediction before it holds its hashing back.
    h.remote(0, {0, 0, 5, 0, 0});
    ASSERT_EQ(h.session->mispredicted_from, 2u);
    h.session->check_desync(true);
    EXPECT_FALSE(h.session->hashing);
    EXPECT_EQ(h.session->next_check, 4u);
    h.session->step(1); // the rollback runs, then the hashing starts
    EXPECT_EQ(h.session->rollbacks, 1u);
    EXPECT_TRUE(h.session->hashing);
    EXPECT_EQ(h.session->hash_frame, 4u);
    for (int i = 0; i < 3; ++i) h.session->step(1);
    ASSERT_EQ(h.session->own_hashes.count(4), 1u);
    // A peer hash for a frame not hashed here yet is kept, an equal one removed.
    InputsFields f;
    f.frame = h.session->frame;
    f.hash_frame = 8;
    f.hash = 1;
    h.feed(f);
    EXPECT_EQ(h.session->peer_hashes.count(8), 1u);
    f.hash_frame = 4;
    f.hash = h.session->own_hashes[4];
    h.feed(f);
    EXPECT_EQ(h.session->peer_hashes.count(4), 0u);
    EXPECT_EQ(h.session->state, 1);
    // Once frame 8 is hashed here, the peer's different hash ends the match.
    h.remote(5, {0, 0, 0});
    const std::size_t before = h.link.sent.size();
    for (int i = 0; i < 6 && h.session->state == 1; ++i) h.session->step(1);
    EXPECT_EQ(h.session->end_reason, 4);
    EXPECT_EQ(h.session->events.back().text, "The match went out of step (a desync) at frame 8.");
    // Its own hash of that frame goes out three times before the end.
    int carrying = 0;
    for (std::size_t i = before; i < h.link.sent.size(); ++i) carrying += decode(h.link.sent[i]).hash_frame == 8;
    EXPECT_EQ(carrying, 3);
    EXPECT_FALSE(h.session->step(1));
}

TEST(Frames, ChecksMissedOrOverwrittenAreGivenUp) {
    Session::Tuning t;
    t.check_interval = 3;
    Host h(t);
    // Remote inputs come 20 frames late in one go: the states of 3, 6 and 9 have left the ring.
    h.session->tuning.rollback_window = 30;
    for (int i = 0; i < 20; ++i) h.session->step(1);
    std::vector<u16> zeros(20, 0);
    h.remote(0, zeros);
    h.session->step(1);
    // Frame 0 was hashed at the start; 3, 6 and 9 are missed, 12 is still in the ring.
    std::vector<u32> hashed;
    for (const auto& [f, hash] : h.session->own_hashes) hashed.push_back(f);
    EXPECT_EQ(hashed, (std::vector<u32>{0, 12}));
    EXPECT_EQ(h.session->next_check, 15u);
    // A slot overwritten before its slices are done gives its frame up.
    h.session->next_check = 18;
    h.session->step(1);
    ASSERT_TRUE(h.session->hashing);
    ASSERT_EQ(h.session->hash_frame, 18u);
    h.session->ring_frames[18 % 9] = no_frame;
    h.session->step(1);
    EXPECT_FALSE(h.session->hashing);
    EXPECT_EQ(h.session->own_hashes.count(18), 0u);
}

} // namespace

namespace {

TEST(HashBytes, PinnedValues) {
    struct Row {
        std::size_t length; // of the bytes 0, 1, 2, ...
        u64 hash;
    };
    const Row rows[] = {
        {0, 0xda812a146f668251ull},  {31, 0x59fb7d2f31e4973aull}, // the tail step only
        {32, 0xb9f6a984183dcfe6ull},                              // one block, no tail
        {33, 0xd7506ed491188334ull}, {100, 0x346d954d61b94369ull},
    };
    for (const Row& row : rows) {
        bytes b(row.length);
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i);
        EXPECT_EQ(hash_bytes(b.data(), b.size()), row.hash) << row.length;
    }
    EXPECT_EQ(hash_bytes("abc", 3), 0x96139c2953406ad8ull);
}

TEST(HashBytes, AStateIsHashedInFourSlicesAfterTheUnhashedPrefix) {
    for (const u64 prefix : {u64{0}, u64{16}, u64{1000}}) {
        SCOPED_TRACE(prefix);
        Host h;
        h.game.unhashed = prefix;
        for (int i = 0; i < 5; ++i) h.session->step(1);
        ASSERT_EQ(h.session->own_hashes.count(0), 1u);
        ASSERT_EQ(h.session->ring_frames[0], 0u);
        const bytes& state = h.session->ring[0];
        const u64 p = std::min<u64>(prefix, state.size()), l = state.size() - p;
        u64 acc = 0x9e3779b97f4a7c15ull;
        for (u64 k = 0; k < 4; ++k) {
            const u64 from = p + k * l / 4, to = p + (k + 1) * l / 4;
            acc = (hash_bytes(state.data() + from, to - from) ^ acc) * 0x100000001b3ull;
        }
        EXPECT_EQ(h.session->own_hashes[0], acc);
    }
}

} // namespace
