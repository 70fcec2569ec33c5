// A listed room's own page: its rows and screen by the room's kind, what
// watching, joining and entering do (and when they ask for a name first), a
// refusal shown inside the page, the way out by its hook, and the step back
// to the online page.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "menus_support.h"
#include "online_fixture.h"
#include "online/menus/online_page.h"
#include "online/menus/room_view.h"
#include "online/online.h"
#include "online/room2.h"
#include "tr/line.h"
#include "tr/lookup.h"

namespace {

using menus_test::key_event;
using menus_test::pad_event;
using menus_test::strings;

// The base row that the other builders alter. An open room has its second seat empty, while the
// tally and the 4 watchers stay the same in both states, so a text that differs comes from playing
// or from that seat.
Online::RoomRow hosted(bool playing) {
    Online::RoomRow r;
    r.playing = playing;
    r.code = "KXQ4M7";
    r.watch = "WTC3H9";
    r.names[0] = "ANN";
    r.names[1] = playing ? "BOB" : "";
    r.countries[0] = "DE";
    r.countries[1] = playing ? "PL" : "";
    r.tally[0] = 3;
    r.tally[1] = 1;
    r.watchers = 4;
    return r;
}

// Without a room code nothing can be joined. The watch code inherited from hosted() is the only
// way in, so this row has no action left once watching isn't offered.
Online::RoomRow quick() {
    Online::RoomRow r = hosted(true);
    r.random = 1;
    r.code.clear();
    return r;
}

// Clearing the watch code is what keeps WATCH out of the rows expected below. The test of the
// actions puts a code back to reach the watching path.
Online::RoomRow room2(bool playing) {
    Online::RoomRow r = hosted(playing);
    r.room2 = 1;
    r.name = "DEN";
    r.watch.clear();
    return r;
}

// Starts each test with a name saved and watching offered, so that an action goes straight out.
// Tests about the name page or about watching being off change these before they call open().
struct RoomView : menus_test::RoomPages {
    void SetUp() override {
        RoomPages::SetUp();
        settings.name = "ANN";
        online.watch_feature = 1;
    }
    /// The pause menu's root, the online page, then the view of the room on top.
    void open(const Online::RoomRow& room) {
        // Loops call this once per case, often with pages left from the case before. Closing first
        // makes each call end with the same three pages, which the stack sizes and titles checked
        // later count on.
        if (menu->shown) menu->close();
        menu->open(menu_test::plain_page("Pause", 3));
        menu->push(online_menu::page(online, settings, *menu, counted()));
        menu->push(online_menu::room_view(online, settings, *menu, counted(), room));
    }
};

TEST_F(RoomView, RowsButtonsAndPanesByTheRoomsKind) {
    // The field start is the row selected when the page opens. The texts in not_shown matter as
    // much as those in shown, because the kinds of room differ mainly in which buttons and panes
    // they leave out.
    struct Case {
        const char* why;
        Online::RoomRow room;
        bool watching;
        strings rows;
        int start;
        strings shown;      // parts of the screen
        strings not_shown;  // parts it must not have
    };
    const Case cases[] = {
        {"a quick match in play, watching offered", quick(), true, {"WATCH", "Back"}, 0,
         {">QUICK MATCH<", "Two players matched by Quick match \xc2\xb7 watch code WTC-3H9", ">PLAYING<",
          "<span class=\"psc\">3 \xe2\x80\x93 1</span>", "4 watching", ">WATCH<", ">BACK<"},
         {">NEXT<", ">JOIN<", ">PLAY NEXT<"}},
        {"a quick match, watching not offered", quick(), false, {"Back"}, 0, {">BACK<"}, {">WATCH<", ">JOIN<"}},
        {"a hosted room in play", hosted(true), true, {"WATCH", "JOIN", "Back"}, 0,
         {">ANN'S ROOM<", "Hosted by <img class=\"flag s hb\" sprite=\"flag-de\"/>ANN \xc2\xb7 code KXQ-4M7",
          ">NEXT<", "Nobody waiting. Join to play next.", ">PLAY NEXT<",
          "<img class=\"flag r\" sprite=\"flag-pl\"/>"},
         {">JOIN<"}},
        {"a hosted room open", hosted(false), true, {"JOIN", "Back"}, 0,
         {">OPEN<", "Waiting for someone to play", "Join and play now.", ">JOIN<"}, {">PLAY NEXT<", ">WATCH<"}},
        {"a room of the new kind in play: no WATCH, JOIN not PLAY NEXT", room2(true), true, {"JOIN", "Back"}, 0,
         {">DEN<", "Room code KXQ-4M7", "AT THE TABLE", "<span class=\"psc\">VS</span>BOB", ">THE LINE<",
          "Nobody waiting.", ">JOIN<"},
         {">PLAY NEXT<", ">WATCH<", ">PLAYING<", ">NEXT<"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Must be set before open(), which builds the page and its rows.
        online.watch_feature = c.watching;
        open(c.room);
        const menu_page& p = menu->stack.back();
        EXPECT_EQ(p.title, "Room");
        EXPECT_EQ(labels(), c.rows);
        EXPECT_EQ(menu->selected, c.start);
        // The rows are plain actions: without a value or change there is nothing to step left or
        // right, and without a key a test can find them by label only.
        for (const menu_item& r : p.rows) EXPECT_TRUE(r.key.empty() && r.help.empty() && !r.value && !r.change);
        const std::string s = screen();
        EXPECT_EQ(menus_test::xml_problem(s), "") << s;
        for (const std::string& part : c.shown) EXPECT_TRUE(has(s, part)) << part << "\n" << s;
        for (const std::string& part : c.not_shown) EXPECT_FALSE(has(s, part)) << part << "\n" << s;
        // One button per row, each the row's own element.
        for (std::size_t i = 0; i < p.rows.size(); ++i) EXPECT_TRUE(has(s, "id=\"r" + std::to_string(i) + "\""));
        // Ids count from r0, so a page with two rows has r0 and r1 and must not have r2. This
        // catches a button drawn without a row behind it.
        EXPECT_FALSE(has(s, "id=\"r" + std::to_string(p.rows.size()) + "\""));
    }
}

TEST_F(RoomView, TheScreensTextsForOddRows) {
    // Codes of another length, empty seats, a streak, the line, and player text escaped.
    Online::RoomRow r = hosted(true);
    // Five characters instead of the usual six. Such a code isn't split into two groups of three
    // but shown as a dash.
    r.code = "KXQ4M";
    // Names come from other players and go into markup, so the brackets and the ampersand must
    // arrive as entities. The raw form must be absent as well.
    r.names[0] = "<A&B>";
    r.line = 3;
    open(r);
    std::string s = screen();
    EXPECT_TRUE(has(s, "code \xe2\x80\x94<")) << s;
    EXPECT_TRUE(has(s, "&lt;A&amp;B&gt;")) << s;
    EXPECT_FALSE(has(s, "<A&B>"));
    EXPECT_TRUE(has(s, "3 waiting to play. Join to play after them.")) << s;
    EXPECT_EQ(menus_test::xml_problem(s), "");

    r = room2(true);
    // With both seats empty the first shows a dash and the second the text about waiting for a
    // challenger, though the room counts as in play.
    r.names[0].clear();
    r.names[1].clear();
    r.countries[0] = "QQ";  // not a flag: nothing drawn
    r.line = 2;
    open(r);
    s = screen();
    EXPECT_TRUE(has(s, "<div class=\"pvs\">\xe2\x80\x94</div>")) << s;
    EXPECT_TRUE(has(s, "Waiting for a challenger")) << s;
    EXPECT_TRUE(has(s, "2 waiting to play.")) << s;
    // One win has its own wording without "in a row". The plural form is tried with 3 below.
    r.streak = 1;
    open(r);
    EXPECT_TRUE(has(screen(), "<div class=\"pq\">1 WIN</div>")) << screen();
    r.streak = 3;
    r.names[1] = "BOB";
    open(r);
    EXPECT_TRUE(has(screen(), "<div class=\"pq\">3 WINS IN A ROW</div>")) << screen();
    // Without a streak the same place on the screen falls back to the number of watchers, the 4
    // that hosted() sets.
    r.streak = 0;
    open(r);
    EXPECT_TRUE(has(screen(), "<div class=\"pq\">4 watching</div>")) << screen();
}

// Covers which code goes out and what happens when the wanted action isn't possible. Asked to
// watch, a hosted room without a watch code goes out with its room code, and with watching not
// offered it is joined instead. A room of the new kind needs a watch code to be watched and is
// otherwise entered.
TEST_F(RoomView, WhatEachActionStarts) {
    struct Case {
        const char* why;
        Online::RoomRow room;
        bool watching;
        bool join;
        Online::Phase phase;  // the activity started: 4 watch, 2 join, 0 (with a membership) enter
        const char* code;     // the code it went out with
    };
    Online::RoomRow no_watch = hosted(true);
    no_watch.watch.clear();
    Online::RoomRow room2_watch = room2(true);
    room2_watch.watch = "WTC3H9";
    const Case cases[] = {
        {"WATCH of a hosted room", hosted(true), true, false, 4, "WTC3H9"},
        {"WATCH of a hosted room without a watch code: its room code", no_watch, true, false, 4, "KXQ4M7"},
        {"JOIN of a hosted room in play", hosted(true), true, true, 2, "KXQ4M7"},
        {"watching not offered: the hosted room is joined", hosted(true), false, false, 2, "KXQ4M7"},
        {"a room of the new kind without a watch code: entered", room2(true), true, false, 0, "KXQ4M7"},
        {"a room of the new kind with a watch code: watched", room2_watch, true, false, 4, "WTC3H9"},
        {"JOIN of a room of the new kind: entered", room2(true), true, true, 0, "KXQ4M7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Both the activity and the membership have to go. Entering leaves the phase at 0, so a
        // membership left from an earlier case would make a later one pass without having started
        // anything.
        online.stop_all();
        online.room2->member.reset();
        online.watch_feature = c.watching;
        open(c.room);
        auto problem = std::make_shared<std::string>();
        // Called directly instead of by pressing a row, because some cases ask for an action that
        // the view has no button for, such as WATCH while watching isn't offered.
        online_menu::room_act(online, settings, *menu, [this] { ++changes; }, c.room, problem, c.join);
        EXPECT_EQ(*problem, "");
        EXPECT_EQ(online.phase, c.phase);
        // Watching and joining keep their codes in different fields, and entering keeps its code
        // in the membership, so each outcome is checked in its own place.
        if (c.phase == 4) EXPECT_EQ(online.watch_code, c.code);
        if (c.phase == 2) EXPECT_EQ(online.code, c.code);
        if (c.phase == 0) {
            ASSERT_TRUE(online.room2->member);
            EXPECT_EQ(online.room2->member->code, c.code);
        }
        // Back on the online page, which now shows the activity.
        EXPECT_EQ(titles(), (strings{"Pause", "Online"}));
    }
}

// A refusal must leave the phase at 0 and the view on top, with the reason written to the shared
// problem text. The first part reads that text directly, the second reads it from the screen.
TEST_F(RoomView, RefusalsStayInTheViewAndARetryUsesTheSameRow) {
    online.watch_feature = 0;
    // A quick match has no room code, so with watching off there is nothing to fall back on and
    // the request is refused.
    open(quick());
    auto problem = std::make_shared<std::string>();
    online_menu::room_act(online, settings, *menu, [] {}, quick(), problem, false);
    EXPECT_EQ(*problem, tr::get(tr::WATCH_OFF)) << "a quick match can't be joined";
    EXPECT_EQ(online.phase, 0);

    // A lobby that isn't set up: the reason shows in the view, the pages stay.
    settings.lobby = "none";
    online.watch_feature = 1;
    open(hosted(true));
    press("JOIN");
    EXPECT_EQ(titles(), (strings{"Pause", "Online", "Room"}));
    std::string s = screen();
    EXPECT_TRUE(has(s, "<div class=\"problem\">" + menu->escape(tr::get(tr::NO_LOBBY)) + "</div>")) << s;
    EXPECT_EQ(menus_test::xml_problem(s), "");
    // WATCH is refused for the same reason as JOIN, which shows that the view still takes presses
    // after a first refusal.
    press("WATCH");
    EXPECT_TRUE(has(screen(), "<div class=\"problem\">" + menu->escape(tr::get(tr::NO_LOBBY)))) << screen();
    // Fixed, JOIN again: the same row goes out.
    settings.lobby = "http://127.0.0.1:9";
    // The view isn't opened again after the lobby is corrected. The row it was opened with and the
    // lobby setting as it is now are enough for the join to go out.
    press("JOIN");
    EXPECT_EQ(online.phase, 2);
    EXPECT_EQ(online.code, "KXQ4M7");
    EXPECT_EQ(titles(), (strings{"Pause", "Online"}));
}

TEST_F(RoomView, JoiningAsksForANameFirstWatchingDoesNot) {
    settings.name.clear();
    open(hosted(true));
    press("WATCH");
    EXPECT_EQ(online.phase, 4) << "watching goes out without a name";
    EXPECT_EQ(titles(), (strings{"Pause", "Online"}));

    // The watching started above is still running and would keep the phase at 4, so it has to be
    // stopped before the next part can expect 0.
    online.stop_all();
    open(hosted(true));
    press("JOIN");
    EXPECT_EQ(online.phase, 0) << "nothing yet";
    // Has to stop the test on failure, since the text and the Return sent next are meant for the
    // name page and would otherwise reach some other page.
    ASSERT_EQ(menu->stack.size(), 4u);
    EXPECT_EQ(menu->stack.back().title, tr::get(tr::P_YOUR_NAME));
    send(menus_test::text_event("BEA"));
    // Return does two things here: it saves the typed name in the settings and then carries on
    // with the join that was waiting for it.
    send(key_event(SDL_SCANCODE_RETURN, SDLK_RETURN));
    EXPECT_EQ(settings.name, "BEA");
    EXPECT_EQ(online.phase, 2);
    EXPECT_EQ(titles(), (strings{"Pause", "Online"})) << "the name page and the view both gone";

    // Left without a name: nothing goes out, the view stays.
    online.stop_all();
    // The name typed above was saved, so it must be cleared again or JOIN would not ask. The room
    // is of the new kind this time, so the membership, not the phase, shows whether anything went
    // out.
    settings.name.clear();
    open(room2(false));
    press("JOIN");
    send(key_event(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    EXPECT_FALSE(online.room2->member);
    EXPECT_EQ(titles(), (strings{"Pause", "Online", "Room"}));
}

TEST_F(RoomView, ARowWithoutAnyCodeOpensTheCodePage) {
    // An open room gives JOIN as the action, and with both codes cleared there is nothing to send.
    // The player is asked to type a code instead, on a page above the view.
    Online::RoomRow r = hosted(false);
    r.code.clear();
    r.watch.clear();
    open(r);
    EXPECT_TRUE(has(screen(), "code \xe2\x80\x94<")) << screen();
    press("JOIN");
    EXPECT_EQ(titles(), (strings{"Pause", "Online", "Room", tr::get(tr::P_ENTER_CODE)}));
    EXPECT_EQ(online.phase, 0);
    // Without a name, the name page comes first.
    settings.name.clear();
    open(r);
    press("JOIN");
    send(menus_test::text_event("BEA"));
    send(key_event(SDL_SCANCODE_RETURN, SDLK_RETURN));
    // Still four pages: the code page stands where the name page was, not on top of it, so one
    // step back leads to the view.
    EXPECT_EQ(titles(), (strings{"Pause", "Online", "Room", tr::get(tr::P_ENTER_CODE)}));
}

// The hook's return value tells whether it took the event. Taking it pops the view, from three
// pages to two. A repeated Escape is left alone, so a key held down doesn't go back through the
// view.
TEST_F(RoomView, TheHookGoesBack) {
    struct Case {
        const char* why;
        SDL_Event e;
        bool back;
    };
    const Case cases[] = {
        {"Escape", key_event(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), true},
        {"Backspace", key_event(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), true},
        {"the pad's East", pad_event(SDL_GAMEPAD_BUTTON_EAST), true},
        {"a repeated Escape", key_event(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, SDL_KMOD_NONE, true), false},
        {"the pad's South", pad_event(SDL_GAMEPAD_BUTTON_SOUTH), false},
        {"Enter", key_event(SDL_SCANCODE_RETURN, SDLK_RETURN), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        online.watch_feature = 0;
        open(quick());  // BACK only: nothing starts whatever the menu does with the event
        // The hook is called directly and not through the menu, so the result is the view's own
        // answer and not what the menu would do with an event the view leaves alone.
        EXPECT_EQ(menu->stack.back().on_event(c.e), c.back);
        EXPECT_EQ(menu->stack.size(), c.back ? 2u : 3u);
    }
    // BACK pops the view too, the browser under it as it was.
    open(hosted(false));
    press("Back");
    EXPECT_EQ(titles(), (strings{"Pause", "Online"}));
}

TEST_F(RoomView, BackToTheOnlinePagePopsWhatIsAboveIt) {
    menu->open(menu_test::plain_page("Pause", 3));
    menu->push(online_menu::page(online, settings, *menu, [] {}));
    menu->push(menu_test::plain_page("Room", 2));
    menu->push(menu_test::plain_page("Name", 2));
    // The membership is set only after the online page was pushed, so that page was built without
    // it. Finding the leave button as the single row afterwards proves that the page was built
    // anew and not just uncovered.
    online.room2->member = std::make_unique<Online::Room2>();
    online_menu::back_to_online_page(online, settings, *menu, [] {});
    EXPECT_EQ(titles(), (strings{"Pause", "Online"}));
    EXPECT_EQ(labels(), strings{tr::get(tr::BUTTON_LEAVE_ROOM)}) << "rebuilt for the state now";

    // A lone page of another title stays: the menu is never closed by it.
    menu->close();
    // With no online page in the stack there is nothing to go back to. The call must stop at the
    // last page, since popping it would leave the menu empty.
    menu->open(menu_test::plain_page("Pause", 3));
    online_menu::back_to_online_page(online, settings, *menu, [] {});
    EXPECT_TRUE(menu->shown);
    EXPECT_EQ(menu->stack.size(), 1u);
}

}  // namespace
