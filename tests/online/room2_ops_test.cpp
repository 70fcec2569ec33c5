// A member's ops on the test's clock: what a new op makes stale, when a kept
// op is sent again and given up, what the room state drops as taken, a
// refusal, the Start press of a ready check and READY as shown; and
// room2.txt: its line, its reader, and how it is written.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "lobby_server.h"
#include "room2_rig.h"
#include "session_harness.h"

namespace {

using namespace online_test;
using qklobby_test::eventually;

// Fixture for ops a member queues against a port that never answers. An op leaves the pending list
// only by what a test does: a newer op, an applied state, a refusal or the clock. Requests run on
// their own, so a test ends by settling them.
struct Room2Ops : Room2Member {
    /// Lets the requests in flight end (their port answers nothing) and forgets them, as the loop would.
    void settle() {
        // A failed ASSERT returns from this helper only, not from the test that called it, and the
        // list below is then left uncleared.
        for (const Online::Room2Request& r : p.online.room2->requests)
            ASSERT_TRUE(eventually([&r] { return r.fetch->done.load() != 0; }, 10000));
        // room2_resend holds an op back while an unfinished request of the same name is listed, so
        // the list is emptied for the next pass to start free.
        p.online.room2->requests.clear();
    }
    /// The pass of the pending ops at t, the requests it made settled.
    void resend_at(double t) {
        // The clock moves first, since the pass compares each op's due time with the current time.
        // Settling afterwards keeps this pass's request from holding back the next one.
        p.at(t);
        p.online.room2_resend();
        settle();
    }
};

TEST_F(Room2Ops, NewOpsMakeOldOnesStale) {
    // READY and AWAY contradict each other, as do joining and leaving the line, so of each pair
    // only the latest stays pending. The two pairs don't touch each other: the READY outlives both
    // line ops.
    p.online.room2_set_ready(false, "");
    p.online.room2_set_ready(true, "");
    EXPECT_EQ(pending(), "ready") << "the AWAY was made stale";
    EXPECT_TRUE(m().ready_shown);
    p.online.room2_line(false);
    EXPECT_EQ(pending(), "ready,leave_line");
    p.online.room2_line(true);
    EXPECT_EQ(pending(), "ready,join_line");
    // A started op replaces an earlier one of its own name. The match number tells which survived:
    // 5, not 4.
    p.online.room2_op("started", ",\"n\":4", true, 4);
    p.online.room2_op("started", ",\"n\":5", true, 5);
    EXPECT_EQ(pending(), "ready,join_line,started");
    EXPECT_EQ(m().pending.back().match, 5);
    // The false argument sends the op once without adding it to the pending list, so it is never
    // sent again.
    p.online.room2_op("connecting", ",\"n\":5", false, 5);
    EXPECT_EQ(pending(), "ready,join_line,started") << "an op not kept leaves nothing behind";
    // Two ready ops, two line ops, two started and one connecting make 7. Being replaced in the
    // pending list does not take back a request already made.
    EXPECT_EQ(p.online.room2->requests.size(), 7u) << "every op went out as a POST";
    EXPECT_TRUE(log.has("online: Rooms 2: READY: off (AWAY)\n"));
    EXPECT_TRUE(log.has("online: Rooms 2: Leave line: watching the room, no place in its line\n"));
    settle();

    // Without a member id the calls must change neither list. The settle above emptied the
    // requests, so a single stray POST would show here.
    m().mid.clear();
    p.online.room2_set_ready(false, "");
    p.online.room2_line(true);
    EXPECT_EQ(pending(), "ready,join_line,started") << "no member id: nothing";
    EXPECT_TRUE(p.online.room2->requests.empty());
}

TEST_F(Room2Ops, KeptOpSentAgainAtGrowingPausesThenGivenUp) {
    // A state has to be applied first, because the pass drops pending ops before the first one. It
    // says ready false, so the lobby never appears to have taken the READY and only the clock can
    // end it.
    ASSERT_TRUE(apply(R"({"you":{"pos":2,"ready":false}})"));
    p.at(10000);
    p.online.room2_set_ready(true, "");
    settle();
    // The pauses double from 3 s: 10000 + 3000 = 13000, + 6000 = 19000, + 12000 = 31000, + 24000 =
    // 55000. The next would be 48 s, ending at 103000, and there the op is dropped instead of sent
    // a sixth time.
    const double sends[] = {13000, 19000, 31000, 55000};
    int attempt = 1;
    for (const double t : sends) {
        // One millisecond early must do nothing, while the exact due time must send: the limit is
        // inclusive.
        resend_at(t - 1);
        EXPECT_EQ(m().pending[0].attempt, attempt) << "not before its time: " << t;
        resend_at(t);
        ++attempt;
        EXPECT_EQ(m().pending[0].attempt, attempt);
        EXPECT_TRUE(log.has("online: Rooms 2: ready sent again (" + std::to_string(attempt) + ")\n"));
    }
    EXPECT_TRUE(m().ready_shown) << "the pending READY shows";
    resend_at(102999);
    EXPECT_EQ(pending(), "ready");
    // Taken just before the give-up, so that the later comparison sees only the change made by
    // dropping the op, not the earlier ones.
    const s32 revision = m().page_revision;
    resend_at(103000);
    EXPECT_EQ(pending(), "") << "93 s after the first send";
    EXPECT_TRUE(log.has("online: Rooms 2: ready not seen taken after 5 tries: given up (the lobby's word stands)\n"));
    EXPECT_FALSE(m().ready_shown) << "the lobby's word stands";
    EXPECT_GT(m().page_revision, revision) << "and the page shows it";
}

TEST_F(Room2Ops, NotSentAgainWhileItsRequestIsOut) {
    ASSERT_TRUE(apply(R"({"you":{"pos":2,"ready":false}})"));
    p.online.room2_set_ready(true, "");
    settle();
    auto held = std::make_shared<Online::Fetch>();
    // This request is added by hand under the op's name, with a done flag the test controls. The
    // clock then goes 5 s on, past the 3 s pause, so the unfinished request is the one thing
    // holding the op back.
    p.online.room2->requests.push_back({"ready", held, p.now, {}, 0, 0});
    p.at(p.now + 5000);
    p.online.room2_resend();
    EXPECT_EQ(m().pending[0].attempt, 1);
    // The due time has long passed, so the op goes out on the very next pass with no further move
    // of the clock.
    held->done = 1;
    p.online.room2_resend();
    EXPECT_EQ(m().pending[0].attempt, 2);
    settle();
}

TEST_F(Room2Ops, WhatTheStateShowsTaken) {
    struct Case {
        const char* state;
        const char* op;
        s32 match;
        bool kept;
    };
    // A result is wanted only while the table is at the same match, PLAYING or DECIDED; n 8
    // against match 7 drops it. READY and AWAY go once the state agrees with them, and a READY
    // also goes when the member is a watcher. The line ops are compared with the watcher flag
    // alone.
    const Case cases[] = {
        {R"({"table":{"phase":"PLAYING","n":7}})", "result", 7, true},
        {R"({"table":{"phase":"DECIDED","n":7}})", "result", 7, true},
        {R"({"table":{"phase":"READY","n":7}})", "result", 7, false},
        {R"({"table":{"phase":"PLAYING","n":8}})", "result", 7, false},
        {R"({"you":{"ready":true}})", "ready", -1, false},
        {R"({"you":{"ready":false}})", "ready", -1, true},
        {R"({"you":{"ready":false,"watcher":true}})", "ready", -1, false},
        {R"({"you":{"ready":true}})", "away", -1, true},
        {R"({"you":{"ready":false}})", "away", -1, false},
        {R"({"you":{"watcher":true}})", "join_line", -1, true},
        {R"({"you":{"watcher":false}})", "join_line", -1, false},
        {R"({"you":{"watcher":false}})", "leave_line", -1, true},
        {R"({"you":{"watcher":false}})", "out", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + c.state);
        m().pending.clear();
        ASSERT_TRUE(apply(c.state));
        // Due 3 s ahead on its first attempt, so this pass can neither send it again nor give it
        // up: whether it stays depends on the state alone.
        m().pending.push_back({c.op, "", c.match, p.now + 3000, 1, false, false});
        p.online.room2_resend();
        EXPECT_EQ(m().pending.size(), c.kept ? 1u : 0u);
    }
    // Nothing is kept before the first state.
    m().state_applied = false;
    m().pending.push_back({"ready", "", -1, p.now + 3000, 1, false, false});
    p.online.room2_resend();
    EXPECT_TRUE(m().pending.empty());
}

TEST_F(Room2Ops, StartedKeptWhileTheTableConnects) {
    m().seated_session = true;
    struct Case {
        const char* phase;
        bool sent_connecting;
        s32 attempt;
        bool kept;
    };
    // While the table is CONNECTING the op stays even at attempt 4. Once PLAYING, it is dropped at
    // once if it had been sent during CONNECTING; if not, it is still kept at attempt 2 and
    // dropped at 3. DECIDED drops it at the first attempt.
    const Case cases[] = {
        {"CONNECTING", true, 4, true},
        {"PLAYING", true, 1, false},
        {"PLAYING", false, 2, true},
        {"PLAYING", false, 3, false},
        {"DECIDED", false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        m().pending.clear();
        ASSERT_TRUE(apply(std::string(R"({"table":{"n":3,"phase":")") + c.phase + "\"}}"));
        m().pending.push_back({"started", ",\"n\":3", 3, p.now + 3000, c.attempt, c.sent_connecting, false});
        p.online.room2_resend();
        EXPECT_EQ(m().pending.size(), c.kept ? 1u : 0u);
    }
}

TEST_F(Room2Ops, RefusalsBusyWaitsOthersDrop) {
    ASSERT_TRUE(apply(R"({"you":{"pos":2,"ready":false}})"));
    p.online.room2_set_ready(true, "");
    // A busy refusal moves the due time to at least 3 s from now and never brings it nearer: 1000
    // becomes 3000, while 10000 below stays as it is.
    m().pending[0].due = p.now + 1000;
    p.online.room2_op_refused("ready", "busy");
    EXPECT_EQ(m().pending[0].due, p.now + 3000);
    m().pending[0].due = p.now + 10000;
    p.online.room2_op_refused("ready", "busy");
    EXPECT_EQ(m().pending[0].due, p.now + 10000);
    // A refusal is matched to a pending op by name, so one for an AWAY that isn't pending leaves
    // the READY alone.
    p.online.room2_op_refused("away", "full");
    EXPECT_EQ(pending(), "ready");
    // Any reason other than busy tested here ends the op at once, with no wait for another try.
    p.online.room2_op_refused("ready", "not_now");
    EXPECT_EQ(pending(), "");
    settle();
}

TEST_F(Room2Ops, StartPressInAReadyCheck) {
    ASSERT_TRUE(apply(R"({"you":{"pos":1,"ready":true},"ready":{"you":false,"pos":2,"deadline_ms":9000}})"));
    EXPECT_FALSE(p.online.room2_press_start()) << "the check asks someone else";
    EXPECT_TRUE(p.online.room2->requests.empty());
    // 14020 ms shows as 15 s in the press's log line: the time left is rounded up there, unlike in
    // the announcement of the check, which rounds to the nearest second.
    ASSERT_TRUE(apply(R"({"you":{"pos":1,"ready":true},"ready":{"you":true,"pos":1,"deadline_ms":14020}})"));
    const s32 revision = m().page_revision;
    EXPECT_TRUE(p.online.room2_press_start());
    EXPECT_TRUE(log.has("online: Rooms 2: ready (Start pressed, 15 s left)"));
    EXPECT_EQ(m().page_revision, revision + 1);
    EXPECT_FALSE(p.online.room2_press_start()) << "one press a check";
    ASSERT_EQ(pending(), "ready");
    EXPECT_TRUE(m().pending[0].start_pressed);
    // The check now asks position 2. The state still says ready true for this member, but the
    // press answered a check that is over, so its op must not linger.
    ASSERT_TRUE(apply(R"({"you":{"pos":1,"ready":true},"ready":{"you":false,"pos":2,"deadline_ms":9000}})"));
    p.online.room2_resend();
    EXPECT_EQ(pending(), "") << "a Start press's READY goes with the check";
    // The deadline lies 1 ms in the past while the check still asks. The press counts all the
    // same, and the time left is shown as 0, not as a negative number.
    m().check_deadline = p.now - 1;
    m().check_asks = true;
    m().check_answered = false;
    EXPECT_TRUE(p.online.room2_press_start());
    EXPECT_TRUE(log.has("online: Rooms 2: ready (Start pressed, 0 s left)"));
    settle();
}

// Watching the table while called: the frame's Start answers the check, once.
TEST_F(Room2Ops, StartInTheWatchedFramesAnswersTheCheck) {
    ASSERT_TRUE(apply(R"({"you":{"pos":1,"ready":true},"ready":{"you":true,"pos":1,"deadline_ms":9000}})"));
    p.online.phase = 4;
    // A frame with no button down comes first, so the next one is a fresh press and not a button
    // already held.
    p.online.step(0);
    EXPECT_FALSE(m().check_answered);
    p.online.step(0x100);
    EXPECT_TRUE(m().check_answered);
    EXPECT_TRUE(log.has("online: Rooms 2: ready (Start pressed, 9 s left)"));
    ASSERT_EQ(pending(), "ready");
    EXPECT_TRUE(m().pending[0].start_pressed);
    p.online.step(0x100);
    // Letting go makes the following 0x100 a new press. It still sends nothing, because the check
    // is already marked as answered, not because the button was held.
    p.online.step(0);
    p.online.step(0x100);
    EXPECT_EQ(pending(), "ready");
    EXPECT_EQ(p.online.room2->requests.size(), 1u) << "one press a check";
    p.online.phase = 0;
    settle();
}

// Leaving while watching the table stops the watch, unless asked to keep it.
TEST_F(Room2Ops, LeavingStopsTheTablesWatchUnlessKept) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        // room2_leave removes the member, so the second pass of the loop needs a new one.
        if (!p.online.room2->member) make_member();
        p.online.phase = 4;
        p.online.room2_leave(keep);
        EXPECT_FALSE(p.online.room2->member);
        EXPECT_TRUE(log.has("online: Rooms 2: left room KXQ-4M7\n"));
        EXPECT_EQ(p.online.phase, keep ? 4 : 0);
    }
}

