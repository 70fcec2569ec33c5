// The room state: its reader (clamps, cleaning, keys of the wrong kind, the
// socket's messages), the order check, what applying a state writes into the
// membership and the log, and the membership's two small queries.

#include <gtest/gtest.h>

#include "room2_rig.h"

namespace {

using namespace online_test;

// Each row reads one field from a state that holds little else, so a failure points at one rule. A
// number outside its range is pulled to the nearer end (ready_ms 500 gives 1000, 200000 gives
// 120000), while a missing key or one of the wrong kind takes the default: no ready_ms and the
// string "9000" both give 15000.
TEST(Room2Read, NumbersClampedTextsCleanedWrongKindsDefaulted) {
    struct Case {
        const char* json;
        std::function<s32(const Room2State&)> field;
        s32 expected;
    };
    // The defaults are chosen so that a wrong kind shows: stage sent as the number 0 and ready
    // sent as the string "no" both read as true, because neither is a bool. The rows for order_n
    // keep "no match number" (-1) apart from n itself, which turns -5 into 0.
    const Case cases[] = {
        {R"({"room":{"ready_ms":500}})", [](const Room2State& s) { return s.ready_ms; }, 1000},
        {R"({"room":{"ready_ms":200000}})", [](const Room2State& s) { return s.ready_ms; }, 120000},
        {R"({"room":{}})", [](const Room2State& s) { return s.ready_ms; }, 15000},
        {R"({"room":{"ready_ms":"9000"}})", [](const Room2State& s) { return s.ready_ms; }, 15000},
        {R"({"room":{"rules":{"max":150}}})", [](const Room2State& s) { return s.rules.max; }, 99},
        {R"({"room":{"rules":{}}})", [](const Room2State& s) { return s.rules.stage ? 1 : 0; }, 1},
        {R"({"room":{"rules":{"stage":0}}})", [](const Room2State& s) { return s.rules.stage ? 1 : 0; }, 1},
        {R"({"table":{"n":-5}})", [](const Room2State& s) { return s.n; }, 0},
        {R"({"table":{"n":2e9}})", [](const Room2State& s) { return s.n; }, 1 << 30},
        {R"({"table":{"n":7.9}})", [](const Room2State& s) { return s.n; }, 7},
        {R"({"table":{}})", [](const Room2State& s) { return s.order_n; }, -1},
        {R"({"table":{"n":"3"}})", [](const Room2State& s) { return s.order_n; }, -1},
        {R"({"table":{"streak":123456}})", [](const Room2State& s) { return s.streak; }, 9999},
        {R"({"table":{"last":{}}})", [](const Room2State& s) { return s.last_n; }, -1},
        {R"({"table":{"match":{"n":3}}})", [](const Room2State& s) { return s.match_n; }, 3},
        {R"({"you":{"pos":500}})", [](const Room2State& s) { return s.pos; }, 99},
        {R"({"you":{"pos":-40}})", [](const Room2State& s) { return s.pos; }, -1},
        {R"({})", [](const Room2State& s) { return s.pos; }, -1},
        {R"({"you":{"misses":12}})", [](const Room2State& s) { return s.misses; }, 9},
        {R"({"you":{"ready":"no"}})", [](const Room2State& s) { return s.ready ? 1 : 0; }, 1},
        {R"({"watchers":1000})", [](const Room2State& s) { return s.watchers; }, 99},
        {R"({"ready":{"deadline_ms":900000,"pos":3}})", [](const Room2State& s) { return s.check_left_ms; }, 600000},
        {R"({"ready":true})", [](const Room2State& s) { return s.check ? 1 : 0; }, 0},
    };
    // room_state has an expectation of its own, so a text that the reader refuses is also reported
    // under this trace, next to the field's wrong value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(c.field(room_state(c.json)), c.expected);
    }

