// The screens that follow a quick match, hosting and joining by code or by
// address, and a failed activity: titles, sub lines, the steps by poll step,
// the status lines and what beats what, buttons and footers.

#include <gtest/gtest.h>

#include <string>

#include "activity_support.h"
#include "menus_support.h"
#include "online/menus/activity_screens.h"
#include "online/menus/screen_texts.h"

namespace {

using menus_test::buttons_of;
using menus_test::element;
using menus_test::steps_of;

// Each helper renders one screen from the current client state with fixed row numbers and passes
// the markup through checked(), so a test only sets state and compares pieces. Nothing is cached:
// a state change shows up in the next helper call.
struct ActivityScreens : menus_test::ClientFixture {
    /// Every screen is well-formed whatever it shows.
    static std::string checked(const std::string& s) {
        // EXPECT rather than ASSERT: a malformed screen is reported with its whole text, and the
        // string is still returned so the caller's own checks run too.
        EXPECT_EQ(menus_test::xml_problem(s), "") << s;
        return s;
    }
    // A selected of -1 means that no row has the focus; pad picks which button or key name the
    // hint at the foot shows.
    std::string quick(int selected = 0, bool pad = false) {
        return checked(online_menu::quick_match_screen(online, 0, selected, pad));
    }
    // The 0 and 1 are the rows of COPY CODE and STOP, the next 0 selects the first. now is the
    // time in ms that the Copied mark is measured against; the default 1000 lies before the 5000
    // used below.
    std::string hosting(u64 now = 1000) {
        return checked(online_menu::room_code_screen(online, true, 0, 1, 0, false, now));
    }
    // The -1 in place of the copy row leaves that button out, so STOP moves up to row 0. This
    // helper renders with pad hints, which is why its test looks for B and not Esc.
    std::string joining() { return checked(online_menu::room_code_screen(online, false, -1, 0, 0, true, 1000)); }
    std::string address(bool hosts) { return checked(online_menu::address_screen(online, settings, hosts, 0, 0, false)); }
    // TRY AGAIN is row 0 and BACK row 1, and BACK is the selected one. An empty problem must leave
    // the problem line out altogether.
    std::string failed(const std::string& problem = "") {
        return checked(online_menu::couldnt_connect_screen(online, settings, 0, 1, problem, 1, false));
    }
};

TEST_F(ActivityScreens, QuickMatchSearchingThenTheOpponent) {
    online.via_lobby = online.random_match = 1;
    struct Case {
        int phase, poll;
        const char* session;  // null: none
        bool started;
        const char* title;
        const char* sub;
        const char* steps;
    };
    // Polls 5 and 1 both count as searching, poll 3 as found. Without a session the opponent is
    // called "Your opponent"; with one, its name is shown in capitals. The last two rows differ
    // only in started, which alone moves CONNECT from now to done and FIGHT from waiting to now.
    const Case cases[] = {
        {2, 5, nullptr, false, "FINDING AN OPPONENT", "&nbsp;", "SEARCH:now FOUND:waiting CONNECT:waiting FIGHT:waiting"},
        {2, 1, nullptr, false, "FINDING AN OPPONENT", "&nbsp;", "SEARCH:now FOUND:waiting CONNECT:waiting FIGHT:waiting"},
        {2, 3, nullptr, false, "OPPONENT FOUND", "<img class=\"flag\" sprite=\"flag-de\"/>Your opponent", "SEARCH:done FOUND:done CONNECT:now FIGHT:waiting"},
        {1, 6, "mira", false, "OPPONENT FOUND",
         "<img class=\"flag\" sprite=\"flag-de\"/>MIRA", "SEARCH:done FOUND:done CONNECT:now FIGHT:waiting"},
        {1, 6, "mira", true, "OPPONENT FOUND",
         "<img class=\"flag\" sprite=\"flag-de\"/>MIRA", "SEARCH:done FOUND:done CONNECT:done FIGHT:now"},
    };
    // Set before the loop, so the searching rows also prove that a known country shows no flag
    // until an opponent is found. The capitals "DE" must come out as the lower-case sprite name
    // flag-de.
    online.peer_country = "DE";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.poll) + (c.started ? " started" : ""));
        online.set_phase(c.phase, c.poll);
        // Clears the session of the row before, so the rows don't depend on their order.
        online.session.reset();
        if (c.session) give_session(c.session, c.started);
        const std::string s = quick();
        EXPECT_EQ(element(s, "title"), c.title);
        EXPECT_EQ(element(s, "sub"), c.sub);
        EXPECT_EQ(steps_of(s), c.steps);
        EXPECT_EQ(buttons_of(s), "0*:STOP");
        EXPECT_EQ(element(s, "note quiet"), "(none)") << "no note unless the lobby can show the match";
    }
    // The state is still that of the last row, a started session, so the note doesn't depend on
    // the search going on.
    online.watch_feature = 1;
    EXPECT_EQ(element(quick(), "note quiet"), "Quick Match games can be watched by anyone.");
    // The two hints by input mode.
    EXPECT_NE(quick(-1, true).find(">B</div><div>play solo while you wait<"), std::string::npos);
    EXPECT_NE(quick(-1, false).find(">Esc</div><div>play solo while you wait<"), std::string::npos);
    // The star marks the selected row: with -1 it is gone, but the button itself stays.
    EXPECT_EQ(buttons_of(quick(-1, false)), "0:STOP");
}

