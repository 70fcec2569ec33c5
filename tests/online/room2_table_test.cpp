// The member's side of the room's table on the test's clock: who is seated
// and when a seat is never started again, the game's decision and the ops it
// sends, the end of a seated session, and the reports of a seat whose
// session doesn't run. The session is a small game on a simulated wire; the
// lobby is a closed port (the ops are read from the requests in flight).

#include <gtest/gtest.h>

#include "lobby_server.h"
#include "net/room_link.h"
#include "net/session.h"
#include "net/test_links.h"
#include "room2_rig.h"
#include "session_harness.h"
#include "toy_game.h"
#include "tr/lookup.h"

namespace {

using namespace online_test;

// The word counts only as a whole and only after a plus sign. The row "+norandomx+norandom" shows
// that the search must go on after a hit that turns out to be part of a longer word.
TEST(Room2Seat, NoRandomToken) {
    const std::pair<const char*, bool> rows[] = {
        {"", false},          {"+norandom", true},       {"x+norandom", true}, {"+norandom+side", true},
        {"+norandomly", false}, {"+norandomx+norandom", true}, {"+noran", false}, {"norandom", false},
    };
    for (const auto& [as, on] : rows) EXPECT_EQ(room2_no_random(as), on) << as;
}

// A member at the table without a lobby: the tests write the seat's fields themselves, move the
// clock, call the check or the decision by hand, and read the outcome from the log, the requests
// in flight and the pending ops.
struct Room2Table : Room2Member {
    qknet::SimWire wire{{}, {}, 7};
    qknet_test::ToyGame toy;

    void SetUp() override {
        // The base has to run first, because it makes the member that m() dereferences.
        Room2Member::SetUp();
        m().state_applied = true;
        m().link = p.online.make_room_link();
    }
    void TearDown() override {
        settle();
        // The session runs on wire and toy, which belong to this fixture, while p belongs to the
        // base and is destroyed after them. Ending the session here keeps it from outliving what
        // it uses.
        p.online.session.reset();
        Room2Member::TearDown();
    }
    /// The ops sent since the last call, in order, the requests settled.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        // The names are copied before settle, which empties the list. As a result, each call gives
        // only what was sent since the one before.
        for (const Online::Room2Request& r : p.online.room2->requests) out.push_back(r.op);
        settle();
        return out;
    }
    /// The kept "result" op's members: the word and the match.
    std::string result() {
        // The op's extra is the tail of its JSON, starting with a comma, which is why the expected
        // texts below begin with one. The kept op is looked at here, not the request, so it can
        // still be read after sent() has emptied the requests.
        for (const Room2PendingOp& e : m().pending)
            if (e.op == "result") return e.extra;
        return "none";
    }
    void settle() {
        // A request has to be done before it is thrown away. The assertion returns from settle
        // alone, so on a timeout the list stays as it was and the caller goes on unless it checks
        // for the failure.
        for (const Online::Room2Request& r : p.online.room2->requests)
            ASSERT_TRUE(qklobby_test::eventually([&r] { return r.fetch->done.load() != 0; }, 10000));
        p.online.room2->requests.clear();
    }
    /// This member seated at match n with token tok, as the guest on side "b".
    void seat_state(s32 n, const std::string& tok, const std::string& phase = "CONNECTING") {
        // The fields are written straight into the membership, past the reader and the order
        // check. Nothing reacts until the test calls room2_seat_check, and the match is put in
        // both seat_match and match_n so that a test can pull the two apart.
        m().place = 0;
        m().seated = true;
        m().seat_token = tok;
        m().seat_role = "guest";
        m().seat_side = "b";
        m().seat_match = n;
        m().match_n = n;
        m().table_phase = phase;
        m().seat_peer = {"BOB", "FR", true};
        m().peer_cands = {"127.0.0.1:4000"};
        m().seat_present[0] = m().seat_present[1] = true;
        m().seats[0] = {"BOB", "FR", true};
        m().seats[1] = {"ANN", "", true};
    }
    /// A running session of the small game in place of the seat's (connected, phase 3).
    void running(bool hosts) {
        // This replaces the session in place, without telling the membership. Tests that need the
        // seat's own bookkeeping must therefore let the seat check run first and call this
        // afterwards.
        p.online.session = std::make_unique<qknet::Session>(wire.end_a(), toy, qknet_test::peer_info("ANN"),
                                                            qknet::Session::Tuning{}, hosts,
                                                            std::vector<unsigned char>{});
        p.online.session->peer_name = "BOB";
        p.online.session->state = 1;
        p.online.side = hosts ? 1 : 0;
        p.online.phase = 3;
    }
    /// Seated as the guest at match 5 with CID next in line, its session running.
    void playing_match_5() {
        seat_state(5, "05", "PLAYING");
        m().line = {{"CID", "", true}};
        // The order matters: the check marks the seat as started and notes its match, settle
        // clears the "connecting" request it sent, and only then is its session swapped for the
        // running one. A failed assertion leaves only this helper, so callers should wrap the
        // call.
        p.online.room2_seat_check();
        ASSERT_TRUE(m().seated_session);
        settle();
        running(false);
    }
};

