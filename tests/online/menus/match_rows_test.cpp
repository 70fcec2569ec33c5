// The pause menu's online rows: which rows for the phase and the membership,
// the Playing row's text, the input delay and connection display rows and
// their steps, leaving behind a question, stopping to watch, and playing next
// in the watched room.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../quiet_link.h"
#include "core/board/boot_program.h"
#include "online_fixture.h"
#include "menus_support.h"
#include "net/session.h"
#include "online/menus/match_rows.h"
#include "online/online.h"
#include "online/room2.h"
#include "tr/lookup.h"

namespace {

// Builds a pause menu root from a Resume row and the online rows, then presses rows by label and
// looks at the menu, the settings and the client. The phase, the membership and the session have
// to be set before open_root(), because the rows and their help are chosen while the root is
// built. The delay and connection rows are also tested alone, without a menu.
struct MatchRows : menus_test::OnlineMenuTest {
    // Belongs to this struct, so it is destroyed before the client in the base. A session still
    // held by the client then would outlive the link it refers to, which is why TearDown() resets
    // it.
    online_test::QuietLink link;

    void TearDown() override {
        online.session.reset();  // before the link it talks through
        OnlineMenuTest::TearDown();
    }
    // Replaces any session the client had. The reference is good until the session is replaced or
    // reset.
    qknet::Session& give_session(const std::string& peer) {
        online.session = std::make_unique<qknet::Session>(link, online.adapter, qknet::PeerInfo{},
                                                          qknet::Session::Tuning{}, true, std::vector<unsigned char>{});
        online.session->peer_name = peer;
        return *online.session;
    }
    // A bare membership with no entry into a room behind it, enough for the rows, which ask
    // whether there is one.
    void member() { online.room2->member = std::make_unique<Online::Room2>(); }
    /// The pause menu's root: Resume, then the online rows.
    void open_root() {
        menu_page root;
        root.title = "Paused";
        menu_item resume;
        resume.label = "Resume";
        root.rows.push_back(resume);
        // Appends to the rows already there, so Resume stays first.
        online_menu::match_rows(online, settings, *menu, counted(), root.rows);
        // Lets a test call this again after changing the phase: the old root and whatever is above
        // it go first.
        if (menu->shown) menu->close();
        menu->open(std::move(root));
    }
    const menu_item& row(const std::string& label) const {
        for (const menu_item& r : menu->stack.back().rows)
            if (r.label == label) return r;
        // A missing label fails the test but still returns a row, so the caller has a valid
        // reference to go on with.
        ADD_FAILURE() << "no row " << label;
        return menu->stack.back().rows[0];
    }
};

TEST_F(MatchRows, TheRowsByPhaseAndMembership) {
    const std::vector<std::string> match = {"Resume", "Playing", "Input delay", "Connection display", "Leave the match"};
    struct Case {
        const char* why;
        bool member;
        int phase;
        bool quick;
        std::vector<std::string> rows;
    };
    // Phases 2 and 3 are a match, 4 is watching. A member has the Room row in every phase here and
    // no match rows while joining. Play next needs a watched room that isn't a quick match and a
    // player who isn't a member yet.
    const Case cases[] = {
        {"a match", false, 3, false, match},
        {"a match being set up", false, 2, false, match},
        {"watching a room's match", false, 4, false, {"Resume", "Stop watching", "Play next"}},
        {"watching a quick match", false, 4, true, {"Resume", "Stop watching"}},
        {"a member, idle", true, 0, false, {"Resume", "Room"}},
        {"a member, joining", true, 2, false, {"Resume", "Room"}},
        {"a member at the table", true, 3, false,
         {"Resume", "Room", "Playing", "Input delay", "Connection display", "Leave the match"}},
        {"a member watching the table", true, 4, false, {"Resume", "Room", "Stop watching"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Cleared first, since the client is shared by all the cases and a membership from the one
        // before would add the Room row.
        online.room2->member.reset();
        if (c.member) member();
        online.set_phase(c.phase, 0);
        online.watch_random = c.quick;
        open_root();
        EXPECT_EQ(labels(), c.rows);
        for (const menu_item& r : menu->stack.back().rows) EXPECT_EQ(r.key, "") << r.label;
        if (c.phase == 4) EXPECT_EQ(row("Stop watching").help.empty(), c.member) << "a room's row has no help";
    }
    // The root of the last case, a member watching, is still open here.
    EXPECT_TRUE(row("Room").help.empty());
    online.room2->member.reset();
    online.set_phase(3, 6);
    open_root();
    EXPECT_TRUE(row("Playing").info);
    EXPECT_FALSE(row("Playing").activate);
    EXPECT_EQ(row("Leave the match").help, tr::get(tr::MR_LEAVE_HELP));
}

TEST_F(MatchRows, ThePlayingText) {
    online.set_phase(2, 4);
    // The spaces before the ping are written even when there is no name.
    EXPECT_EQ(online_menu::playing_text(online), "   0 ms") << "no session: no name and 0 ms";
    qknet::Session& s = give_session("mira");
    // The ping is rounded to the nearest whole number: 41.6 gives 42, and 41.4 below gives 41. The
    // peer's name is shown in capitals.
    s.ping_ms = 41.6;
    EXPECT_EQ(online_menu::playing_text(online), "MIRA   42 ms");
    s.ping_ms = 41.4;
    s.interrupted = true;
    EXPECT_EQ(online_menu::playing_text(online), "MIRA   41 ms   interrupted");
    // By address there is no room link, so never "relay".
    EXPECT_FALSE(online.room_link);
}

TEST_F(MatchRows, InputDelayClampsAndAppliesInAMatch) {
    online.set_phase(0, 0);
    // One row serves the whole test: its functions look at the client and the settings when
    // called, so later changes of phase, session and delay show in it.
    menu_item r = online_menu::delay_row(online, settings, [this] { ++changes; });
    struct Shown {
        int delay;
        const char* text;
    };
    for (const Shown& c : {Shown{-1, "Auto"}, Shown{1, "1 frame"}, Shown{0, "0 frames"}, Shown{10, "10 frames"}}) {
        settings.delay = c.delay;
        EXPECT_EQ(r.value(), c.text);
    }
    // In a match Auto tells the session's delay.
    online.set_phase(3, 6);
    settings.delay = -1;
    EXPECT_EQ(r.value(), "Auto (0)") << "no session";
    // Set on the session, not in the settings: with Auto the number in brackets is the delay the
    // session is using.
    give_session("BO").tuning.input_delay = 2;
    EXPECT_EQ(r.value(), "Auto (2)");

    struct Step {
        int from, step, to;
    };
    // The range is -1, which is Auto, to 10. The step is added first and the sum clamped: 14 + 1 =
    // 15 becomes 10, and -5 + 1 = -4 becomes -1.
    const Step steps[] = {{0, -1, -1}, {-1, -1, -1}, {-1, 1, 0}, {9, 1, 10}, {10, 1, 10}, {3, -1, 2},
                          // A value past either end from a hand-edited file steps back inside.
                          {14, 1, 10}, {-5, 1, -1}};
    for (const Step& c : steps) {
        settings.delay = c.from;
        const int before = changes;
        r.change(c.step);
        EXPECT_EQ(settings.delay, c.to) << c.from << " " << c.step;
        // A step that stays at an end, such as 10 to 10, is counted as a change too.
        EXPECT_EQ(changes, before + 1);
    }
    // The running session follows at once; Auto leaves it to the tuner.
    settings.delay = 4;
    r.change(1);
    // 4 + 1 = 5 reaches the session in the same call, and a fixed delay turns the automatic one
    // off.
    EXPECT_EQ(online.session->tuning.input_delay, 5);
    EXPECT_FALSE(online.auto_delay);
    settings.delay = 0;
    // 0 steps down to -1, which is Auto. The session keeps its 5, as the last check of this test
    // relies on.
    r.change(-1);
    EXPECT_TRUE(online.auto_delay);
    // Outside a match only the setting changes.
    online.set_phase(0, 0);
    settings.delay = 6;
    r.change(1);
    // The session still exists, so it is the phase and not the session that decides whether a step
    // is passed on. The setting went to 7.
    EXPECT_EQ(online.session->tuning.input_delay, 5);
}

TEST_F(MatchRows, ConnectionDisplayWrapsBothWays) {
    menu_item r = online_menu::connection_row(settings, [this] { ++changes; });
    struct Step {
        int from, step, to;
        const char* shown;
    };
    // Three values in a ring: back from 0 gives 2, forward from 2 gives 0.
    const Step steps[] = {{0, 1, 1, "On"}, {1, 1, 2, "Detailed"}, {2, 1, 0, "Off"},
                          {0, -1, 2, "Detailed"}, {2, -1, 1, "On"}, {1, -1, 0, "Off"}};
    for (const Step& c : steps) {
        settings.connection = c.from;
        r.change(c.step);
        EXPECT_EQ(settings.connection, c.to) << c.from << " " << c.step;
        EXPECT_EQ(r.value(), c.shown);
    }
    EXPECT_EQ(changes, 6);
    settings.connection = 7;
    EXPECT_EQ(r.value(), "On") << "an unknown value reads as On";
}

TEST_F(MatchRows, LeaveAsksFirstWithStaySelected) {
    online.set_phase(3, 6);
    give_session("BO");
    open_root();
    press("Leave the match");
    ASSERT_EQ(menu->stack.size(), 2u);
    // Refers to the question on top of the stack, so it is not used once Stay has closed that
    // page.
    const menu_page& q = menu->stack.back();
    EXPECT_EQ(q.title, "Leave the match?");
    EXPECT_EQ(q.note, tr::get(tr::MR_LEAVE_Q_NOTE));
    EXPECT_EQ(labels(), (std::vector<std::string>{"Stay", "Leave"}));
    EXPECT_EQ(menu->selected, 0) << "Stay is selected";
    menu->activate();
    EXPECT_EQ(menu->stack.size(), 1u) << "Stay goes back to the root";
    EXPECT_EQ(online.phase, 3) << "the match goes on";
    EXPECT_EQ(online.stop_count, 0u);

    press("Leave the match");
    // Stay left the root open, so the row could be pressed again without rebuilding the menu.
    press("Leave");
    EXPECT_EQ(online.stop_count, 1u);
    EXPECT_EQ(online.phase, 0);
    EXPECT_FALSE(menu->shown) << "the menu closes";
}

// In a room, leaving the match leaves the room too (the Leave row stops everything): its help and question
// say so, and the player is out of the room.
TEST_F(MatchRows, LeavingARoomsMatchSaysItLeavesTheRoom) {
    // Comes before open_root(), because the help and the question's note depend on the membership.
    member();
    online.set_phase(3, 6);
    give_session("BO");
    open_root();
    EXPECT_EQ(row("Leave the match").help, tr::get(tr::MR_LEAVE_ROOM_HELP));
    press("Leave the match");
    EXPECT_EQ(menu->stack.back().note, tr::get(tr::MR_LEAVE_ROOM_Q_NOTE));
    // Looks at the English text whatever language is set, so that the wording itself is held to
    // mention the room.
    EXPECT_NE(tr::render_english(tr::line(tr::MR_LEAVE_ROOM_Q_NOTE)).find("leave the room"), std::string::npos);
    press("Leave");
    EXPECT_FALSE(online.room2->member) << "out of the room";
    EXPECT_EQ(online.phase, 0);
}

TEST_F(MatchRows, StopWatching) {
    online.set_phase(4, 0);
    open_root();
    press("Stop watching");
    // Without a membership the row stops the client as a whole and closes the menu.
    EXPECT_EQ(online.stop_count, 1u);
    EXPECT_EQ(online.phase, 0);
    EXPECT_FALSE(menu->shown);

    // In a room the row only stops the watching: the membership stays and its page opens.
    member();
    online.set_phase(4, 0);
    open_root();
    press("Stop watching");
    EXPECT_TRUE(online.room2->member);
    ASSERT_EQ(menu->stack.size(), 2u);
    EXPECT_EQ(menu->stack.back().title, tr::get(tr::P_ONLINE)) << "the room's page";
    // Back on the same root, where the Room row leads to the page that Stop watching opened by
    // itself.
    menu->back();
    press("Room");
    EXPECT_EQ(menu->stack.size(), 2u);
}

TEST_F(MatchRows, PlayNextEntersTheWatchedRoomUnderAName) {
    // With the game id below, this lets the entry start. Nobody answers at the address, so the
    // membership stays as it was made.
    settings.lobby = "http://127.0.0.1:9";
    online.identity.game_id = "0123456789abcdef";
    online.set_phase(4, 0);
    // Play next takes the room to enter from the code being watched.
    online.watch_code = "KXQ4M7";
    open_root();
    press("Play next");
    ASSERT_TRUE(menu->shown);
    EXPECT_EQ(menu->stack.back().title, tr::get(tr::P_YOUR_NAME)) << "no name: the name page first";
    EXPECT_FALSE(online.room2->member);
    send(menus_test::text_event("ann"));
    send(menus_test::key_event(SDL_SCANCODE_RETURN, SDLK_RETURN));
    EXPECT_EQ(settings.name, "ANN");
    ASSERT_TRUE(online.room2->member) << "entered once the name was saved";
    EXPECT_EQ(online.room2_code, "KXQ4M7");
    EXPECT_TRUE(online.room2->member->direct) << "a plain room is joined to play";
    EXPECT_FALSE(menu->shown);
    EXPECT_GE(changes, 1);

    // A refusal becomes the status line and a failure notice; the menu closes all the same.
    online.room2->member.reset();
    online.set_phase(4, 0);
    // Five characters are too few for a code, so the entry is refused. The name is saved by now,
    // so no name page comes in between.
    online.watch_code = "KXQ4M";
    // Emptied so that the single notice counted below can only come from this refusal.
    online.notices.clear();
    open_root();
    press("Play next");
    EXPECT_FALSE(online.room2->member);
    EXPECT_EQ(tr::render(online.status), tr::get(tr::CODE_BAD));
    EXPECT_EQ(online.failed_step, 0);
    ASSERT_EQ(online.notices.size(), 1u);
    EXPECT_EQ(online.notices.back().kind, 2);
    EXPECT_FALSE(menu->shown);
}

}  // namespace