TEST_F(ActivityScreens, HostingByCodeFromTheRequestToTheFight) {
    online.via_lobby = 1;
    // The code is still empty here, and the boxes are drawn all the same, so the layout is already
    // that of a full code.
    online.set_phase(1, 2);
    // Before the lobby answered: six empty big boxes, no sub line.
    std::string s = hosting();
    EXPECT_EQ(element(s, "title"), "YOUR ROOM CODE");
    EXPECT_EQ(element(s, "sub"), "(none)");
    const std::string empty_box = "<div class=\"box big\"></div>";
    EXPECT_EQ(element(s, "codes"), empty_box + empty_box + empty_box + "<div class=\"dash y\"></div>" + empty_box +
                                       empty_box + empty_box);
    EXPECT_EQ(buttons_of(s), "0*:COPY CODE | 1:STOP");
    EXPECT_NE(s.find(">Esc</div><div>play solo while you wait<"), std::string::npos);

    // The code is stored without a dash; the screen puts the divider after the third character, so
    // Q and 4 end up on either side of it.
    online.code = "KXQ4M7";
    // The angle brackets must be escaped or they would break the markup; the apostrophe passes
    // through as it is.
    online.listed_as = "ANN'S <ROOM>";
    s = hosting();
    EXPECT_EQ(element(s, "sub"), "Listed in Rooms as ANN'S &lt;ROOM&gt;");
    EXPECT_NE(element(s, "codes").find("<div class=\"box big\">Q</div><div class=\"dash y\"></div><div class=\"box big\">4</div>"),
              std::string::npos);
    struct Case {
        int poll;
        bool started;
        const char* steps;
    };
    // Poll 3 means the room is open and waits for a player, poll 6 that one is being connected.
    // The two rows with poll 6 show that a started session, not the poll step, completes CONNECT.
    const Case cases[] = {
        {1, false, "ROOM OPEN:now OPPONENT:waiting CONNECT:waiting FIGHT:waiting"},
        {2, false, "ROOM OPEN:now OPPONENT:waiting CONNECT:waiting FIGHT:waiting"},
        {3, false, "ROOM OPEN:done OPPONENT:now CONNECT:waiting FIGHT:waiting"},
        {6, false, "ROOM OPEN:done OPPONENT:done CONNECT:now FIGHT:waiting"},
        {6, true, "ROOM OPEN:done OPPONENT:done CONNECT:done FIGHT:now"},
    };
    for (const Case& c : cases) {
        online.set_phase(1, c.poll);
        online.session.reset();
        if (c.started) give_session("BO", true);
        EXPECT_EQ(steps_of(hosting()), c.steps) << c.poll;
    }
}