    // One state with several bad parts among good ones: a bad part must lose only itself. The
    // empty token comes with a role and a match of 9, so that reading them by mistake would show.
    const Room2State s = room_state(R"({
        "room":{"name":"ann's  room!","rules":{"side":true,"max":0}},
        "table":{"a":{"name":"  ann ","country":"DE"},"b":{"name":"bob","country":"DEU","ready":false},
                 "last":{"n":4,"result":"void","why":"connect","twice":1}},
        "line":[{"name":"cid"},7,{"name":"dan","ready":false}],
        "you":{"seat":{"token":"","role":"host","n":9},"bar":{"name":"eve","ms":-3}},
        "watch":"kxq4m7"})");
    // Names are put in capitals and lose the blanks around them, but the blanks inside stay: "
    // ann " gives "ANN" while the two spaces in the room's name are kept.
    EXPECT_EQ(s.room_name, "ANN'S  ROOM!");
    EXPECT_TRUE(s.has_rules);
    EXPECT_TRUE(s.rules.side);
    // The rules object is there but has no stage key, so stage keeps its default of true even with
    // has_rules set.
    EXPECT_TRUE(s.rules.stage);
    EXPECT_EQ(s.seats[0].name, "ANN");
    EXPECT_EQ(s.seats[0].country, "DE");
    EXPECT_EQ(s.seats[1].country, "") << "a country is two characters";
    EXPECT_FALSE(s.seats[1].ready);
    EXPECT_TRUE(s.seat_present[0] && s.seat_present[1]);
    EXPECT_FALSE(s.last_twice) << "a number is not a bool";
    // Places in the line are positions in this list, so the 7 has to keep its slot. Dropping it
    // would move DAN from third to second, and a place sent by the lobby would then point at the
    // wrong entry.
    ASSERT_EQ(s.line.size(), 3u) << "an entry that is no object is an empty member";
    EXPECT_EQ(s.line[1].name, "");
    EXPECT_FALSE(s.line[2].ready);
    EXPECT_FALSE(s.seated) << "an empty token seats nobody";
    EXPECT_EQ(s.seat_role, "") << "and nothing else of the seat is read";
    EXPECT_EQ(s.seat_n, 0);
    EXPECT_EQ(s.bar_name, "EVE");
    EXPECT_EQ(s.bar_ms, 0);
    // Whether the key was sent and whether its text can be used are two separate answers. Unlike a
    // name, a code in small letters is not put in capitals; it reads as empty.
    EXPECT_TRUE(s.has_watch);
    EXPECT_EQ(s.watch, "") << "a watch code is six code letters as sent";

    // The watch key here has 31 digits, one too few, and must not cost the member its seat. In the
    // list of candidates the number 6 is dropped altogether, unlike in the line, where a bad entry
    // keeps its slot.
    const Room2State seat = room_state(R"({"you":{"seat":{"token":"t1","wkey":"0123456789abcdef0123456789abcde",
        "peer":{"name":"bob","cands":["1.2.3.4:5",6],"relay":"9.9.9.9:3478"},"n":3}}})");
    EXPECT_TRUE(seat.seated);
    EXPECT_EQ(seat.seat_wkey, "") << "a watch key is 32 hex digits";
    EXPECT_EQ(seat.seat_peer.name, "BOB");
    EXPECT_EQ(seat.seat_cands, std::vector<std::string>{"1.2.3.4:5"});
    EXPECT_EQ(seat.seat_n, 3);

    // room_state can't be used for this text, since it expects the reader to succeed. The array is
    // valid JSON, so the parse passes and the refusal comes from the reader alone.
    qknet::json::Value not_object;
    Room2State out;
    ASSERT_TRUE(qknet::json::parse("[1,2]", not_object));
    EXPECT_FALSE(read_room2_state(not_object, out));
}