TEST_F(Room2Ops, AwayAnswersTheCheckAndShowsAtOnce) {
    ASSERT_TRUE(apply(R"({"you":{"pos":1,"ready":true},"ready":{"you":true,"pos":1,"deadline_ms":9000}})"));
    // Going AWAY also answers the check that is asking. The shown state turns off at once, though
    // the last room state still says ready true.
    p.online.room2_set_ready(false, "");
    EXPECT_TRUE(m().check_answered);
    EXPECT_FALSE(m().ready_shown);
    EXPECT_EQ(m().ready_set_at, p.now);
    // The pass must not put the lobby's ready true back on show while the AWAY is pending. Only
    // the next state, with ready false, takes the op off the list.
    p.online.room2_resend();
    EXPECT_FALSE(m().ready_shown) << "the AWAY shows until the lobby takes it";
    ASSERT_TRUE(apply(R"({"you":{"pos":1,"ready":false}})"));
    p.online.room2_resend();
    EXPECT_EQ(pending(), "");
    EXPECT_FALSE(m().ready_shown);
    settle();
}

TEST_F(Room2Ops, ReadyCheckAnnouncedAndTheTestHooks) {
    m().next_socket_try = 1e12;  // no socket: the polls go to the closed port
    struct Case {
        double left_ms;
        const char* hook;
        const char* said;
        const char* pressed;
        const char* op;
    };
    // The announcement rounds to the nearest second: 14400 ms gives 14 and 14600 ms gives 15.
    const Case cases[] = {
        {14400, "now", "seated in 14 s", "Start", "ready"},
        {14600, "esc", "seated in 15 s", "Esc", "away"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hook);
        p.online.room2_ready_env = c.hook;
        m().pending.clear();
        m().check_answered = false;
        // A state without a check comes first, so the one after it begins a new check and is
        // announced again for the second case.
        ASSERT_TRUE(apply(R"({"you":{"pos":1}})"));
        ASSERT_TRUE(apply(R"({"you":{"pos":1},"ready":{"you":true,"pos":1,"deadline_ms":)" +
                          std::to_string(static_cast<int>(c.left_ms)) + "}}"));
        EXPECT_TRUE(log.has(std::string("online: Rooms 2: getting ready: ") + c.said +
                            " (AWAY: the menu's SKIP THIS TURN)\n"));
        ASSERT_FALSE(p.online.notices.empty());
        EXPECT_EQ(p.online.notices.back().kind, 5);
        const double announced = p.now;
        // The hook presses 1000 ms after the announcement. A poll at 999 must leave the pending
        // list empty.
        p.at(announced + 999);
        p.online.room2_poll();
        EXPECT_EQ(pending(), "");
        p.at(announced + 1000);
        p.online.room2_poll();
        EXPECT_TRUE(log.has(std::string("online: Rooms 2: (test) ") + c.pressed + " pressed while getting ready\n"));
        EXPECT_EQ(pending(), c.op);
        settle();
    }
    EXPECT_EQ(p.online.room2_ready_env, "") << "Esc is pressed once";

    p.online.room2_ready_env = "away";
    // test_done marks the away hook as used. It is reset here so that the first poll fires the
    // hook, and the second poll shows that it fires once.
    m().test_done = false;
    m().pending.clear();
    p.online.room2_poll();
    p.online.room2_poll();
    EXPECT_EQ(log.count("online: Rooms 2: (test) READY: off\n"), 1);
    EXPECT_EQ(pending(), "away");
    settle();
}

