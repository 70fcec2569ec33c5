// What the HUD, the room page and the stepper ask of a membership: the line's
// rows on a page of a height, the streak texts, the ready check's seconds,
// the notice, the plates' streaks, the holder's wait, the way back to the
// line; and the owner's settings and rules posts.

#include <gtest/gtest.h>

#include "lobby_server.h"
#include "room2_rig.h"
#include "tr/lookup.h"

namespace {

using namespace online_test;

// A non-negative entry is a zero-based index into the line, and a negative one stands for that
// many hidden places. The pinned place counts from 1, with 0 for none. For 40 places, place 30 and
// 15 rows, the page shows 0 to 11, -17 for 12 to 28, then 29, and -10 for 30 to 39.
TEST(Room2Rows, LinePagesKeepThePlaceInView) {
    struct Row {
        int count, pinned, fit;
        std::vector<int> rows;
    };
    // Builds the unbroken head 0 to n-1 and appends the tail of gaps and pinned rows, so n is also
    // the number of rows at the top.
    const auto upto = [](int n, std::vector<int> tail) {
        std::vector<int> v;
        for (int i = 0; i < n; ++i) v.push_back(i);
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    // A gap row costs as much as a place, so a gap of one shows the place itself: with place 39 of
    // 40 pinned, the last row is 39 and not -1. A pinned place already in the head, such as 5,
    // adds no second gap.
    const Row rows[] = {
        {40, 30, 15, upto(12, {-17, 29, -10})},
        {40, 40, 15, upto(13, {-26, 39})},
        {40, 39, 15, upto(12, {-26, 38, 39})},
        {40, 5, 15, upto(14, {-26})},
        {40, 0, 15, upto(14, {-26})},
        {10, 3, 15, upto(10, {})},
        {0, 0, 15, {}},
        {16, 16, 15, upto(13, {-2, 15})},
    };
    for (const Row& r : rows) {
        const std::vector<int> got = room2_line_rows(r.count, r.pinned, r.fit);
        EXPECT_EQ(got, r.rows) << r.count << " " << r.pinned << " " << r.fit;
        // When the line is longer than the page, gap rows count towards the fit and the page is
        // filled exactly. A shorter line gives one row for each place.
        if (r.fit < r.count) EXPECT_EQ(got.size(), static_cast<std::size_t>(r.fit));
    }
    // 15 rows is the floor, even for a negative height. The step to 16 falls exactly between 747
    // and 748.
    const std::pair<float, int> fits[] = {{600, 15}, {720, 15}, {747, 15}, {748, 16}, {1080, 27}, {-1e9f, 15}};
    for (const auto& [height, fit] : fits) EXPECT_EQ(room2_line_fit(height), fit) << height;
}

TEST(Room2Rows, StreakTexts) {
    // The expected texts are English, so the language is set here and not left to whatever ran
    // before.
    tr::set_language(0);
    // Zero and negative streaks give an empty text, so a caller can draw the result without
    // testing the number first.
    EXPECT_EQ(room2_streak_text(0), "");
    EXPECT_EQ(room2_streak_text(-3), "");
    EXPECT_EQ(room2_streak_text(1), "1 WIN");
    EXPECT_EQ(room2_streak_text(4), "4 WINS IN A ROW");
    EXPECT_EQ(room2_wins_text(1), "1 WIN");
    EXPECT_EQ(room2_wins_text(4), "4 WINS");
    EXPECT_EQ(room2_wins_text(0), "");
}

using Room2Hud = Room2Member;

TEST_F(Room2Hud, ReadySecondsAndTheNotice) {
    m().check_asks = true;
    // Seconds round up, but with a few milliseconds of slack: 4001 ms left still reads 4, while
    // 4010 ms reads 5. A deadline already passed reads 0, which is distinct from the -1 for no
    // question to this member.
    m().check_deadline = p.now + 4001;
    EXPECT_EQ(p.online.room2_ready_left(), 4);
    m().check_deadline = p.now + 4010;
    EXPECT_EQ(p.online.room2_ready_left(), 5);
    m().check_deadline = p.now - 1;
    EXPECT_EQ(p.online.room2_ready_left(), 0);
    m().check_answered = true;
    EXPECT_EQ(p.online.room2_ready_left(), -1) << "answered";
    m().check_answered = false;
    m().check_asks = false;
    EXPECT_EQ(p.online.room2_ready_left(), -1) << "another's check";

    std::string text = "old";
    EXPECT_EQ(p.online.room2_notice(text), 0);
    m().notice_kind = 1;
    m().notice_text = "BOB";
    m().notice_until = p.now + 4000;
    EXPECT_EQ(p.online.room2_notice(text), 1);
    EXPECT_EQ(text, "BOB");
    // The end time is exclusive: at exactly notice_until the notice is gone.
    p.at(p.now + 4000);
    EXPECT_EQ(p.online.room2_notice(text), 0) << "its time is over";
    // The end time is moved ahead again so that the results below depend on the clear and not on
    // the clock.
    m().notice_until = p.now + 10;
    m().notice_kind = 3;
    p.online.room2_notice_clear();
    EXPECT_EQ(p.online.room2_notice(text), 3) << "only a lost notice is cleared";
    m().notice_kind = 1;
    p.online.room2_notice_clear();
    EXPECT_EQ(p.online.room2_notice(text), 0);

    // With room2 still there but no member in it, each query has to fall back to its neutral
    // answer and not touch the missing member.
    p.online.room2->member.reset();
    EXPECT_EQ(p.online.room2_ready_left(), -1);
    EXPECT_EQ(p.online.room2_notice(text), 0);
    EXPECT_EQ(p.online.room2_side_streak(0), 0);
    EXPECT_FALSE(p.online.room2_stale(2000));
    EXPECT_FALSE(p.online.room2_table_live());
}

TEST_F(Room2Hud, PlatesCarryTheCardsStreak) {
    m().state_applied = true;
    m().seated_session = true;
    m().seat_match_at_seating = 4;
    // The card is for match 5, a streak of 3, pair 2, won by side b. Match 5 is not older than the
    // seating at match 4, so side 1 shows 3 and side 0 shows nothing.
    m().card = {5, 3, 2, "b"};
    p.online.phase = 3;
    EXPECT_EQ(p.online.room2_side_streak(0), 0);
    EXPECT_EQ(p.online.room2_side_streak(1), 3);
    m().card.side = "ab";
    EXPECT_EQ(p.online.room2_side_streak(1), 0) << "one letter only";
    m().card.side = "b";
    m().card.match = 3;
    EXPECT_EQ(p.online.room2_side_streak(1), 0) << "a card from before this seat";
    // In phase 4 the card is matched by pair and not by seating: its match is still 3, which phase
    // 3 refused, yet pair 2 shows the streak.
    p.online.phase = 4;
    m().watched_pair = 2;
    EXPECT_EQ(p.online.room2_side_streak(1), 3) << "the watched pair's card";
    m().watched_pair = 1;
    EXPECT_EQ(p.online.room2_side_streak(1), 0);
}

TEST_F(Room2Hud, StaleOnlyWithoutAnOpenSocketAndAPollMadeDue) {
    m().newest_state_at = p.now;
    m().next_poll = p.now + 9000;
    p.at(p.now + 2000);
    EXPECT_FALSE(p.online.room2_stale(2000));
    // The clock starts at 1000, so the poll set 9000 ahead is due at 10000. An age of exactly 2000
    // is not yet stale and leaves that time alone.
    EXPECT_EQ(m().next_poll, 10000);
    p.at(p.now + 1);
    // The query has a side effect: one millisecond past the limit it answers true and also pulls
    // next_poll forward to now.
    EXPECT_TRUE(p.online.room2_stale(2000));
    EXPECT_EQ(m().next_poll, p.now) << "the loop polls at once";
}

// What counts is how the last reported match stands to match_n. With 3 of 3 reported, DECIDED and
// READY are live; with 2 of 3, PLAYING is live but DECIDED is not; a report two behind is not
// live. With nothing reported (-1), match 0 at play is not live either, though the numbers differ
// by one.
TEST_F(Room2Hud, TableLiveWhileThisSeatsMatchIsAtPlay) {
    struct Row {
        bool seated, check_running, check_asks, any_ready;
        s32 reported, n;
        const char* phase;
        bool live;
    };
    const Row rows[] = {
        {false, false, false, true, 3, 3, "PLAYING", false},
        {true, true, false, false, -1, 3, "EMPTY", true},  // another's ready check: the line moves
        {true, true, true, false, 3, 3, "PLAYING", false},
        {true, false, false, true, 3, 3, "DECIDED", true},
        {true, false, false, true, 3, 3, "READY", true},
        {true, false, false, true, 3, 3, "CONNECTING", false},
        {true, false, false, true, 2, 3, "PLAYING", true},   // the next match already begun
        {true, false, false, true, 2, 3, "DECIDED", false},
        {true, false, false, true, 1, 3, "PLAYING", false},
        {true, false, false, true, -1, 0, "PLAYING", false},
    };
    for (const Row& r : rows) {
        m().seated_session = r.seated;
        m().check_running = r.check_running;
        m().check_asks = r.check_asks;
        m().line = {{"BOB", "", false}, {"CID", "", r.any_ready}};
        m().reported_match = r.reported;
        m().match_n = r.n;
        m().table_phase = r.phase;
        EXPECT_EQ(p.online.room2_table_live(), r.live) << r.phase << " " << r.reported << "/" << r.n;
    }
}

TEST_F(Room2Hud, HolderWaitLogsOncePerSeatAndEndsAfter8s) {
    m().hc_known = true;
    m().hc = false;
    m().table_phase = "CONNECTING";
    m().seat_side = "b";
    m().holder = "a";
    m().seat_token = "t1";
    // The first call starts the 8 s and writes the log line; later calls for the same seat token
    // reuse that start. At 7999 ms it still waits, at 8000 ms it stops.
    EXPECT_TRUE(p.online.room2_holder_wait());
    EXPECT_EQ(log.count("this one waits for it, 8 s at most"), 1);
    p.at(p.now + 7999);
    EXPECT_TRUE(p.online.room2_holder_wait());
    EXPECT_EQ(log.count("this one waits for it"), 1);
    p.at(p.now + 1);
    EXPECT_FALSE(p.online.room2_holder_wait());
    // The wait is tied to the seat token, so a new token restarts the time and logs once more.
    m().seat_token = "t2";
    EXPECT_TRUE(p.online.room2_holder_wait()) << "a new seat waits again";
    EXPECT_EQ(log.count("this one waits for it"), 2);
    m().holder = "b";
    EXPECT_FALSE(p.online.room2_holder_wait()) << "this member holds the table";
    // The holder is put back to the other side so that hc alone ends the wait here; the time for
    // t2 has not run out.
    m().holder = "a";
    m().hc = true;
    EXPECT_FALSE(p.online.room2_holder_wait());
}

TEST_F(Room2Hud, BackInLineOutsideAMatch) {
    m().place = 3;
    m().line = {{"BOB", "", true}, {"CID", "", true}, {"ANN", "", true}};
    m().seated_opponent = "DAN";
    m().seated_token = "t1";
    // Passing false means no match was lost: the remembered opponent and token are dropped, but no
    // notice is raised.
    p.online.room2_back_in_line(false);
    EXPECT_TRUE(log.has("online: Rooms 2: back in the line (3 of 3): next is BOB; watching the room\n"));
    std::string text;
    EXPECT_EQ(p.online.room2_notice(text), 0) << "no lost notice: left alone";
    EXPECT_TRUE(m().seated_opponent.empty());
    EXPECT_TRUE(m().seated_token.empty());

    // The call above emptied seated_opponent, so the name in the notice has to come from the seat
    // itself: side a is index 0.
    m().seat_side = "a";
    m().seat_present[0] = true;
    m().seats[0].name = "EVE";
    p.online.room2_back_in_line(true);
    EXPECT_EQ(p.online.room2_notice(text), 1);
    EXPECT_EQ(text, "EVE") << "the one now sitting where this member sat";
}

TEST_F(Room2Hud, OwnersSettingsAndRules) {
    tr::line status;
    // Without an owner key both calls are refused before a request is queued. Settings answer
    // through the return value and status, rules through the log and a notice.
    EXPECT_FALSE(p.online.room2_settings("Den", true, 2000, status));
    EXPECT_EQ(status.id, static_cast<int>(tr::NOTHING_TO_TRY));
    OnlineSettings s;
    s.rules.change = true;
    s.rules.max = 0;
    p.online.room2_rules(s);
    EXPECT_TRUE(log.has("online: Rooms 2: the room's rules not changed: only its creator can\n"));
    // ASSERT and not EXPECT, since back() on an empty list is undefined.
    ASSERT_FALSE(p.online.notices.empty());
    EXPECT_EQ(p.online.notices.back().text.id, static_cast<int>(tr::ROOM2_RULES_OWNER_ONLY));
    EXPECT_TRUE(p.online.room2->requests.empty());

    m().owner_key = std::string(32, 'c');
    EXPECT_TRUE(p.online.room2_settings("Den", true, 2000, status));
    // The body carries the ready time held to 5000 to 60000 ms, so 2000 is sent as 5000 and 90000
    // as 60000, while the log lines give the time as asked.
    EXPECT_TRUE(p.online.room2_settings("Den", false, 90000, status));
    ASSERT_EQ(p.online.room2->requests.size(), 2u);
    const std::string key = "\"owner_key\":\"" + std::string(32, 'c') + "\"";
    // The body is compared as a whole string, so the order of the fields matters too.
    EXPECT_EQ(p.online.room2->requests[0].body,
              "{\"code\":\"KXQ4M7\"," + key + ",\"room\":\"Den\",\"listed\":true,\"ready_ms\":5000}");
    EXPECT_NE(p.online.room2->requests[1].body.find("\"listed\":false,\"ready_ms\":60000}"), std::string::npos);
    EXPECT_TRUE(log.has("online: Rooms 2: the room's settings: listed, the ready check 2 s\n"));
    EXPECT_TRUE(log.has("online: Rooms 2: the room's settings: not listed, the ready check 90 s\n"));
    EXPECT_EQ(p.online.room2->requests[0].serial, 1);
    EXPECT_EQ(p.online.room2->requests[1].serial, 2);

    // The new rules show in the member right after the call, and the page revision goes up by
    // exactly one.
    const s32 revision = m().page_revision;
    p.online.room2_rules(s);
    ASSERT_EQ(p.online.room2->requests.size(), 3u);
    EXPECT_EQ(p.online.room2->requests[2].op, "rules");
    EXPECT_EQ(p.online.room2->requests[2].body,
              "{\"code\":\"KXQ4M7\"," + key +
                  ",\"rules\":{\"side\":false,\"vexel\":false,\"custom\":false,\"max\":0,\"stage\":true,"
                  "\"random\":false,\"change\":true}}");
    EXPECT_TRUE(m().rules_known);
    EXPECT_TRUE(m().rules.change);
    EXPECT_EQ(m().page_revision, revision + 1);
    EXPECT_TRUE(log.has("online: Rooms 2: the room's rules: the winner may change side no, character yes, random "
                        "fighters no, Vexel no, players at most no limit, the challenger's stage select yes\n"));
    EXPECT_EQ(log.text().find(std::string(32, 'c')), std::string::npos) << "the owner key is never logged";
    // Waits up to 10 s for each fetch to finish, so that the test does not end with one still
    // running.
    for (const Online::Room2Request& r : p.online.room2->requests)
        ASSERT_TRUE(qklobby_test::eventually([&r] { return r.fetch->done.load() != 0; }, 10000));
}

}  // namespace