TEST_F(Room2Table, ANewSeatIsSeatedOnceAndAToldTokenNever) {
    seat_state(3, "00ab");
    m().holder = "a";
    p.online.room2_seat_check();
    EXPECT_TRUE(m().seated_session);
    EXPECT_EQ(p.online.phase, 2) << "the guest";
    EXPECT_EQ(p.online.poll_step, 6);
    // The seat's token is text in hex: "00ab" becomes the number 0xab here, while session_token
    // keeps the text for comparing seats.
    EXPECT_EQ(p.online.token, 0xabu);
    EXPECT_EQ(p.online.peer_name, "BOB");
    EXPECT_EQ(p.online.code, "KXQ4M7");
    EXPECT_TRUE(p.online.room_link);
    // The room's link is moved over to the match, so the membership holds none while the session
    // lives. It has to come back when the session ends, or the next seat would have nothing to
    // play over.
    EXPECT_FALSE(m().link) << "the link plays the match";
    EXPECT_EQ(m().session_token, "00ab");
    EXPECT_EQ(m().seat_match_at_seating, 3);
    EXPECT_EQ(m().holder_at_seating, "a");
    EXPECT_TRUE(log.has("online: Rooms 2: at the table with BOB (match 3, side b, its guest): their addresses "));
    EXPECT_EQ(sent(), std::vector<std::string>{"connecting"});
    ASSERT_TRUE(p.online.session);

    // The session ends before it connected: that seat is never started again.
    p.online.room2_session_ended(5, 0, "no answer");
    EXPECT_FALSE(m().seated_session);
    EXPECT_EQ(m().told_token, "00ab");
    EXPECT_TRUE(m().regather_mark);
    EXPECT_TRUE(log.has("online: Rooms 2: the session with BOB didn't get going (no answer): "));
    EXPECT_TRUE(m().link) << "the link back with the membership";
    EXPECT_EQ(result(), "none") << "no result for a session that never connected";
    log.clear();
    // The membership still says seated with the same token, so without told_token this check would
    // start the seat again. The log was cleared because the first seating wrote the very line that
    // must not appear now.
    p.online.room2_seat_check();
    EXPECT_FALSE(m().seated_session);
    EXPECT_FALSE(log.has("at the table with"));
}

// Seated while the other's game never answers (its program gone): the wait is said once a seat, at 10 s.
TEST_F(Room2Table, AWaitForTheOthersGameIsSaidOnceASeat) {
    seat_state(4, "04");
    p.online.room2_seat_check();
    ASSERT_TRUE(p.online.session);
    ASSERT_TRUE(p.online.session->peer_name.empty()) << "nothing heard yet";
    // The wait is tried on both sides of its limit: 9999 ms after seating says nothing, one more
    // makes the 10 s. The check 5 s later must not repeat the line.
    p.at(p.now + 9999);
    p.online.room2_seat_check();
    EXPECT_FALSE(log.has("no answer from"));
    p.at(p.now + 1);
    p.online.room2_seat_check();
    p.at(p.now + 5000);
    p.online.room2_seat_check();
    EXPECT_EQ(log.count("online: Rooms 2: no answer from BOB's game in 10 s (match 4): waiting for it, or for the "
                        "lobby to move on\n"),
              1);
    EXPECT_TRUE(m().seated_session) << "the lobby decides when the seat ends";
    // The next seat with the same player is said again; one whose game answered is not.
    p.online.room2_session_ended(5, 0, "gone");
    seat_state(5, "05");
    p.online.room2_seat_check();
    // A known peer name means that the other game has answered. The 20 s then pass in silence;
    // once the name is cleared, the line comes at the next check, as the wait is measured from the
    // seating.
    p.online.session->peer_name = "BOB";
    p.at(p.now + 20000);
    p.online.room2_seat_check();
    EXPECT_EQ(log.count("no answer from BOB's game"), 1);
    p.online.session->peer_name.clear();
    p.online.room2_seat_check();
    EXPECT_EQ(log.count("no answer from BOB's game"), 2);
}