TEST_F(Room2Ops, MatchBegunReportedOncePerMatch) {
    qknet_test::SessionPair pair({}, {}, 3, qknet_test::bytes(16, 1));
    // The member takes over the host's end of a real session pair, since the report of a begun
    // match needs a live session behind it.
    p.online.session = std::move(pair.host.session);
    p.online.phase = 3;
    p.online.peer_name = "BOB";
    m().next_socket_try = 1e12;
    // Seated already: the seat check finds its session and starts no other.
    m().seated_session = true;
    m().session_token = "t1";
    // The seat's token equals the session token set above, which ties this session to the seat.
    // For the first match the connection is enough: no round has to be seen.
    ASSERT_TRUE(apply(R"({"table":{"phase":"CONNECTING","n":4},"you":{"pos":0,"seat":{"token":"t1","n":4}}})"));
    p.online.room2_poll();
    p.online.room2_poll();
    EXPECT_EQ(log.count("online: Rooms 2: connected with BOB: started\n"), 1) << "the first match at once, once";
    ASSERT_EQ(pending(), "started");
    EXPECT_EQ(m().pending[0].extra, ",\"n\":4");
    EXPECT_TRUE(m().pending[0].sent_connecting);

    // The next match at the same seat waits for the player who went out to press Start.
    ASSERT_TRUE(apply(R"({"table":{"phase":"CONNECTING","n":5},"you":{"pos":0,"seat":{"token":"t1","n":4}}})"));
    // stable_bits has one bit for each player: 1 means one is in, 3 means both. Match 5 is
    // reported only at 3, although the seat still carries n 4 from the first match.
    p.online.seen_both = 1;
    p.online.live_rounds.stable_bits = 1;
    p.online.room2_poll();
    EXPECT_FALSE(log.has("online: Rooms 2: match 5 begun"));
    p.online.live_rounds.stable_bits = 3;
    p.online.room2_poll();
    EXPECT_EQ(log.count("online: Rooms 2: match 5 begun (both in, in 3): started\n"), 1);
    EXPECT_EQ(m().begun_match, 5);
    settle();

    // Lost while the winner holds the board: back in line, the session still runs. The next pair's match is not
    // this member's to report, though the old seat's token is still the session's.
    m().hold_on = true;
    // Keeps hold_start above zero even when the test's clock stands at 0.
    m().hold_start = p.now > 0 ? p.now : 1;
    p.online.live_rounds.last_bits = 3;
    ASSERT_TRUE(apply(R"({"table":{"phase":"CONNECTING","n":6},"you":{"pos":1}})"));
    // Checks the setup itself: session, seated_session and matching tokens all still hold, and
    // only the seat is gone. The silence that follows can therefore be put down to the missing
    // seat.
    ASSERT_TRUE(m().seated_session && !m().seated && m().seat_token == m().session_token && p.online.session);
    p.online.room2_poll();
    p.online.room2_poll();
    EXPECT_FALSE(log.has("online: Rooms 2: match 6 begun"));
    EXPECT_EQ(pending(), "");
    EXPECT_EQ(m().begun_match, 5);
    m().hold_on = false;
    p.online.session.reset();
    p.online.phase = 0;
}

