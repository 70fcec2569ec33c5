// The snapshot taker: parts, their pacing, retries and letting a snapshot go,
// on records the test sets up; and takes from a real session's ring of saved
// states (a game whose state is one byte, its frame's, over and over, and
// grows with every save), with the copy cancelled when the session is about to
// save into its entry, and never meeting such a save.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "lobby_server.h"
#include "net/session.h"
#include "net/watch_records.h"
#include "net_test_support.h"
#include "online/watch_snapper.h"

namespace {

namespace w = qknet::watch;
using qklobby_test::eventually;

/// A snapper sending a record of the given length from t 0, no round trip known yet.
void sending(w::Snapper& s, std::size_t bytes) {
    s.state = w::Snapper::sending;
    s.packed.assign(bytes, 0x5A);
    s.frame = 5;
    s.match = 9;
}

TEST(WatchSnapperParts, AHundredThousandBytesGoAsFourPartsOneThenTwoAtATime) {
    w::Snapper s;
    sending(s, 100000);
    w::Part a, b, c;
    ASSERT_TRUE(s.next_part(0, a));
    EXPECT_EQ(a.index, 0u);
    EXPECT_EQ(a.count, 4u);
    EXPECT_EQ(a.bytes.size(), 32768u);
    EXPECT_EQ(a.frame, 5u);
    EXPECT_EQ(a.match, 9u);
    // No round trip known: one part out.
    EXPECT_FALSE(s.next_part(1000, b));
    s.note_rtt(40, 60);
    s.part_sent(a, true, 60, 60);
    EXPECT_EQ(s.rtt_ms, 20);  // the time beyond the plain round trip
    // 32768 bytes at 375000 bytes a second: 87.4 ms apart, more than twice the extra time.
    EXPECT_FALSE(s.next_part(87, b));
    ASSERT_TRUE(s.next_part(88, b));
    ASSERT_TRUE(s.next_part(176, c));
    EXPECT_EQ(s.out, 2);
    w::Part d;
    EXPECT_FALSE(s.next_part(1000, d));  // two out
    s.part_sent(b, true, 60, 150);
    ASSERT_TRUE(s.next_part(1000, d));
    EXPECT_EQ(std::vector<u32>({b.index, c.index, d.index}), std::vector<u32>({1, 2, 3}));
    EXPECT_EQ(d.bytes.size(), 1696u);
    EXPECT_EQ(d.count, 4u);
    EXPECT_FALSE(s.next_part(2000, a));  // all four went
    s.part_sent(c, true, 60, 1000);
    s.part_sent(d, true, 60, 1100);
    EXPECT_EQ(s.delivered, 1);
    EXPECT_EQ(s.state, w::Snapper::idle);
    EXPECT_TRUE(s.packed.empty());
    EXPECT_EQ(s.last.send_ms, 1100);
}

TEST(WatchSnapperParts, AFailedPartGoesAgainLaterAndTheFourthFailureLetsGo) {
    w::Snapper s;
    sending(s, 40000);
    w::Part p;
    double now = 0;
    for (int failure = 1; failure <= 3; ++failure) {
        ASSERT_TRUE(s.next_part(now, p)) << failure;
        EXPECT_EQ(p.index, 0u);
        s.part_sent(p, false, 100, now);
        // Again after 1, 2, then 3 s.
        EXPECT_FALSE(s.next_part(now + failure * 1000 - 1, p));
        now += failure * 1000;
    }
    ASSERT_TRUE(s.next_part(now, p));
    s.part_sent(p, false, 100, now);
    EXPECT_EQ(s.let_go, 1);
    EXPECT_EQ(s.too_slow, 0);
    EXPECT_EQ(s.state, w::Snapper::idle);
    EXPECT_FALSE(s.next_part(now + 10000, p));
}

TEST(WatchSnapperParts, WhatEndsAnUpload) {
    // An answer for a part of an earlier snapshot settles only the count of parts out.
    w::Snapper s;
    sending(s, 70000);
    w::Part p;
    ASSERT_TRUE(s.next_part(0, p));
    w::Part old = p;
    old.frame = 4;
    s.part_sent(old, false, 10, 10);
    EXPECT_EQ(s.out, 0);
    EXPECT_EQ(s.failures, 0u);
    EXPECT_TRUE(s.retry.empty());
    EXPECT_EQ(s.state, w::Snapper::sending);

    // At a pace that can't end within 120 s of the take: let go as too slow.
    w::Snapper slow;
    sending(slow, 70000);
    slow.bytes_per_s = 500;
    ASSERT_TRUE(slow.next_part(0, p));
    slow.part_sent(p, true, 100, 100);
    EXPECT_EQ(slow.let_go, 1);
    EXPECT_EQ(slow.too_slow, 1);

    // By the clock: nothing goes 120 s after the take began.
    w::Snapper late;
    sending(late, 70000);
    EXPECT_FALSE(late.next_part(120001, p));
    EXPECT_EQ(late.let_go, 1);
    EXPECT_EQ(late.too_slow, 0);
}

// ---------------------------------------------------------------------------
// Takes from a session's ring.

/// A state of one byte repeated: the low byte of the frame it was saved at.
struct FrameByteGame : qknet::Game {
    std::size_t size = 1 << 20;
    std::size_t grow = 0;  ///< bytes each save adds (the entry's buffer moves)
    bool fill = true;      ///< every byte written; else the first only
    u32 frame = 0;
    u32 print = 0x51A75;
    std::map<u32, std::size_t> sizes;  ///< the state's length as saved at each frame
    // Saves into the entry the job copies, while it copies.
    const w::Snapper* snapper = nullptr;
    const unsigned char* copied = nullptr;
    int clashes = 0;