TEST_F(Room2Table, WithoutALinkTheMemberLeaves) {
    // A seat can't be played without a link, so the check gives up the membership itself. The
    // settle at the end still works since the requests hang on p.online.room2, not on the member.
    m().link.reset();
    seat_state(1, "01");
    p.online.room2_seat_check();
    EXPECT_TRUE(log.has("online: Rooms 2: the room's link is gone: leaving the room\n"));
    EXPECT_FALSE(p.online.room2->member);
    settle();
}

TEST_F(Room2Table, ASeatedHostsFeedTakesAWatchKeyThatCameAfterSeating) {
    const std::string key(32, 'c');
    // The text stops inside the seat object, with three braces still open, so that each state can
    // close it at once or add the watch key first. The states are sent at 1, 2, 3 and 4, so that
    // none is older than the last one applied.
    const std::string seat = R"({"watch":"QX7KMP","table":{"phase":"PLAYING","n":3},"you":{"pos":0,"seat":{"token":"00ab",)"
                             R"("role":"host","side":"a","n":3,"peer":{"name":"BOB"})";
    // Seated as the host with no key yet: no feed.
    seat_state(3, "00ab", "PLAYING");
    m().seat_role = "host";
    m().seat_side = "a";
    p.online.room2_seat_check();
    ASSERT_TRUE(m().seated_session);
    EXPECT_TRUE(p.online.watch_key.empty());
    settle();
    running(true);
    ASSERT_TRUE(apply(seat + "}}}", 1));
    EXPECT_FALSE(p.online.feed.active);
    // The key comes: taken with the room's watch code, and the connected host's feed begins once.
    ASSERT_TRUE(apply(seat + R"(,"wkey":")" + key + R"("}}})", 2));
    EXPECT_EQ(p.online.watch_key, key);
    EXPECT_EQ(p.online.watch_code, "QX7KMP");
    ASSERT_TRUE(p.online.feed.active);
    // The feed's match is noted so that the same key arriving again can be seen to leave the
    // running feed alone; starting over would cut off what has already been fed.
    const u64 fed = p.online.feed.start.match;
    ASSERT_TRUE(apply(seat + R"(,"wkey":")" + key + R"("}}})", 3));
    EXPECT_EQ(p.online.feed.start.match, fed);
    // A guest's seat never feeds.
    p.online.feed = qknet::watch::Feed{};
    // Key and feed are cleared and the side is turned to the guest's 0, while the state still
    // gives the role "host". What keeps the key from being taken is the side of the running
    // session.
    p.online.watch_key.clear();
    p.online.side = 0;
    ASSERT_TRUE(apply(seat + R"(,"wkey":")" + key + R"("}}})", 4));
    EXPECT_TRUE(p.online.watch_key.empty());
    EXPECT_FALSE(p.online.feed.active);
}

TEST_F(Room2Table, GuestReportsItsWinOnceAndKeepsItsPick) {
    seat_state(7, "07", "PLAYING");
    m().seated_session = true;
    m().line = {{"CID", "", true}};
    running(false);
    p.online.rounds_to_win = 2;
    p.online.match_result = -1;
    p.online.room2->table.last_pick = {0, 4, 1, 6};
    // The first call with a result of -1 sets up the wait; a result counts only after it. That
    // keeps the result left from the game before from being reported for the new one.
    p.online.room2_decided();
    EXPECT_TRUE(m().result_awaited) << "no result yet";
    EXPECT_TRUE(sent().empty());
    p.online.match_result = 2;
    p.online.room2_decided();
    EXPECT_EQ(sent(), std::vector<std::string>{"result"});
    // The result 2 stands for the guest, and this player is the guest on side "b", so the op names
    // the side and not the player. The match number lets the lobby tell which game is meant.
    EXPECT_EQ(result(), ",\"winner\":\"b\",\"n\":7");
    EXPECT_TRUE(log.has("online: Rooms 2: match 7 decided: this player won (side b); CID is next\n"));
    EXPECT_EQ(m().reported_match, 7);
    EXPECT_TRUE(p.online.room2->table.won_last);
    // Winning copies last_pick to keep_pick, column 4 here, so that the winner's cursor can be
    // driven back to the same fighter at the next select.
    EXPECT_EQ(p.online.room2->table.keep_pick.column, 4);
    EXPECT_TRUE(m().hold_on);
    p.online.room2_decided();
    EXPECT_TRUE(sent().empty()) << "the same result is not reported twice";
    EXPECT_EQ(log.count("decided:"), 1);

    // The next game begins: the hold ends.
    p.online.match_result = -1;
    p.online.room2_decided();
    EXPECT_FALSE(m().hold_on);
}