TEST_F(Room2Ops, HudCardLatchedWhileItsMatchIsOnScreen) {
    ASSERT_TRUE(apply(R"({"table":{"phase":"PLAYING","n":6,"holder":"b","streak":3,"a":{"name":"ann"},"b":{"name":"bob"},
        "match":{"n":6,"streak":3,"holder":"bob"}}})"));
    struct Case {
        int phase;
        bool seated_session;
        s32 seat_match;
        s32 watched_pair;
        bool latched;
    };
    // When playing (phase 3), the card needs a seated session and a seat match not later than the
    // card's: 7 against 6 is refused. When watching (phase 4), seat match 9 doesn't matter and
    // watched_pair decides: 0 is refused, 1 latches.
    const Case cases[] = {
        {0, true, 6, -1, false},
        {3, false, 6, -1, false},
        {3, true, 7, -1, false},
        {3, true, 6, -1, true},
        {4, false, 9, 0, false},
        {4, false, 9, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        // Cleared for each case, or a card latched by an earlier one would pass for a new one.
        m().card = {};
        p.online.phase = c.phase;
        m().seated_session = c.seated_session;
        m().seat_match_at_seating = c.seat_match;
        m().watched_pair = c.watched_pair;
        p.online.room2_latch_card();
        EXPECT_EQ(m().card.match, c.latched ? 6 : -1);
        if (c.latched) {
            EXPECT_EQ(m().card.streak, 3);
            EXPECT_EQ(m().card.side, "b");
            EXPECT_EQ(m().card.pair, 1);
        }
    }
    p.online.phase = 0;
}