    bool begin(const std::vector<unsigned char>&) override { return true; }
    void save(std::vector<unsigned char>& out) override {
        if (snapper && snapper->job && snapper->job->copying.load() && out.data() == copied) ++clashes;
        size += grow;
        if (fill) {
            out.assign(size, static_cast<u8>(frame));
        } else {
            out.resize(size);
            out[0] = static_cast<u8>(frame);
        }
        sizes[frame] = size;
    }
    bool load(const std::vector<unsigned char>&) override { return true; }
    void step(const std::uint16_t*, bool, const qknet::Session&) override { ++frame; }
    u64 unhashed_prefix() const override { return 8; }
    u32 fingerprint() const override { return print; }
    void write_tail(u32 f, std::vector<unsigned char>& out) override { out = {'T', static_cast<u8>(f)}; }
};

/// A host's session whose peer's inputs are all in: every frame it runs is confirmed at once.
struct RingSession {
    qknet_test::RecordingLink link;
    FrameByteGame game;
    std::unique_ptr<qknet::Session> session;
    w::Snapper snapper;
    double now = 0;

    explicit RingSession(s32 window, std::size_t size, bool fill) {
        game.size = size;
        game.fill = fill;
        game.snapper = &snapper;
        qknet::Session::Tuning t;
        t.rollback_window = window;
        t.check_interval = 1 << 30;
        session = std::make_unique<qknet::Session>(link, game, qknet::PeerInfo{"qk1", "v1", 1, "ANN", ""}, t, true,
                                                   std::vector<unsigned char>{});
        session->remote_inputs.assign(100000, 0);
        session->start();
    }
    ~RingSession() { snapper.reset(); }
    /// One frame as the online code runs it: collect, the session's step, the taker's step.
    void frame() {
        snapper.collect(*session);
        link.sent.clear();
        ASSERT_TRUE(session->step(0));
        now += 17;
        const s32 was = snapper.state;
        snapper.step(*session, game, 77, now);
        if (was != w::Snapper::taking && snapper.state == w::Snapper::taking) {
            u32 f = 0;
            game.copied = session->snapshot_state(f)->data();
            EXPECT_EQ(f, snapper.frame);
        }
    }
    /// Waits for the job and takes its record; the record's snapshot.
    w::Snapshot taken() {
        EXPECT_TRUE(eventually([&] { return snapper.job->done.load() != 0; }, 60000));
        snapper.step(*session, game, 77, now);
        EXPECT_EQ(snapper.state, w::Snapper::sending);
        w::Snapshot s;
        EXPECT_TRUE(w::unpack_snapshot(snapper.packed, s, 0, w::max_state_bytes));
        return s;
    }
};

TEST(WatchSnapperTakes, ATakeWaitsForItsGapAWatcherAndAGameWithSnapshots) {
    RingSession r(7, 300000, true);
    for (int i = 0; i < 20; ++i) r.frame();
    EXPECT_EQ(r.snapper.state, w::Snapper::idle);  // nobody asked
    r.game.print = 0;
    r.snapper.want(r.now);
    r.frame();
    EXPECT_EQ(r.snapper.state, w::Snapper::idle);  // a game without snapshots
    EXPECT_TRUE(r.snapper.wanted);
    r.game.print = 0x51A75;
    r.frame();
    ASSERT_EQ(r.snapper.state, w::Snapper::taking);
    EXPECT_FALSE(r.snapper.wanted);
    const w::Snapshot s = r.taken();
    EXPECT_EQ(s.match, 77u);
    EXPECT_EQ(s.frame, r.snapper.frame);
    EXPECT_EQ(s.frame, r.session->frame - 1);  // the newest confirmed state in the ring
    EXPECT_EQ(s.fingerprint, 0x51A75u);
    EXPECT_EQ(s.state, std::vector<u8>(r.game.sizes.at(s.frame), static_cast<u8>(s.frame)));
    EXPECT_EQ(s.tail, std::vector<u8>({'T', static_cast<u8>(s.frame)}));
    EXPECT_EQ(s.state_hash, w::state_hash(s.state, 8));

    // Another watcher within 15 s of the take: the take waits for the gap.
    const double took = r.snapper.take_ms;
    r.snapper.finish(false);
    r.snapper.want(r.now);
    while (r.now + 17 < took + 15000) {
        r.frame();
        ASSERT_EQ(r.snapper.state, w::Snapper::idle);
    }
    r.frame();
    EXPECT_EQ(r.snapper.state, w::Snapper::taking);
    EXPECT_GE(r.snapper.take_ms, took + 15000);
}

TEST(WatchSnapperTakes, ACopyTheSessionIsAboutToOverwriteIsCancelledAndTakenAgain) {
    // A large state and quick saves, so that the session reaches the entry while
    // it is being copied; tried again should a copy ever finish first.
    RingSession r(1, 8u << 20, false);
    r.snapper.min_gap_ms = 0;
    bool cancelled = false;
    for (int attempt = 0; attempt < 10 && !cancelled; ++attempt) {
        r.snapper.want(r.now);
        r.frame();
        ASSERT_EQ(r.snapper.state, w::Snapper::taking);
        const u32 f = r.snapper.frame;
        EXPECT_EQ(r.snapper.ring_size, 3u);
        // The entry of f is saved into again at f + 3: the copy is let go before.
        for (;;) {
            r.snapper.collect(*r.session);
            if (!r.snapper.job || r.session->frame >= f + 3) break;
            ASSERT_TRUE(r.session->step(0));
        }
        if (r.snapper.job) {
            // The copy was done in time: its snapshot goes.
            r.taken();
            r.snapper.finish(false);
            continue;
        }
        cancelled = true;
        EXPECT_EQ(r.snapper.state, w::Snapper::idle);
        EXPECT_TRUE(r.snapper.wanted);
        EXPECT_EQ(r.snapper.take_ms, -1e18);
        r.snapper.step(*r.session, r.game, 77, r.now);
        EXPECT_EQ(r.snapper.state, w::Snapper::taking);  // at once, of a newer frame
        EXPECT_GT(r.snapper.frame, f);
    }
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(r.game.clashes, 0);
}

TEST(WatchSnapperTakes, TheCopyNeverMeetsASaveOfItsEntryWhileStatesGrow) {
    // Every save makes its entry's state longer, so its buffer moves: a save
    // into the entry being copied would free it under the job.
    RingSession r(3, 256 << 10, true);
    r.game.grow = 1024;
    r.snapper.min_gap_ms = 0;
    // Whether a copy ends before its entry is saved into again is the
    // threads' race: frames go on until a few snapshots were whole.
    int checked = 0;
    for (int i = 0; i < 3000 && checked < 4; ++i) {
        if (r.snapper.state == w::Snapper::idle) r.snapper.want(r.now);
        r.frame();
        if (r.snapper.state == w::Snapper::taking && r.snapper.job) {
            // The copy runs beside the session's next saves, however busy the machine.
            const w::Snapper::Job& job = *r.snapper.job;
            EXPECT_TRUE(eventually([&] { return job.copying.load() != 2; }, 60000));
        }
        if (r.snapper.state == w::Snapper::sending) {
            w::Snapshot s;
            ASSERT_TRUE(w::unpack_snapshot(r.snapper.packed, s, 0, w::max_state_bytes));
            EXPECT_EQ(s.state, std::vector<u8>(r.game.sizes.at(s.frame), static_cast<u8>(s.frame))) << s.frame;
            ++checked;
            r.snapper.finish(false);
        }
    }
    EXPECT_GT(checked, 3);
    EXPECT_EQ(r.game.clashes, 0);
}

}  // namespace