TEST_F(Room2Table, ADrawHoldsAndChangesNoNotice) {
    seat_state(2, "02", "PLAYING");
    m().seated_session = true;
    running(true);
    p.online.rounds_to_win = 2;
    p.online.match_result = -1;
    // The wait is set up first, as for a win. Then 0 is a draw, which goes out as a word in the
    // place of a side; with nobody in the line there is no one to move on to, so no notice is
    // raised.
    p.online.room2_decided();
    p.online.match_result = 0;
    p.online.room2_decided();
    EXPECT_EQ(sent(), std::vector<std::string>{"result"});
    EXPECT_EQ(result(), ",\"winner\":\"draw\",\"n\":2");
    EXPECT_TRUE(log.has("match 2 decided: a draw (side draw); nobody READY in the line: the two play on"));
    EXPECT_TRUE(m().hold_on);
    EXPECT_EQ(m().notice_kind, 0);
}

TEST_F(Room2Table, LoserOutOfTheGameTellsOutThreeTimes5sApart) {
    seat_state(4, "04", "PLAYING");
    m().seated_session = true;
    m().line = {{"CID", "", true}};
    running(true);
    p.online.rounds_to_win = 2;
    p.online.room2_decided();
    p.online.match_result = 2;  // the guest won; this host lost
    // In these bits 3 means both players are in. With 2 the host, this player, is out of the game,
    // and only then may the lobby be told to move on.
    p.online.live_rounds.last_bits = 2;
    p.online.room2_decided();
    EXPECT_TRUE(log.has("online: Rooms 2: the line moves on: CID next (this player's Start for a rematch held)\n"));
    std::string text;
    EXPECT_EQ(p.online.room2_notice(text), 1);
    EXPECT_EQ(text, "CID");
    int outs = 0;
    // The report of the result is among the sent ops too, so only "out" is counted. The sum
    // carries on through the loop, as each call of sent() empties the list.
    for (const std::string& op : sent()) outs += op == "out";
    EXPECT_EQ(outs, 1);
    for (int i = 0; i < 40; ++i) {
        p.at(p.now + 1000);
        p.online.room2_decided();
        for (const std::string& op : sent()) outs += op == "out";
        // The index 3 is the fourth step, 4000 ms after the first "out", so a second one would be
        // too early. The loop runs for 40 s, far longer than three sends need, to show that a
        // fourth never comes.
        if (i == 3) EXPECT_EQ(outs, 1) << "not before 5 s";
    }
    EXPECT_EQ(outs, 3);
    EXPECT_EQ(log.count("out of match 4, CID READY: the lobby told to move on"), 1);
}