// A message is sorted in steps: a binary one or a text that doesn't parse is ignored, an object
// with nothing usable in it is "other", and the rest take the kind of the key they carry. The word
// and the op stay empty wherever the kind doesn't fill them.
TEST(Room2Read, SocketMessages) {
    struct Case {
        const char* text;
        bool binary;
        Room2Message::Kind kind;
        const char* word;
        const char* op;
    };
    // The row with both "state" and "removed" fixes which one wins: it is a state, and the removed
    // word is not passed on. A key of the wrong value doesn't count either, so a state of 7 and a
    // closed of false both end as "other".
    const Case cases[] = {
        {"pong", false, Room2Message::ignored, "", ""},
        {"{\"state\":{}}", true, Room2Message::ignored, "", ""},
        {"{\"state\":", false, Room2Message::ignored, "", ""},
        {"not json", false, Room2Message::ignored, "", ""},
        {"{}", false, Room2Message::other, "", ""},
        {"{\"state\":7}", false, Room2Message::other, "", ""},
        {"{\"state\":{\"seq\":3},\"removed\":\"ready\"}", false, Room2Message::state, "", ""},
        {"{\"removed\":\"ready\"}", false, Room2Message::removed, "ready", ""},
        {"{\"closed\":true}", false, Room2Message::closed, "", ""},
        {"{\"closed\":false}", false, Room2Message::other, "", ""},
        {"{\"error\":\"busy\",\"op\":\"ready\"}", false, Room2Message::error, "busy", "ready"},
        {"{\"error\":\"no_room\"}", false, Room2Message::error, "no_room", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Room2Message m = read_room2_message(c.text, c.binary);
        EXPECT_EQ(m.kind, c.kind);
        EXPECT_EQ(m.word, c.word);
        EXPECT_EQ(m.op, c.op);
    }
    // The rows compare the kind and the words only; this line checks that the state inside the
    // message is really read into room.
    EXPECT_EQ(read_room2_message("{\"state\":{\"seq\":3}}", false).room.seq, 3);
}

using Room2Order = Room2Member;

// Each state here is sent at the same time p.now, so only the seq and the match number can decide.
TEST_F(Room2Order, SeqHoldsBackOlderStatesOfTheSameMatch) {
    EXPECT_TRUE(apply(R"({"seq":7,"table":{"n":2}})"));
    EXPECT_FALSE(apply(R"({"seq":6,"table":{"n":2}})"));
    EXPECT_EQ(log.count("online: Rooms 2: a state older than the last (seq 6): not applied"), 1);
    EXPECT_TRUE(apply(R"({"seq":7,"table":{"n":2}})")) << "an equal seq passes";
    // Applying a newer match takes over its seq even when that lowers last_seq, here from 7 to 6.
    // Otherwise the later states of match 3 would be held back until their seq passed 7.
    EXPECT_TRUE(apply(R"({"seq":6,"table":{"n":3}})")) << "a newer match passes whatever its seq";
    EXPECT_EQ(m().last_seq, 6);
    EXPECT_EQ(m().highest_match, 3);
    // Seq 5 is below the last seq of 6 and match 2 is below the highest of 3, so the rise of the
    // match gives this one no way past.
    EXPECT_FALSE(apply(R"({"seq":5,"table":{"n":2}})"));
}

TEST_F(Room2Order, WithoutSeqTheTimesAndTheMatchDecide) {
    // The clock is moved first so that the send times below lie in the past. The log's 1500 ms is
    // the gap between two of them, 40000 and 38500, not the age by the clock.
    p.at(50000);
    EXPECT_TRUE(apply(R"({"table":{"n":4}})", 40000));
    EXPECT_FALSE(apply(R"({"table":{"n":4}})", 38500)) << "a request sent before the newest applied one";
    EXPECT_TRUE(log.has("online: Rooms 2: a state older than the last (match 4, 1500 ms): not applied"));
    // It was sent 5000 ms after the newest applied state, so the time alone would let it pass; the
    // lower match number holds it back.
    EXPECT_FALSE(apply(R"({"table":{"n":3}})", 45000)) << "a lower match";
    EXPECT_TRUE(apply(R"({"table":{"n":5}})", 30000)) << "a higher match always passes";
    EXPECT_EQ(m().newest_state_at, 30000) << "a newer match sets the time to its own";
    // This state has no match number at all, so only the times count. It passes because 35000 is
    // compared with the 30000 set by match 5, not with the earlier 40000.
    EXPECT_TRUE(apply(R"({})", 35000));
    EXPECT_EQ(m().newest_state_at, 35000);
    EXPECT_TRUE(apply(R"({})", 35000)) << "the same time passes";
}

// The closed flag goes before the order rules: match 9 would be newer, yet nothing is applied and
// the answer is false. The member is gone after that, so the checks go through p.online.room2; m()
// would dereference a null pointer.
TEST_F(Room2Order, ClosedEndsTheMembership) {
    p.online.room2_file("");
    EXPECT_FALSE(apply(R"({"closed":true,"table":{"n":9}})"));
    EXPECT_FALSE(p.online.room2->member);
    EXPECT_TRUE(log.has("online: Rooms 2: out of room KXQ-4M7: closed (The room was closed.)"));
    ASSERT_FALSE(p.online.notices.empty());
    EXPECT_EQ(p.online.notices.back().kind, 6);
    EXPECT_EQ(p.online.notices.back().text.id, tr::ROOM2_CLOSED);
}

using Room2Apply = Room2Member;

TEST_F(Room2Apply, RulesAndReadyTimeLoggedOnceEach) {
    // ready_ms arrives already clamped by the reader, 500 to 1000. In the log a max of 0 reads as
    // "no limit", and the keys that were not sent show their defaults, such as the stage select's
    // yes.
    ASSERT_TRUE(apply(R"({"room":{"ready_ms":500,"rules":{"max":0,"side":true}}})"));
    EXPECT_EQ(m().ready_ms, 1000);
    EXPECT_TRUE(m().rules_known);
    EXPECT_TRUE(m().lobby_rules_valid);
    EXPECT_EQ(log.count("online: Rooms 2: the room's rules, as the lobby has them: the winner may change side yes, "
                        "character no, random fighters no, Vexel no, players at most no limit, the challenger's stage "
                        "select yes"),
              1);
    // This state has no ready_ms, so the value goes back to the default 15000 instead of staying
    // at 1000. Rules behave differently: when they are missing, the last ones stay and only
    // rules_known falls.
    ASSERT_TRUE(apply(R"({"room":{"rules":{"max":0,"side":true}}})"));
    EXPECT_EQ(m().ready_ms, 15000);
    EXPECT_EQ(log.count("as the lobby has them"), 1) << "the same rules log nothing";
    ASSERT_TRUE(apply(R"({"room":{}})"));
    EXPECT_FALSE(m().rules_known);
    EXPECT_TRUE(m().rules.side) << "rules missing: the shown ones stay";
}

// The flag answers a change of place, not a place. It is set when a seat (place 0) turns into a
// place in the line, or when a player in the line becomes a watcher; moving within the line from 2
// to 3 or staying a watcher leaves it alone.
TEST_F(Room2Apply, WatchFlagFollowsLeavingTheTable) {
    struct Case {
        s32 before;
        bool watcher_before;
        const char* you;
        bool watch;
    };
    const Case cases[] = {
        {0, false, R"({"pos":3})", true},
        {-1, false, R"({"pos":3})", false},
        {2, false, R"({"pos":3})", false},
        {2, false, R"({"pos":-1,"watcher":true})", true},
        {-1, true, R"({"pos":-1,"watcher":true})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.you);
        // The three fields are set again for each row because the apply of the row before wrote
        // the place and the watcher flag, and may have set watch_table.
        m().place = c.before;
        m().watcher = c.watcher_before;
        m().watch_table = false;
        ASSERT_TRUE(apply(std::string(R"({"you":)") + c.you + "}"));
        EXPECT_EQ(m().watch_table, c.watch);
    }
}

TEST_F(Room2Apply, SummaryLineOnlyWhenItChanges) {
    // The star in the expected line marks an entry that is not READY, here DAN. Its "3 of 3" is
    // the place sent as pos against the length of the line.
    const std::string state = R"({"table":{"phase":"PLAYING","a":{"name":"ann"},"b":{"name":"bob"},"holder":"a",
        "streak":2,"n":6},"line":[{"name":"cid"},{"name":"dan","ready":false},{"name":"zoe"}],"you":{"pos":3}})";
    ASSERT_TRUE(apply(state));
    EXPECT_EQ(log.count("online: Rooms 2: room KXQ-4M7: PLAYING ANN vs BOB, streak 2 (a), match 6; line "
                        "[CID,DAN*,ZOE]; this player in line, 3 of 3\n"),
              1)
        << log.text();
    ASSERT_TRUE(apply(state));
    EXPECT_EQ(log.count("online: Rooms 2: room KXQ-4M7:"), 1);
    m().pending.push_back({"away", "", -1, p.now + 3000, 1, false, false});
    // Without a table there is no match number, so this state gets past the order check although
    // match 6 was applied before it. The line then shows dashes for the seats and match 0.
    ASSERT_TRUE(apply(R"({"ready":{"you":false,"pos":1,"deadline_ms":5000},"you":{"watcher":true}})"));
    EXPECT_TRUE(log.has("online: Rooms 2: room KXQ-4M7:  - vs -, streak 0 (-), match 0; line []; this player "
                        "watching, not in line, 1 in line getting ready (AWAY)\n"))
        << log.text();
    EXPECT_FALSE(m().ready_shown) << "a pending AWAY shows over the lobby's READY";
    // The lobby sends the time left, not a point in time, so it is added to the player's own clock
    // at the moment of applying.
    EXPECT_EQ(m().check_deadline, p.now + 5000);
}