// Only one status line shows at a time, and its class tells which one won: "status good" for the
// copied mark, "status bad" for trouble, plain "status" for the usual instruction. element()
// matches the whole class, so "status" doesn't find "status bad".
TEST_F(ActivityScreens, HostingStatusCopiedBeatsTroubleBeatsTheStatus) {
    online.via_lobby = 1;
    online.set_phase(1, 3);
    online.code = "KXQ4M7";
    EXPECT_EQ(element(hosting(), "status"), "Send it to your opponent: they choose Online &gt; Enter code and type it");
    online.status2 = tr::line::from_text("The lobby <is> slow");
    EXPECT_EQ(element(hosting(), "status bad"), "The lobby &lt;is&gt; slow");
    EXPECT_EQ(element(hosting(), "status"), "(none)");

    // The mark needs both: now below copied_until, and copied_stops equal to the current
    // stop_count. At 4999 it still hides the trouble line, at 5000 it no longer does.
    online_menu::copied_until = 5000;
    online_menu::copied_stops = online.stop_count;
    EXPECT_EQ(element(hosting(4999), "status good"), "Copied: paste it to your opponent");
    EXPECT_EQ(element(hosting(4999), "status bad"), "(none)");
    EXPECT_EQ(element(hosting(5000), "status bad"), "The lobby &lt;is&gt; slow") << "4000 ms are over";
    // A stop (a new activity) ends the mark at once.
    online.stop_count++;
    // 1001 is far below 5000, so only the changed stop_count can have hidden the mark here.
    EXPECT_EQ(element(hosting(1001), "status good"), "(none)");
    online.status2.clear();
    EXPECT_NE(element(hosting(1001), "status"), "(none)");
    // This variable lives outside the fixture, so without the reset the mark could show up in a
    // later test that renders at 1000.
    online_menu::copied_until = 0;
}

TEST_F(ActivityScreens, JoiningByCodeExplainsTheRelayWhileConnecting) {
    online.via_lobby = 1;
    online.code = "KXQ4M7";
    // Poll 4 is the search for the room. CODE is done from the start, because the player has
    // already entered it.
    online.set_phase(2, 4);
    std::string s = joining();
    EXPECT_EQ(element(s, "title"), "JOINING KXQ-4M7");
    EXPECT_EQ(element(s, "sub"), "&nbsp;") << "no host name yet";
    EXPECT_EQ(steps_of(s), "CODE:done ROOM FOUND:now CONNECT:waiting FIGHT:waiting");
    EXPECT_EQ(element(s, "status"), "Finding room KXQ-4M7...");
    EXPECT_EQ(buttons_of(s), "0*:STOP") << "no Copy code row when joining";
    EXPECT_NE(s.find(">B</div><div>back to the game<"), std::string::npos);

    // No session exists yet: the host's name and flag come from the peer fields alone, and the
    // name is put in capitals.
    online.set_phase(2, 6);
    online.peer_name = "mira";
    online.peer_country = "jp";
    s = joining();
    EXPECT_EQ(element(s, "sub"), "<img class=\"flag\" sprite=\"flag-jp\"/>MIRA's room");
    EXPECT_EQ(steps_of(s), "CODE:done ROOM FOUND:done CONNECT:now FIGHT:waiting");
    EXPECT_EQ(element(s, "status"), "Connecting to MIRA...<span class=\"why\">Directly first, then through the relay. "
                                    "Usually a few seconds.</span>");
    give_session("MIRA", true);
    s = joining();
    EXPECT_EQ(steps_of(s), "CODE:done ROOM FOUND:done CONNECT:done FIGHT:now");
    // Looks through the whole markup rather than one element, so the explanation can't linger
    // anywhere on the screen.
    EXPECT_EQ(s.find("class=\"why\""), std::string::npos) << "started: no explanation";
}

TEST_F(ActivityScreens, AddressScreens) {
    struct Case {
        const char* local;
        u32 port;
        const char* shown;
    };
    // Port 7700 is left off and any other is appended after a colon. An empty local address gives
    // "No network" even though a port is set.
    const Case cases[] = {{"192.168.1.5", 7700, "192.168.1.5"}, {"192.168.1.5", 7701, "192.168.1.5:7701"},
                          {"", 7701, "No network"}};
    // The poll step stays 0 for the whole test: on these screens peer_name completes OPPONENT, and
    // a started session completes CONNECT.
    online.set_phase(1, 0);
    for (const Case& c : cases) {
        online.local_address = c.local;
        online.udp_port = c.port;
        const std::string s = address(true);
        EXPECT_EQ(element(s, "address"), c.shown);
        EXPECT_EQ(element(s, "title"), "WAITING FOR A PLAYER");
        EXPECT_EQ(steps_of(s), "OPPONENT:now CONNECT:waiting FIGHT:waiting");
        EXPECT_NE(s.find(">Esc</div><div>play solo while you wait<"), std::string::npos);
    }
    online.peer_name = "BO";
    EXPECT_EQ(steps_of(address(true)), "OPPONENT:done CONNECT:now FIGHT:waiting");
    give_session("BO", true);
    EXPECT_EQ(steps_of(address(true)), "OPPONENT:done CONNECT:done FIGHT:now");

    // Without this reset the started session from the hosting half would show CONNECT as done on
    // the joining screen.
    online.session.reset();
    online.set_phase(2, 0);
    // An address with brackets and a port must appear in the title exactly as it is in the
    // settings.
    settings.address = "[2001:db8::7]:7700";
    std::string s = address(false);
    EXPECT_EQ(element(s, "title"), "JOINING [2001:db8::7]:7700");
    EXPECT_EQ(element(s, "sub"), "By address");
    EXPECT_EQ(steps_of(s), "CONNECT:now FIGHT:waiting");
    EXPECT_EQ(buttons_of(s), "0*:STOP");
    EXPECT_NE(s.find(">Esc</div><div>back to the game<"), std::string::npos);
}