// room2.txt ------------------------------------------------------------------

struct Room2Saving : Room2Member {
    std::filesystem::path folder;
    std::string path;

    void SetUp() override {
        Room2Member::SetUp();
        // The process id and the test's name keep tests that run side by side from sharing a
        // folder.
        folder = std::filesystem::temp_directory_path() /
                 ("qk1_room2_" + std::to_string(::getpid()) + "_" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        path = (folder / "room2.txt").string();
        p.online.room2_file(path);
        // A fixed wall clock makes the line's last field, the time it was made, predictable.
        p.online.room2->wall_ms = [] { return 1700000000123.0; };
    }
    void TearDown() override {
        Room2Member::TearDown();
        std::filesystem::remove_all(folder);
    }
    // Gives an empty string if the file can't be opened, so a missing file fails the comparison
    // instead of stopping the test.
    std::string file_text() {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(Room2Saving, OneLineWrittenWhenItChanges) {
    p.online.room2_save();
    const std::string key(32, 'b');
    // The fields are the room code without its hyphen, the member id, the member's key, the owner
    // key or "-" for none, and the wall time in ms.
    EXPECT_EQ(file_text(), "KXQ4M7 a1 " + key + " - 1700000000123\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the keys are readable by their owner only";
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    // Only the clock changes here. The time doesn't count as a change, so the old stamp stays
    // until another field differs, as the new id and owner key do below.
    p.online.room2->wall_ms = [] { return 1700000099999.0; };
    p.online.room2_save();
    EXPECT_EQ(file_text(), "KXQ4M7 a1 " + key + " - 1700000000123\n") << "the same line is not written again";
    m().mid = "c2";
    m().owner_key = std::string(32, 'e');
    p.online.room2_save();
    EXPECT_EQ(file_text(), "KXQ4M7 c2 " + key + " " + std::string(32, 'e') + " 1700000099999\n");
    EXPECT_EQ(log.text().find(key), std::string::npos) << "no key in the log";

    // A folder that went away: nothing written, tried again at the next save.
    std::filesystem::remove_all(folder);
    m().mid = "d3";
    p.online.room2_save();
    // last_saved still holds the c2 line because a failed write isn't recorded as saved. Otherwise
    // the next save would take the d3 line for unchanged and skip it.
    EXPECT_NE(m().last_saved.find(" c2 "), std::string::npos);
    EXPECT_TRUE(log.lines.empty());
    std::filesystem::create_directories(folder);
    p.online.room2_save();
    EXPECT_EQ(file_text().substr(0, 10), "KXQ4M7 d3 ");
}

TEST_F(Room2Saving, ReadAsWritten) {
    const std::string mid64(64, '7');
    const std::string key(32, 'b');
    struct Case {
        std::string text;
        bool read;
        std::string mid;
    };
    // Any whitespace separates the fields, line breaks included, and the time may be written as
    // 1.7e12. All five fields must be there, and the time must be a finite number with nothing
    // after it: 17x, inf and nan are refused.
    const Case cases[] = {
        {"KXQ4M7 " + mid64 + " " + key + " - 1700000000123\n", true, mid64},
        {"  KXQ4M7\t a1\n" + key + "   -  1.7e12", true, "a1"},
        {"KXQ4M7 a1 " + key + " -\n", false, ""},
        {"KXQ4M7 a1 " + key + " - 17x\n", false, ""},
        {"KXQ4M7 a1 " + key + " - inf\n", false, ""},
        {"KXQ4M7 a1 " + key + " - nan\n", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ::Room2File out;
        EXPECT_EQ(read_room2_file_text(c.text, out), c.read);
        if (c.read) {
            EXPECT_EQ(out.mid, c.mid);
        }
    }
    ::Room2File out;
    EXPECT_FALSE(read_room2_file((folder / "none.txt").string(), out));
    // The round trip: what room2_save writes, the reader must accept. The "-" for no owner key
    // comes back as it stands, not as an empty string.
    p.online.room2_save();
    ASSERT_TRUE(read_room2_file(path, out));
    EXPECT_EQ(out.code, "KXQ4M7");
    EXPECT_EQ(out.owner_key, "-");
    // Exact equality works here because a double holds whole numbers of this size without
    // rounding.
    EXPECT_EQ(out.made_ms, 1700000000123.0);
}

}  // namespace