TEST_F(Room2Apply, SeatOnlyWithAToken) {
    m().told_token = "t7";  // a seat never started again: the seat check leaves it
    ASSERT_TRUE(apply(R"({"you":{"pos":0,"side":"a","seat":{"token":"t7","role":"host","side":"a","n":4,
        "peer":{"name":"bob","cands":["10.0.0.2:7000"],"relay":"r:1"}}}})"));
    EXPECT_TRUE(m().seated);
    EXPECT_EQ(m().seat_token, "t7");
    EXPECT_EQ(m().seat_role, "host");
    EXPECT_EQ(m().seat_match, 4);
    EXPECT_EQ(m().peer_cands.size(), 1u);
    // Set by hand so that its clearing can be seen when the seat goes. The next state brings an
    // empty token with the role "guest" and match 9, neither of which may overwrite the old seat's
    // values.
    m().regather_mark = true;
    ASSERT_TRUE(apply(R"({"you":{"pos":0,"seat":{"token":"","role":"guest","n":9}}})"));
    EXPECT_FALSE(m().seated);
    EXPECT_EQ(m().seat_role, "host") << "an empty token reads nothing of the seat";
    EXPECT_FALSE(m().regather_mark);
}

TEST_F(Room2Apply, SessionThatDidNotStartLoggedOnce) {
    // The name is given in small letters because the log line further down has to show it in
    // capitals, as BOB!.
    p.online.peer_name = "bob!";
    // The player has to be at the table first. The message about being set AWAY depends on the
    // step from a seat to a place in the line with READY off, together with a last match that
    // ended void for "connect".
    ASSERT_TRUE(apply(R"({"you":{"pos":0}})"));
    const std::string left = R"({"table":{"last":{"n":12,"result":"void","why":"connect"}},"you":{"pos":2,"ready":false}})";
    ASSERT_TRUE(apply(left));
    EXPECT_EQ(log.count("online: Rooms 2: match 12 ended: void (connect)\n"), 1);
    EXPECT_EQ(log.count("online: Rooms 2: the lobby set this player AWAY (its session didn't start in time)\n"), 1);
    ASSERT_EQ(p.online.notices.size(), 1u);
    EXPECT_EQ(p.online.notices.back().kind, 3);
    EXPECT_EQ(p.online.notices.back().text.id, tr::ROOM2_SET_AWAY);
    ASSERT_TRUE(apply(left));
    EXPECT_EQ(log.count("match 12 ended"), 1) << "the same last match logs nothing";
    EXPECT_EQ(p.online.notices.size(), 1u);

    // Twice in a row, still at the table: kept apart.
    ASSERT_TRUE(apply(R"({"you":{"pos":0}})"));
    // Here pos stays 0, so the player was not moved out, and the notice is the one for a pair kept
    // apart while this player stays. It needs a new last match number: 12 again would be taken as
    // already told.
    ASSERT_TRUE(apply(R"({"table":{"last":{"n":13,"result":"void","why":"connect","twice":true}},"you":{"pos":0}})"));
    EXPECT_TRUE(log.has("online: Rooms 2: couldn't connect with BOB! twice in a row: the lobby keeps the two apart a while"));
    EXPECT_EQ(p.online.notices.back().text.id, tr::ROOM2_PAIR_BARRED_STAY);
}

