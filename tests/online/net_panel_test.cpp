// The connection panel's record from a connected match's session: the quality
// levels from the delay, the rollbacks, the interruption and the stall rate on
// the session's monotonic clock, the first fill and a gap, the details.

#include <gtest/gtest.h>

#include <vector>

#include "online/net_stats.h"
#include "net/session.h"
#include "online_rig.h"

namespace {

using online_test::Player;

/// A link that carries nothing: the panel only reads the session's figures.
struct QuietLink : qknet::Link {
    void send(const char*, int) override {}
    bool receive(std::vector<unsigned char>&) override { return false; }
};

struct NetPanel : testing::Test {
    QuietLink link;  // outlives the session
    Player p;

    /// A connected match whose session has these figures.
    qknet::Session& connect(int delay, int rollback, bool interrupted) {
        qknet::Session::Tuning t;
        t.input_delay = delay;
        p.online.session = std::make_unique<qknet::Session>(link, p.online.adapter, qknet::PeerInfo{}, t, true,
                                                            std::vector<unsigned char>{});
        p.online.set_phase(3, 6);
        qknet::Session& s = *p.online.session;
        s.peer_name = "BO";
        s.max_rollback_1s = rollback;
        s.interrupted = interrupted;
        return s;
    }
    net_stats fill(bool detail = false) {
        net_stats r;
        EXPECT_TRUE(p.online.fill_net_stats(r, detail));
        return r;
    }
};

TEST_F(NetPanel, TheLevelComesFromDelayRollbacksAndTheInterruption) {
    struct Case {
        int delay, rollback;
        bool interrupted;
        int level;
    };
    const Case cases[] = {
        {2, 0, false, 0}, {7, 7, false, 0}, {8, 0, false, 1}, {2, 8, false, 1},
        {11, 0, false, 2}, {2, 11, false, 2}, {2, 0, true, 2},
    };
    for (const Case& c : cases) {
        connect(c.delay, c.rollback, c.interrupted);
        p.online.stall_sample_ms = -1;  // a first fill
        const net_stats r = fill();
        EXPECT_EQ(r.level, c.level) << c.delay << " " << c.rollback << " " << c.interrupted;
        EXPECT_EQ(r.delay, c.delay);
        EXPECT_EQ(r.rollbacks, c.rollback);
        EXPECT_EQ(r.interrupted, c.interrupted);
        EXPECT_EQ(r.name, "BO");
        EXPECT_EQ(r.watchers, -1) << "no watch code";
        EXPECT_FALSE(r.relay);
        EXPECT_FALSE(r.watching);
    }
}

TEST_F(NetPanel, TheStallRateIsSampledOnTheSessionsClockAndRestartsAfterAGap) {
    qknet::Session& s = connect(2, 0, false);
    s.ping_ms = 41.5;
    p.at(10000);
    net_stats r = fill();
    EXPECT_EQ(r.ping, 42);
    EXPECT_EQ(p.online.stall_rate, 0);
    EXPECT_EQ(p.online.stall_sample_ms, 10000);

    // 4 frames' worth of stall a second: fair.
    s.stall_ms = 4 * 17.391304347826086;
    p.at(10500);
    EXPECT_EQ(fill().level, 0) << "between samples the last rate stands";
    p.at(11000);
    EXPECT_EQ(fill().level, 1);
    EXPECT_NEAR(p.online.stall_rate, 4.0, 1e-9);

    // A stall in progress counts from its start on the same monotonic clock: 11 frames in the next second.
    s.stalled_frame = 100;
    s.stall_start_ns = static_cast<s64>((12000.0 - 11 * 17.391304347826086) * 1e6);
    p.at(12000);
    EXPECT_EQ(fill().level, 2);
    EXPECT_NEAR(p.online.stall_rate, 11.0, 1e-6);
    s.stalled_frame = qknet::no_frame;
    s.stall_ms += 11 * 17.391304347826086;

    // More than 3 s since the last fill: the rate starts again, the level from delay and rollbacks alone.
    p.at(15001);
    EXPECT_EQ(fill().level, 0);
    EXPECT_EQ(p.online.stall_rate, 0);

    // A new session with a smaller total starts the rate again as well.
    connect(2, 0, false);
    p.at(15500);
    fill();
    EXPECT_EQ(p.online.stall_total_ms, 0);
    EXPECT_EQ(p.online.stall_sample_ms, 15500);
}

TEST_F(NetPanel, DetailsOnlyWhenAskedAndNothingOutsideAMatch) {
    qknet::Session& s = connect(3, 2, false);
    s.jitter_ms = 6.5;
    s.rollbacks = 4;
    s.frames_resimulated = 10;
    s.advantage = -0.75;
    s.frames_run = 100;
    s.save_ms = 50;
    s.simulate_ms = 120;
    s.resimulate_ms = 20;
    s.hash_ms = 10;
    net_stats r = fill(true);
    EXPECT_TRUE(r.details);
    EXPECT_DOUBLE_EQ(r.jitter, 6.5);
    EXPECT_DOUBLE_EQ(r.rollback_avg, 2.5);
    EXPECT_DOUBLE_EQ(r.ahead, -0.75);
    EXPECT_DOUBLE_EQ(r.frame, 2.0);
    r = fill(false);
    EXPECT_FALSE(r.details);
    EXPECT_EQ(r.jitter, 0);
    EXPECT_EQ(r.frame, 0);

    // No rollback and no frame stepped: no division.
    s.rollbacks = 0;
    s.frames_run = 0;
    r = fill(true);
    EXPECT_EQ(r.rollback_avg, 0);
    EXPECT_EQ(r.frame, 0);

    // Not connected, or connected without a session: the record is left as it was.
    net_stats kept;
    kept.name = "kept";
    for (const Online::Phase phase : {0, 1, 2, 4}) {
        p.online.set_phase(phase, 0);
        EXPECT_FALSE(p.online.fill_net_stats(kept, true)) << phase;
    }
    p.online.set_phase(3, 6);
    p.online.session.reset();
    EXPECT_FALSE(p.online.fill_net_stats(kept, true));
    EXPECT_EQ(kept.name, "kept");
}

TEST_F(NetPanel, HowManyWatchAsEachSideKnowsIt) {
    const struct {
        const char* what;
        const char* code;
        u8 side;
        bool active, dead;
        s32 feed_count, guest_count, shown;
    } rows[] = {
        {"no watch code", "", 1, true, false, 5, 5, -1},
        {"the host's feed", "QX7KMP", 1, true, false, 5, 9, 5},
        {"a feed that died", "QX7KMP", 1, true, true, 5, 9, -1},
        {"no feed", "QX7KMP", 1, false, false, 5, 9, -1},
        {"the guest's count", "QX7KMP", 0, false, false, 5, 9, 9},
        {"the guest's count unknown yet", "QX7KMP", 0, false, false, 5, -1, 0},
    };
    for (const auto& row : rows) {
        connect(2, 0, false);
        p.online.watch_code = row.code;
        p.online.side = row.side;
        p.online.feed.active = row.active;
        p.online.feed.dead = row.dead;
        p.online.feed.watchers = row.feed_count;
        p.online.guest_watchers = row.guest_count;
        p.at(p.now + 100);
        EXPECT_EQ(fill().watchers, row.shown) << row.what;
        // Filling the panel is what lets the guest ask for the count.
        EXPECT_EQ(p.online.count_shown_ms, p.now) << row.what;
    }
}

} // namespace