TEST_F(Room2Table, SessionEndsByGoodbyeAndByThisSide) {
    struct Row {
        s32 reason;
        u8 goodbye;
        bool won;
        const char* end;
        const char* log_tail;
        const char* result;  ///< the result word sent, or ""
    };
    // A reason of 2 with goodbye 2 is the line moving on, and its text depends on whether this
    // player won the decided match. Reason 1 shows the given text as it is. Reasons 3 and 4 are
    // broken sessions, and only they report a result.
    const Row rows[] = {
        {2, 2, true, "You won: you stay on", "ended: bye: the room's line moved on\n", ""},
        {2, 2, false, "YOU LOST: NEXT IS CID", "ended: bye: the room's line moved on\n", ""},
        {1, 0, false, "bye", "ended: bye\n", ""},
        {3, 0, false, "BOB's game stopped answering.", "ended: bye: result disconnect\n", "disconnect"},
        {4, 0, false, "The match went out of step.", "ended: bye: result desync\n", "desync"},
    };
    tr::set_language(0);
    for (const Row& r : rows) {
        // Each row gets a new membership. From the row before, the told token and the pending
        // result would remain, so the seat "05" would not start again and result() could find the
        // old word.
        make_member();
        m().state_applied = true;
        m().link = p.online.make_room_link();
        ASSERT_NO_FATAL_FAILURE(playing_match_5());
        // The decision is tied to its match: decision_won counts for the text because
        // decision_match is the 5 that this seat was started for.
        m().decision_match = 5;
        m().decision_won = r.won;
        log.clear();
        p.online.room2_session_ended(r.reason, r.goodbye, "bye");
        EXPECT_TRUE(log.has("online: Rooms 2: the session with BOB " + std::string(r.log_tail))) << log.text();
        EXPECT_EQ(tr::render_english(p.online.last_match.end_text), r.end);
        EXPECT_EQ(result(), r.result[0] ? std::string(",\"winner\":\"") + r.result + "\",\"n\":5" : "none")
            << r.reason;
        settle();
        EXPECT_FALSE(m().seated_session);
    }
}

// A slow side's own game can end after the room's word: by then the room has
// this member back in line and the next challenger in its seat. The card
// names that challenger, not the line's first (this member itself).
TEST_F(Room2Table, ALossToldAfterTheRoomMovedOnNamesWhoTookTheSeat) {
    tr::set_language(0);
    ASSERT_NO_FATAL_FAILURE(playing_match_5());
    m().decision_match = 5;
    m().decision_won = false;
    // The room's next state, applied before the game ended: match 6, CID seated on side b.
    m().match_n = 6;
    m().table_phase = "CONNECTING";
    m().seats[1] = {"CID", "", true};
    m().line = {{"ANN", "", true}};
    m().place = 1;
    p.online.room2_session_ended(2, 2, "bye");
    EXPECT_EQ(tr::render_english(p.online.last_match.end_text), "YOU LOST: NEXT IS CID");
}

TEST_F(Room2Table, SeatedWithNoSessionTellsDisconnectOncePerMatch) {
    seat_state(6, "06", "PLAYING");
    // Seated, with the session token equal to the seat's and no session running, is how a seat
    // looks after its game ended. The check then doesn't start it again but times how long the
    // table goes on playing.
    m().session_token = "06";  // its session ended on its own
    p.online.phase = 0;
    p.online.room2_seat_check();
    EXPECT_TRUE(sent().empty());
    // The first check starts the count, so nothing is sent until 5000 ms after it: 4999 is still
    // quiet, one more sends the result. The gap gives the lobby time to end the match itself.
    p.at(p.now + 4999);
    p.online.room2_seat_check();
    EXPECT_TRUE(sent().empty()) << "5 s first";
    p.at(p.now + 1);
    p.online.room2_seat_check();
    EXPECT_EQ(sent(), std::vector<std::string>{"result"});
    EXPECT_EQ(result(), ",\"winner\":\"disconnect\",\"n\":6");
    EXPECT_TRUE(log.has("online: Rooms 2: seated with no session, the table playing match 6: disconnect told\n"));
    for (int i = 0; i < 40; ++i) {
        p.at(p.now + 1000);
        p.online.room2_seat_check();
    }
    EXPECT_TRUE(sent().empty()) << "once per match";
}

TEST_F(Room2Table, SessionNotGoingFor30sToldAndStopped) {
    seat_state(8, "08", "PLAYING");
    p.online.room2_seat_check();
    ASSERT_TRUE(m().seated_session);
    settle();
    running(true);
    p.online.session->state = 0;  // connecting, not running
    // This check starts the first count. After 20 s the session runs again for one check, which
    // must wipe it; if the count went on, the check 29999 ms after the restart would already be
    // past 30 s.
    p.online.room2_seat_check();
    p.at(p.now + 20000);
    p.online.session->state = 1;
    p.online.room2_seat_check();  // runs again: the count starts over
    p.online.session->state = 0;
    p.at(p.now + 1);
    // The new count starts with this check. From here 29999 ms keep the seat and 30000 end it, and
    // the token is then noted as told so that the seat isn't started again.
    p.online.room2_seat_check();
    p.at(p.now + 29999);
    p.online.room2_seat_check();
    EXPECT_TRUE(m().seated_session);
    p.at(p.now + 1);
    p.online.room2_seat_check();
    EXPECT_TRUE(log.has("online: Rooms 2: the session not going for 30 s, the table PLAYING: disconnect told\n"));
    EXPECT_FALSE(m().seated_session);
    EXPECT_EQ(m().told_token, "08");
    EXPECT_EQ(result(), ",\"winner\":\"disconnect\",\"n\":8");
}