TEST_F(Room2Apply, HolderSideForTheHud) {
    // The match names its holder by name, while the table names a side. The name has to be looked
    // up in the two seats to get the side, and BOB sits in b.
    ASSERT_TRUE(apply(R"({"table":{"phase":"PLAYING","n":3,"holder":"b","a":{"name":"ann"},"b":{"name":"bob"},
        "match":{"n":3,"streak":2,"holder":"bob"}}})"));
    EXPECT_EQ(m().hud_side, "b");
    // With ANN in both seats the name fits either side, so no side is shown instead of a guess.
    // The match numbers rise from 3 to 4 to 5 so that the side is worked out anew for each.
    ASSERT_TRUE(apply(R"({"table":{"phase":"READY","n":3,"a":{"name":"ann"},"b":{"name":"ann"},
        "match":{"n":4,"holder":"ann"}}})"));
    EXPECT_EQ(m().hud_side, "") << "both seats carry the name";
    ASSERT_TRUE(apply(R"({"table":{"phase":"READY","n":3,"a":{"name":"ann"},"match":{"n":5,"holder":"ann"}}})"));
    EXPECT_EQ(m().hud_side, "a");
    EXPECT_EQ(m().hud_side_match, 5);
}

TEST_F(Room2Apply, PairCounterAndRevision) {
    // The revision is compared with its value before the first state, since applying any state
    // that changes the page moves it on.
    const s32 revision = m().page_revision;
    ASSERT_TRUE(apply(R"({"table":{"phase":"CONNECTING","n":1,"a":{"name":"ann"},"b":{"name":"bob"}}})"));
    EXPECT_EQ(m().pair_counter, 1);
    EXPECT_EQ(m().page_revision, revision + 1);
    ASSERT_TRUE(apply(R"({"table":{"phase":"PLAYING","n":1,"a":{"name":"ann"},"b":{"name":"bob"}}})"));
    EXPECT_EQ(m().pair_counter, 1);
    EXPECT_EQ(m().page_revision, revision + 1) << "nothing the page shows changed";
    // The names are the same as before, so the match number alone marks this as a new pairing.
    // Counting by names would leave the counter at 1.
    ASSERT_TRUE(apply(R"({"table":{"phase":"CONNECTING","n":2,"a":{"name":"ann"},"b":{"name":"bob"}}})"));
    EXPECT_EQ(m().pair_counter, 2) << "a new match of the same pair";
    EXPECT_EQ(m().connecting_match, 2);
}

