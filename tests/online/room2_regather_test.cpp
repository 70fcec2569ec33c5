// Gathering the room's link again, on the test's clock: when a regathering
// starts (the long period for a link that keeps its relay, the short and
// growing one for a link that lost it), what keeps it from starting, and
// giving up with the old link kept. The lobby is a closed port, so every
// gathering's job fails.

#include <gtest/gtest.h>

#include "lobby_server.h"
#include "net/room_link.h"
#include "room2_rig.h"

namespace {

using namespace online_test;
using qklobby_test::eventually;

struct Room2Regather : Room2Member {
    void SetUp() override {
        Room2Member::SetUp();
        m().state_applied = true;
        m().link = p.online.make_room_link();
        m().place = 2;
        m().seat_present[0] = m().seat_present[1] = true;
        m().line = {{"BOB", "", true}, {"ANN", "", true}};
        m().gathered_at = 0;
        p.at(0);
    }
    void TearDown() override {
        p.online.room2->regather_link.reset();
        p.online.room2->job.reset();
        Room2Member::TearDown();
    }
    /// One pass at t.
    void at(double t) {
        p.at(t);
        p.online.room2_regather();
    }
    /// Waits for the job to fail and the give-up that follows.
    void given_up() {
        ASSERT_TRUE(p.online.room2->job);
        const auto job = p.online.room2->job;
        ASSERT_TRUE(eventually([&] { return job->done.load() != 0; }, 15000));
        p.online.room2_regather();
        EXPECT_FALSE(p.online.room2->regather_link);
    }
};

TEST_F(Room2Regather, LongPeriodForALinkThatKeepsItsRelayThenGivenUp) {
    const double period = 300 * 60000.0;
    at(period - 1);
    EXPECT_FALSE(p.online.room2->regather_link);
    at(period);
    ASSERT_TRUE(p.online.room2->regather_link);
    EXPECT_TRUE(log.has("online: Rooms 2: the room's link gathered again (300 min since the last)\n"));
    given_up();
    EXPECT_TRUE(log.has("online: Rooms 2: the room's link not gathered again (the lobby wasn't reached): the one "
                        "before kept, tried again in 10 min\n"));
    EXPECT_TRUE(m().link) << "the old link kept";
    EXPECT_EQ(m().regather_not_before, period + 600000);
    at(period + 599999);
    EXPECT_FALSE(p.online.room2->regather_link);
    at(period + 600000);
    EXPECT_TRUE(p.online.room2->regather_link) << "10 min later";
}

TEST_F(Room2Regather, NothingStartsWhileReadyIsInFluxOrTheCheckAsks) {
    const double period = 300 * 60000.0;
    m().pending.push_back({"away", "", -1, 1e18, 1, false, false});
    at(period);
    EXPECT_FALSE(p.online.room2->regather_link) << "an away op pending";
    m().pending.clear();
    m().check_asks = true;
    at(period);
    EXPECT_FALSE(p.online.room2->regather_link) << "the ready check asks";
    m().check_asks = false;
    m().line = {{"ANN", "", true}, {"BOB", "", true}};
    m().place = 1;
    at(period);
    EXPECT_FALSE(p.online.room2->regather_link) << "first among the READY, the link with its relay";
    m().place = 2;
    m().line = {{"BOB", "", true}, {"ANN", "", true}};
    m().state_applied = false;
    at(period);
    EXPECT_FALSE(p.online.room2->regather_link) << "no room state yet";
}

TEST_F(Room2Regather, ALinkThatLostItsRelayIsRegatheredSoonerEachTimeLonger) {
    // Given a relay, holding none now, first among the READY.
    m().relay = true;
    m().place = 1;
    m().line = {{"ANN", "", true}, {"BOB", "", true}};
    double last = 0;
    const int waits[] = {3, 6, 12, 24, 24};
    int tries = 0;
    for (const int wait : waits) {
        ++tries;
        at(last + wait * 60000.0 - 1);
        EXPECT_FALSE(p.online.room2->regather_link) << wait;
        at(last + wait * 60000.0);
        ASSERT_TRUE(p.online.room2->regather_link) << wait;
        const int next = std::min(2 * wait, 24);
        EXPECT_TRUE(log.has("online: Rooms 2: the room's link has no relay: gathered again for one (try " +
                            std::to_string(tries) + ", " + std::to_string(wait) +
                            " min since the last, next in line; if it has none, the next in " + std::to_string(next) +
                            " min)\n"))
            << log.text();
        // As if the new link, no relay either, had been put in use.
        p.online.room2->regather_link.reset();
        p.online.room2->job.reset();
        m().regather_not_before = 0;
        last = p.now;
        m().gathered_at = last;
    }
}

}  // namespace