TEST_F(ActivityScreens, CouldntConnectByKindAndFailedStep) {
    online.status = tr::line(tr::NO_LOBBY);
    // The code and the address are both set for all rows, so each kind has to pick the right one
    // for its sub line.
    online.code = "KXQ4M7";
    settings.address = "10.0.0.2";
    struct Case {
        int kind, failed;
        const char* sub;
        const char* steps;
    };
    // The kind chooses the sub line and the list of steps, the failed poll step decides where the
    // list breaks off. For example kind 2 failing at 4 was still looking for the room: CODE is
    // done, ROOM FOUND bad and the rest waiting; failing at 6 moves the bad mark on to CONNECT.
    const Case cases[] = {
        {1, 6, "Couldn't open a room", "ROOM OPEN:done OPPONENT:done CONNECT:bad FIGHT:waiting"},
        {1, 3, "Couldn't open a room", "ROOM OPEN:done OPPONENT:bad CONNECT:waiting FIGHT:waiting"},
        {7, 0, "Couldn't open a room", "ROOM OPEN:bad OPPONENT:waiting CONNECT:waiting FIGHT:waiting"},
        {2, 6, "to room KXQ-4M7", "CODE:done ROOM FOUND:done CONNECT:bad FIGHT:waiting"},
        {2, 4, "to room KXQ-4M7", "CODE:done ROOM FOUND:bad CONNECT:waiting FIGHT:waiting"},
        {8, 0, "to room ABC-DEF", "CODE:done ROOM FOUND:bad CONNECT:waiting FIGHT:waiting"},
        {4, 6, "to 10.0.0.2", "CONNECT:bad FIGHT:waiting"},
        {5, 6, "Finding a random opponent", "SEARCH:done FOUND:done CONNECT:bad FIGHT:waiting"},
        {5, 3, "Finding a random opponent", "SEARCH:done FOUND:done CONNECT:waiting FIGHT:waiting"},
        {5, 5, "Finding a random opponent", "SEARCH:bad FOUND:waiting CONNECT:waiting FIGHT:waiting"},
        {6, 0, "Watching a match", "FIND:bad START:waiting CATCH UP:waiting WATCH:waiting"},
        {3, 6, "Hosting by address", "CONNECT:bad FIGHT:waiting"},
        {0, 0, "Hosting by address", "CONNECT:bad FIGHT:waiting"},
    };
    // Also set for all rows, but only kind 8 may show it; kind 2 has to keep to online.code.
    online.room2_code = "ABCDEF";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.failed));
        online.kind = c.kind;
        online.failed_step = c.failed;
        const std::string s = failed();
        EXPECT_EQ(element(s, "title red"), "COULDN'T CONNECT");
        EXPECT_EQ(element(s, "sub"), c.sub);
        EXPECT_EQ(steps_of(s), c.steps);
        EXPECT_EQ(element(s, "status plain"), "Online play isn't set up in this build (no lobby).");
        EXPECT_EQ(element(s, "problem"), "(none)");
        EXPECT_EQ(buttons_of(s), "0:TRY AGAIN | 1*:BACK");
    }
    // The room's code of a rooms entry only when it is whole; a known host is named.
    online.kind = 8;
    // Five characters are not a whole code, so the sub line falls back to online.code.
    online.room2_code = "ABCDE";
    EXPECT_EQ(element(failed(), "sub"), "to room KXQ-4M7");
    online.peer_name = "mira";
    EXPECT_EQ(element(failed(), "sub"), "to MIRA's room KXQ-4M7");
    // The problem text is escaped like the other free text, and it adds a line without replacing
    // the status.
    const std::string s = failed("Nothing <to> try again.");
    EXPECT_EQ(element(s, "problem"), "Nothing &lt;to&gt; try again.");
    EXPECT_NE(s.find(">Esc</div><div>back<"), std::string::npos);
}

}  // namespace