TEST(Room2Queries, AheadInLineAndNextName) {
    Online::Room2 r;
    // The answer is the player's own position among the READY entries. From place 3 it counts ANN,
    // skips BOB and counts the player's own entry CID, giving 2; from place 4 it counts ANN, CID
    // and its own entry DAN, giving 3.
    r.line = {{"ANN", "", true}, {"BOB", "", false}, {"CID", "", true}, {"DAN", "", false}};
    r.place = 3;
    EXPECT_EQ(r.ahead_in_line(), 2);
    r.place = 4;
    EXPECT_EQ(r.ahead_in_line(), 3) << "its own entry counts whatever its READY";
    r.ready_shown = false;
    EXPECT_EQ(r.ahead_in_line(), 0);
    r.ready_shown = true;
    r.place = 5;
    EXPECT_EQ(r.ahead_in_line(), 0) << "a line shorter than the place";
    r.place = 0;
    EXPECT_EQ(r.ahead_in_line(), 0);

    EXPECT_EQ(r.next_name(), "ANN");
    // While a READY check runs, the entry at check_place is next even though BOB is not READY.
    // Places count from 1, so 2 is the second entry; one beyond the end falls back to the first
    // READY entry.
    r.check_running = true;
    r.check_place = 2;
    EXPECT_EQ(r.next_name(), "BOB");
    r.check_place = 5;
    EXPECT_EQ(r.next_name(), "ANN") << "a place beyond the line";
    r.check_running = false;
    for (Room2Entry& e : r.line) e.ready = false;
    EXPECT_EQ(r.next_name(), "");
}

TEST(Room2Queries, SettingsResendQueue) {
    Online::Room2Resends q;
    // Each call removes what is queued for that op and hands out a new serial. A resend has to
    // show the serial of its own post, so the first one is refused once the second has been drawn.
    const s32 first = q.drop_resends("rules");
    const s32 second = q.drop_resends("rules");
    EXPECT_FALSE(q.queue_resend("rules", "{1}", first, 1, 0)) << "a newer rules post went after it";
    EXPECT_TRUE(q.queue_resend("rules", "{2}", second, 1, 1000));
    ASSERT_EQ(q.queued.size(), 1u);
    EXPECT_EQ(q.queued[0].due, 4000);
    // The wait grows with the number of sends already made: 3000 ms after the first, 24000 ms
    // after the fourth. The new entry takes the place of the queued one, so an op can't build up
    // several copies.
    EXPECT_TRUE(q.queue_resend("rules", "{2}", second, 4, 1000));
    ASSERT_EQ(q.queued.size(), 1u) << "one queued resend per op";
    EXPECT_EQ(q.queued[0].due, 1000 + 24000);
    EXPECT_FALSE(q.queue_resend("rules", "{2}", second, 5, 1000)) << "the fifth send is the last";
    const s32 third = q.drop_resends("settings");
    EXPECT_EQ(third, 3) << "serials are shared by the ops";
    EXPECT_EQ(q.queued.size(), 1u) << "a new settings post leaves the rules resend";
    q.drop_resends("rules");
    EXPECT_TRUE(q.queued.empty());
}

}  // namespace