TEST_F(Room2Table, AStateFromBeforeTheSeatKeepsIt) {
    seat_state(9, "09", "PLAYING");
    p.online.room2_seat_check();
    ASSERT_TRUE(m().seated_session);
    // The table's match falls below the 9 noted at seating, as when a late state is shown. Ending
    // the seat on it would stop a good game. The check runs twice because the line about it may be
    // written only once.
    m().match_n = 8;
    p.online.room2_seat_check();
    p.online.room2_seat_check();
    EXPECT_EQ(log.count("a state from before this seat (match 8 < 9): the seat kept"), 1);
    EXPECT_TRUE(m().seated_session);
}

TEST_F(Room2Table, HoldingKeepsTheBoardStillUntilTheSelectOrTheTimes) {
    seat_state(3, "03", "PLAYING");
    m().seated_session = true;
    running(true);
    m().hold_on = true;
    m().hold_start = p.now;
    // The session's frame never moves in this test, so the hold stays within its frame limit and
    // time alone can end it: 24999 + 1 + 30000 makes the 55000 ms at which it lets go.
    m().hold_frame = p.online.session->frame;
    p.online.live_rounds.last_bits = 3;
    EXPECT_TRUE(p.online.room2_holding());
    p.online.board->ram_b[0x1138] = 7;
    EXPECT_FALSE(p.online.room2_holding()) << "the character select is on screen";
    p.online.board->ram_b[0x1138] = 0;
    p.at(p.now + 24999);
    EXPECT_TRUE(p.online.room2_holding());
    p.at(p.now + 1);
    EXPECT_TRUE(p.online.room2_holding()) << "up to 55 s within 1437 frames";
    p.at(p.now + 30000);
    EXPECT_FALSE(p.online.room2_holding());

    // Both out on the live view while the confirmed one still shows both in: 2 s at most.
    m().hold_start = p.now;
    p.online.live_rounds.last_bits = 1;
    p.online.confirmed_rounds.stable_bits = 3;
    EXPECT_TRUE(p.online.room2_holding());
    p.at(p.now + 1999);
    EXPECT_TRUE(p.online.room2_holding());
    p.at(p.now + 1);
    EXPECT_FALSE(p.online.room2_holding());
    p.online.live_rounds.last_bits = 3;
    EXPECT_TRUE(p.online.room2_holding()) << "both back in: the players-out time forgotten";
    EXPECT_EQ(p.online.room2->players_out_ms, 0);
}

TEST(Room2Pick, TestListAndTheDrivenWord) {
    // An entry is row, column and buttons, and needs at least the first two. "x" and "5" are
    // skipped without spoiling their neighbours, so five entries give three picks.
    const std::vector<Room2Pick> list = room2_pick_list("0,3,1;1,2;x;5;2,0,6");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].column, 3);
    EXPECT_EQ(list[0].buttons, 1);
    EXPECT_EQ(list[1].row, 1);
    EXPECT_EQ(list[1].buttons, 0) << "the buttons default to none";
    EXPECT_EQ(list[2].buttons, 6);
    EXPECT_TRUE(room2_pick_list(nullptr).empty());

    const Room2Pick target{1, 3, 0x06, -1};
    struct Row {
        bool valid;
        s32 row, column;
        u64 k;
        u16 word;
    };
    // On the target the buttons go down at k 3 and 4 and are up at 0, 5 and 8. Off the target the
    // direction is held at k 0 and 1 and released at 2, so that each step is a press of its own:
    // 0x40 right, 0x80 left, 0x10 and 0x20 for the next and the previous row.
    const Row rows[] = {
        {false, 1, 3, 3, 0},      {true, 1, 3, 3, 0x06},  {true, 1, 3, 4, 0x06}, {true, 1, 3, 5, 0x00},
        {true, 1, 3, 0, 0x00},    {true, 1, 3, 8, 0x00},  {true, 1, 1, 0, 0x40}, {true, 1, 5, 1, 0x80},
        {true, 1, 1, 2, 0x00},    {true, 0, 3, 0, 0x10},  {true, 2, 3, 1, 0x20}, {true, 2, 3, 2, 0x00},
    };
    for (const Row& r : rows)
        EXPECT_EQ(room2_driven_word(target, r.valid, r.row, r.column, r.k), r.word)
            << r.valid << " " << r.row << "," << r.column << " k" << r.k;
    EXPECT_EQ(room2_driven_word({0, 2, 0, -1}, true, 0, 2, 3), 0x01) << "no buttons: the first";
    // The pick 0xC5 has two parts: 0x05 is pressed in bursts, and 0xC0 stays on between them.
    EXPECT_EQ(room2_driven_word({0, 2, 0xC5, -1}, true, 0, 2, 6), 0xC0) << "between presses: no buttons";
}

