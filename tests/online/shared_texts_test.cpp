// The shared texts of online play read from the client: the printed codes,
// the opponent's and the sides' names and countries, the status line of each
// activity and step, and the watching status.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/board/boot_program.h"
#include "net/session.h"
#include "online/online.h"
#include "online/room2.h"
#include "online/shared_texts.h"
#include "quiet_link.h"
#include "tr/language.h"
#include "tr/lookup.h"

namespace {

using online_test::QuietLink;

// Each test gets its own Online with no session yet and writes the fields that the text functions
// read straight into it. Declaration order matters: link and board are built before online and
// destroyed after it.
struct SharedTexts : testing::Test {
    QuietLink link;  // outlives the session
    kestrel board{boot_program::regions()};
    Online online{board, true};

    // The expected texts are in the language numbered 0, and the chosen language is not part of
    // the fixture, so each test here sets it again.
    void SetUp() override { tr::set_language(0); }
    // Replaces any session with a new one on the quiet link. The other side's name is written in
    // directly instead of arriving over the link; an empty peer makes a session that has not heard
    // a name.
    void give_session(const std::string& peer) {
        online.session = std::make_unique<qknet::Session>(link, online.adapter, qknet::PeerInfo{},
                                                          qknet::Session::Tuning{}, true, std::vector<unsigned char>{});
        online.session->peer_name = peer;
    }
};

// Only a code of exactly six characters prints, split three and three. Five, seven or no
// characters give an empty text, not a partly formatted code.
TEST_F(SharedTexts, CodesPrintWithADashOrNotAtAll) {
    for (const auto& [code, printed] : std::vector<std::pair<std::string, std::string>>{
             {"KXQ4M7", "KXQ-4M7"}, {"KXQ4M", ""}, {"KXQ4M7A", ""}, {"", ""}}) {
        online.code = code;
        // Both fields get the same code, so the room's text and the watch text are held to the
        // same rule.
        online.watch_code = code;
        EXPECT_EQ(room_code_text(online), printed) << code;
        EXPECT_EQ(watch_code_text(online), printed) << code;
    }
    // An IPv6 address without its closing bracket shows no more than its first ten characters.
    EXPECT_EQ(masked_address("[2001:db8:85a3::7"), "[2001:db8:...]");
}

TEST_F(SharedTexts, TheOpponentsName) {
    // With session false, session_name is not used. A side of 1 means this player hosts and 0 that
    // they joined. The field opponent is what opponent_name gives, named what named_opponent
    // gives.
    struct Case {
        const char* why;
        bool session;
        const char* session_name;
        const char* lobby_name;
        int side;
        const char* opponent;
        const char* named;
    };
    // The two functions differ when names are missing. With a session, opponent_name falls back to
    // the other player's number, while named_opponent stays empty if neither source gave a name.
    // If names were given but cleaning removed them, as with "@@" and "##", both give the numbered
    // name. Without a session only named_opponent uses the lobby's name.
    const Case cases[] = {
        {"no session: none", false, "", "BO", 1, "", "BO"},
        {"the session's name, cleaned", true, " mira ", "BO", 1, "MIRA", "MIRA"},
        {"a name cleaning removes: the lobby's", true, "\xC3\xA9<>", "bo", 1, "BO", "BO"},
        {"no name: this player hosts", true, "", "", 1, "PLAYER 2", ""},
        {"no name: this player joined", true, "", "", 0, "PLAYER 1", ""},
        {"a cleaned-away lobby name too", true, "@@", "##", 0, "PLAYER 1", "PLAYER 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The rows share one Online, so a row without a session must not see the one made for the
        // row before.
        online.session.reset();
        if (c.session) give_session(c.session_name);
        online.peer_name = c.lobby_name;
        online.side = static_cast<Online::Side>(c.side);
        EXPECT_EQ(opponent_name(online), c.opponent);
        EXPECT_EQ(named_opponent(online), c.named);
    }
    // In the player's language.
    tr::set_language(tr::language_of_locale("de", nullptr));
    // The last row left a session and side 0, so with both names emptied the opponent is again
    // player 1, now in German. The expected text comes from the same table, so a reworded
    // translation does not break the test.
    online.peer_name.clear();
    online.session->peer_name.clear();
    EXPECT_EQ(opponent_name(online), tr::get(tr::VS_PLAYER_1));
    tr::set_language(0);
}

// The second argument counts players from 0, player 1 being the host, so it runs opposite to
// online.side: with side 1 this player is index 0, with side 0 index 1.
TEST_F(SharedTexts, TheSides) {
    online.settings.name = "ann";
    online.own_country = "FR";
    online.peer_country = "jp";
    online.side = 1;  // this player hosts: player 1
    EXPECT_EQ(side_name(online, 0), "") << "no session";
    give_session("mira");
    EXPECT_EQ(side_name(online, 0), "ANN");
    // The lobby's name is never set in this test, so this one can only come from the session.
    EXPECT_EQ(side_name(online, 1), "MIRA");
    EXPECT_EQ(side_country(online, 0), "FR");
    // Names are put in capitals, but a country code is passed on unchanged.
    EXPECT_EQ(side_country(online, 1), "jp") << "as stored";
    online.side = 0;
    EXPECT_EQ(side_name(online, 1), "ANN");
    EXPECT_EQ(side_country(online, 0), "jp");
}

TEST_F(SharedTexts, TheStatusLineOfEachStep) {
    struct Case {
        const char* why;
        std::function<void(Online&, SharedTexts&)> state;
        std::string line;
    };
    // Phase 1 hosts, 2 joins or searches, 3 plays and 4 watches; the step refines it. The inner
    // lambda copies phase and step because it runs long after this call has returned.
    const auto lobby = [](int phase, int step) {
        return [=](Online& o, SharedTexts&) {
            o.set_phase(phase, step);
            o.via_lobby = 1;
        };
    };
    // Runs a, then b on the same Online, so b can add to or override what a set. Calls nest to
    // combine three changes.
    const auto with = [](std::function<void(Online&, SharedTexts&)> a, std::function<void(Online&, SharedTexts&)> b) {
        return [=](Online& o, SharedTexts& t) {
            a(o, t);
            b(o, t);
        };
    };
    // This sets the lobby's name for the opponent, while session below sets the session's; either
    // one can fill the name in a status line.
    const auto named = [](const char* n) { return [=](Online& o, SharedTexts&) { o.peer_name = n; }; };
    const auto session = [](const char* n) { return [=](Online&, SharedTexts& t) { t.give_session(n); }; };
    // A joiner waiting until 200 ms for the room's host (named or not) to open it again, at a time.
    const auto waiting = [](double now, const char* host) {
        // The deadline itself no longer counts as waiting: at 100 ms the line waits for the host,
        // at 200 ms it is back to finding the room.
        return [=](Online& o, SharedTexts&) {
            o.code = "KXQ4M7";
            o.now_ms = now;
            o.join_deadline_ms = 200;
            o.awaited_host = host;
        };
    };
    // Seated at a room's table, hosting, at now: the session's other side has said nothing yet (or has).
    const auto seated = [](double now, const char* heard) {
        // The silence is counted from peer_found_ms: at 10900 it is 9.9 s and the line still says
        // connecting, at 13500 it is 12.5 s, shown as 12. A name heard in the session ends the
        // count, even at 13500.
        return [=](Online& o, SharedTexts& t) {
            o.set_phase(1, 6);
            o.via_lobby = 1;
            o.peer_name = "bo";
            t.give_session(heard);
            o.room2->member = std::make_unique<Online::Room2>();
            o.room2->member->seated_session = true;
            o.peer_found_ms = 1000;
            o.now_ms = now;
        };
    };
    // Several rows check which text wins when more than one could apply. The players count
    // includes this player, so 4 reads as 3 more searching and 1 as searching alone.
    const Case cases[] = {
        {"idle", [](Online&, SharedTexts&) {}, ""},
        {"gathering", lobby(1, 1), "Getting ready..."},
        {"host request sent", lobby(1, 2), "Opening a room..."},
        {"hosted, waiting", lobby(1, 3), "Send it to your opponent: they choose Online > Enter code and type it"},
        {"a quick match's host", with(lobby(1, 3), [](Online& o, SharedTexts&) { o.random_match = 1; }),
         "Connecting to your opponent..."},
        {"a quick match's host, named",
         with(with(lobby(1, 3), named("bo")), [](Online& o, SharedTexts&) { o.random_match = 1; }),
         "Connecting to BO..."},
        {"the ping check comes first", with(lobby(2, 5), [](Online& o, SharedTexts&) { o.ping_check = 1; }),
         "Connected to your opponent: checking the ping..."},
        {"the ping check, named",
         with(with(lobby(1, 4), named("bo")), [](Online& o, SharedTexts&) { o.ping_check = 1; }),
         "Connected to BO: checking the ping..."},
        {"finding a room", with(lobby(2, 4), [](Online& o, SharedTexts&) { o.code = "KXQ4M7"; }),
         "Finding room KXQ-4M7..."},
        {"in a room's line", with(lobby(2, 4), [](Online& o, SharedTexts&) {
             // A place in the line replaces the text about finding the room, though phase and step
             // are the same.
             o.code = "KXQ4M7";
             o.queue_pos = 2;
             o.queue_of = 5;
         }),
         "In line for room KXQ-4M7: 2 of 5. You play the host when it's your turn."},
        {"waiting for the host", with(lobby(2, 4), waiting(100, "")),
         "Waiting for the host to open room KXQ-4M7 again..."},
        {"waiting for a named host", with(lobby(2, 4), waiting(100, "MIRA")),
         "Waiting for MIRA to open room KXQ-4M7 again..."},
        {"the wait is over", with(lobby(2, 4), waiting(200, "MIRA")), "Finding room KXQ-4M7..."},
        {"searching alone", with(lobby(2, 5), [](Online& o, SharedTexts&) { o.players = 1; }),
         "Looking for an opponent near you..."},
        {"searching with others", with(lobby(2, 5), [](Online& o, SharedTexts&) { o.players = 4; }),
         "Looking for an opponent near you (3 more searching)..."},
        {"a passing problem", with(lobby(2, 5), [](Online& o, SharedTexts&) {
             // With 4 players the line would show the count; a text in status2 takes its place.
             o.players = 4;
             o.status2 = tr::line(tr::LOBBY_TROUBLE);
         }),
         tr::get(tr::LOBBY_TROUBLE)},
        {"peer known, no session", lobby(2, 6), "Connecting to the other player..."},
        {"peer known, named", with(lobby(2, 6), named("bo")), "Connecting to BO..."},
        {"peer known, a session with no path yet", with(lobby(2, 6), session("mira")), "Connecting to MIRA..."},
        {"a room's seat, its other game quiet 9.9 s", seated(10900, ""), "Connecting to BO..."},
        {"a room's seat, its other game quiet 12.5 s", seated(13500, ""), "No answer from BO's game for 12 s: waiting..."},
        {"a room's seat, its other game answered", seated(13500, "bo"), "Connecting to BO..."},
        {"the game started", with(with(lobby(2, 6), session("mira")),
                                  [](Online& o, SharedTexts&) { o.session->game_begun = true; }),
         "Starting the game..."},
        {"step 0 through the lobby reads as by address", with(lobby(3, 0), session("mira")), "Playing MIRA"},
        {"by address, hosting, no session", [](Online& o, SharedTexts&) { o.set_phase(1, 0); }, ""},
        {"by address, hosting", with([](Online& o, SharedTexts&) { o.set_phase(1, 0); }, session("")),
         "Waiting for a player to join..."},
        {"by address, hosting, named", with([](Online& o, SharedTexts&) { o.set_phase(1, 0); }, session("mira")),
         "MIRA is joining..."},
        {"by address, joining", with([](Online& o, SharedTexts&) {
             o.set_phase(2, 0);
             o.peer_address = "192.0.2.4:7700";
         }, session("")),
         "Connecting to 192.0.2.4:7700..."},
        {"by address, joining, named", with([](Online& o, SharedTexts&) { o.set_phase(2, 0); }, session("mira")),
         "Getting MIRA's settings..."},
        {"connected", with([](Online& o, SharedTexts&) { o.set_phase(3, 0); }, session("mira")), "Playing MIRA"},
        {"watching", [](Online& o, SharedTexts&) {
             o.set_phase(4, 0);
             o.watch_code = "ABCDEF";
         },
         "Looking for the match ABC-DEF..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Back to idle before each row, since all rows change the same Online. A field that a new
        // row sets carries over into later rows unless it is cleared here too.
        online.set_phase(0, 0);
        online.via_lobby = online.random_match = online.ping_check = 0;
        online.session.reset();
        online.peer_name.clear();
        online.code.clear();
        online.queue_pos = online.queue_of = 0;
        online.join_deadline_ms = online.now_ms = 0;
        online.awaited_host.clear();
        online.status2.clear();
        online.players = 0;
        // Drops the seat that the seated rows made, or later rows would still count as sitting at
        // a room's table.
        online.room2->member.reset();
        c.state(online, *this);
        EXPECT_EQ(status_text(online), c.line);
    }
}

// The text depends only on the view and the printed code, so no Online is needed. Without the
// fixture, the language has to be set here.
TEST(WatchStatus, FromTheWatchPlayersState) {
    tr::set_language(0);
    struct Case {
        const char* why;
        // In order: whether there is a player, the match (0 for none), stalled, the state, the
        // frame reached and the target. Values a row leaves out keep their defaults.
        watch_view view;
        std::string line;
    };
    // Stalled wins over state 2, which at 10 of 20 would otherwise show a percentage. That figure
    // is rounded down, 333 of 1000 giving 33%, and stops at 100% when 1500 passes a target of
    // 1000. A target of 0 has no percentage and reads as the start.
    const Case cases[] = {
        {"no player, no match", {false, 0}, "Looking for the match ABC-DEF..."},
        {"no player, a match", {false, 7}, "Getting the match..."},
        {"stalled", {true, 7, true, 2, 10, 20}, "The match is over: waiting for their next one..."},
        {"buffering", {true, 7, false, 4}, "Waiting for the players' next frames..."},
        {"catching up", {true, 7, false, 2, 333, 1000}, "Catching up... 33%"},
        {"a target of 0 is the start", {true, 7, false, 2, 50, 0}, "Getting the match's start..."},
        {"past the target", {true, 7, false, 2, 1500, 1000}, "Catching up... 100%"},
        {"starting", {true, 7, false, 1}, "Getting the match's start..."},
        {"state 0", {true, 7, false, 0}, "Getting the match's start..."},
        {"on", {true, 7, false, 3}, "Watching"},
        {"between matches, not yet stalled", {true, 7, false, 5}, "Watching"},
        {"a state out of range", {true, 7, false, -1}, "Watching"},
    };
    for (const Case& c : cases) EXPECT_EQ(watch_status_text(c.view, "ABC-DEF"), c.line) << c.why;
}

}  // namespace