struct Room2Input : Room2Table {
    void SetUp() override {
        Room2Table::SetUp();
        seat_state(4, "04", "PLAYING");
        m().seated_session = true;
        m().line = {{"CID", "", true}};
        running(true);
        // The result of match 4 counts as told and the last state as just received, so a test
        // starts with a fresh view of the room and undoes whichever of these it wants to change.
        m().reported_match = 4;
        m().newest_state_at = p.now;
        p.online.seen_both = 1;
        p.online.rounds_to_win = 2;
    }
    /// One frame's input word as the table makes it; the input count moves on by one.
    u16 frame(u16 input) {
        const u16 out = p.online.room2_table_input(input);
        // The word is added after it was made, so the first frame is made with a count of 0. The
        // timed presses go by this count; without the push they would stay at the same step for
        // ever.
        p.online.session->local_inputs.push_back(out);
        return out;
    }
};

TEST_F(Room2Input, LosersStartHeldBackOnceAMatchAndAStaleStartReplayed) {
    // The guest won and this player is the host, so it lost. With CID in the line, each frame of
    // Start is swallowed, but the log tells of it once for the whole match.
    p.online.live_rounds.last_stable = {0, 2};  // the guest won the game
    p.online.live_rounds.stable_bits = 2;
    p.online.live_rounds.last_bits = 2;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(frame(0x100), 0) << "held back";
    EXPECT_EQ(log.count("online: Rooms 2: Start for a rematch held back: CID is next in the room's line\n"), 1);
    EXPECT_TRUE(p.online.room2->table.lost_game);

    // Nobody waits and the table is free: a press during a stale state waits for a fresh one.
    m().line.clear();
    m().table_phase = "EMPTY";
    m().reported_match = -1;
    // 2001 ms without a new state make the last one too old to trust on whether somebody waits.
    // The press is not sent but remembered, until a state arrives that can settle it.
    p.at(p.now + 2001);
    EXPECT_EQ(frame(0x100), 0);
    EXPECT_EQ(frame(0), 0);
    EXPECT_EQ(p.online.room2->table.start_held, 3);
    // A fresh state shows an empty line, so the remembered press goes out for three frames
    // although the player's own input is 0 by now.
    m().newest_state_at = p.now;
    EXPECT_EQ(frame(0), 0x100) << "replayed";
    EXPECT_EQ(frame(0), 0x100);
    EXPECT_EQ(frame(0), 0x100);
    EXPECT_EQ(frame(0), 0) << "three frames";

    // Held past 300 frames: dropped.
    p.at(p.now + 2001);
    EXPECT_EQ(frame(0x100), 0);
    // The state stays old all this while. A press kept without limit would fire long after the
    // player let go of Start, so the fresh state that follows finds nothing to send.
    for (int i = 0; i < 300; ++i) frame(0);
    EXPECT_EQ(p.online.room2->table.start_held, 0);
    m().newest_state_at = p.now;
    EXPECT_EQ(frame(0), 0) << "nothing left to replay";
}

TEST_F(Room2Input, JoiningPressesStart6FramesOf160) {
    p.online.seen_both = 0;
    p.online.board->ram_a[0x7483] = 0;
    p.online.live_rounds.last_bits = 0;
    int pressed = 0;
    // 320 frames are two full rounds of 160, so 6 frames each give 12. The player's input is 0
    // throughout, so the presses come from the table's code alone.
    for (int i = 0; i < 320; ++i) pressed += (frame(0) & 0x100) != 0;
    EXPECT_EQ(pressed, 12);
    p.online.board->ram_a[0x7483] = 0x08;  // joined
    pressed = 0;
    for (int i = 0; i < 160; ++i) pressed += (frame(0) & 0x100) != 0;
    EXPECT_EQ(pressed, 0);
}

TEST_F(Room2Input, WinnersCursorDrivenBackToItsFighterUnlessTheRulesLetItChange) {
    struct Row {
        s32 delay;
        bool change;
        u64 second_press;  ///< the k of the next press of the buttons; 0 none
    };
    // The last number is the distance between two bursts of presses. It grows with the input
    // delay, 16 at delay 0 and 28 at delay 10, since the effect of a press shows on the board only
    // after the delay.
    const Row rows[] = {{10, false, 28}, {0, false, 16}, {10, true, 0}};
    for (const Row& r : rows) {
        log.clear();
        p.online.session->tuning.input_delay = r.delay;
        p.online.session->local_inputs.clear();
        m().rules_known = true;
        m().rules.change = r.change;
        m().holder = "a";
        Room2TableInput& t = p.online.room2->table;
        // The table's input state is started over with the input count, so that each row's first
        // frame is k 0.
        t = {};
        t.won_last = true;
        t.keep_pick = {0, 3, 0x02, 5};
        p.online.board->ram_b[0x1138] = 7;
        p.online.board->ram_a[0x7483] = 0x08;
        p.online.board->ram_a[0x749c] = 1;
        EXPECT_EQ(frame(0), r.change ? 0 : 0x40) << "to the right";
        // No game runs on this board, so the test moves the cursor itself: from 1, where right was
        // pressed, to the wanted 3.
        p.online.board->ram_a[0x749c] = 3;
        std::vector<u64> presses;
        for (u64 k = 1; k < 40; ++k)
            if (frame(0) & 0x02) presses.push_back(k);
        if (r.change) {
            EXPECT_TRUE(presses.empty()) << "never driven";
            EXPECT_FALSE(log.has("keeps their fighter"));
        } else {
            ASSERT_GE(presses.size(), 3u) << r.delay;
            EXPECT_EQ(presses[0], 3u);
            // A burst lasts two frames, so the first takes up entries 0 and 1 (k 3 and 4) and
            // entry 2 opens the next one: 28 + 3 = 31 at delay 10, 16 + 3 = 19 at delay 0. The
            // loop up to 39 covers both.
            EXPECT_EQ(presses[2], r.second_press + 3) << "the period";
            EXPECT_TRUE(log.has("online: Rooms 2: the winner keeps their fighter: the cursor to row 0, column 3, "
                                "picked with 2, fighter 5\n"));
        }
        // The same byte has two meanings: the cursor's position while the select is on screen, the
        // fighter once it is gone. Setting 5 and then leaving the select therefore reads as
        // fighter 5, the one to be kept.
        p.online.board->ram_a[0x749c] = 5;
        p.online.board->ram_b[0x1138] = 0;
        frame(0);
        if (!r.change) EXPECT_TRUE(log.has("online: Rooms 2: the winner's fighter kept: 5\n"));
        EXPECT_EQ(t.pick_state, 2);
    }
}

TEST_F(Room2Input, PickRecordedAtTheSelect) {
    Room2TableInput& t = p.online.room2->table;
    // Without a won game nothing drives the cursor, so the 0x04 below is the player's own button
    // and the pick is recorded as theirs.
    t.won_last = false;
    p.online.board->ram_b[0x1138] = 7;
    p.online.board->ram_a[0x7483] = 0x08;
    p.online.board->ram_a[0x749c] = 2;
    frame(0);
    frame(0x04);
    // Leaving the select is what closes the record. The column 2 and the button 4 must have been
    // noted on the frames before, because the byte that held the column now gives the fighter, 6.
    p.online.board->ram_b[0x1138] = 0;
    p.online.board->ram_a[0x749c] = 6;
    frame(0);
    EXPECT_EQ(t.last_pick.column, 2);
    EXPECT_EQ(t.last_pick.buttons, 0x04);
    EXPECT_EQ(t.last_pick.fighter, 6);
    EXPECT_TRUE(log.has("online: Rooms 2: this player's pick at the select: row 0, column 2, with 4, fighter 6\n"));
}

}  // namespace
