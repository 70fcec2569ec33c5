// The page of a room membership: its rows by this member's situation (keys
// that keep the selection across a rebuild), what each row does, the screen
// that follows the membership live (chip, seats, the line as the layout height
// fits it, the tags), the hook, and a membership that ends under the page.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "menus_support.h"
#include "online_fixture.h"
#include "online/menus/online_page.h"
#include "online/menus/room2_page.h"
#include "online/menus/screen_texts.h"
#include "online/online.h"
#include "online/room2.h"
#include "tr/lookup.h"

namespace {

using menus_test::key_event;
using menus_test::pad_event;
using menus_test::strings;

struct Room2Page : menus_test::RoomPages {
    /// This member called to the table with that much time left.
    void called(Online::Room2& m, double left_ms) {
        m.check_running = m.check_asks = true;
        m.check_answered = false;
        m.check_place = m.place;
        m.check_deadline = online.now_ms + left_ms;
    }
    void open() {
        if (menu->shown) menu->close();
        menu->open(menu_test::plain_page("Pause", 3));
        menu->push(online_menu::page(online, settings, *menu, [] {}));
    }
};

TEST_F(Room2Page, RowsAndChipByThisMembersSituation) {
    struct Case {
        const char* why;
        std::function<void()> state;
        strings keys;
        strings labels;
        std::string chip;
    };
    const Case cases[] = {
        {"entering: no code yet", [&] { member(0).code.clear(), online.code.clear(); }, {""}, {"LEAVE ROOM"}, ""},
        {"entering: no state yet", [&] { member(0, true).state_applied = false; }, {""}, {"LEAVE ROOM"}, ""},
        {"the owner at the table", [&] { member(0, true); }, {"r2.ready", "r2.copy", "r2.settings", "r2.leave"},
         {"READY: ON", "Copy code", "ROOM SETTINGS", "LEAVE ROOM"}, "<div class=\"r2chip\">AT THE TABLE</div>"},
        {"the owner in line, AWAY: no Copy code",
         [&] { member(2, true).ready_shown = false; },
         {"r2.ready", "r2.watch", "r2.leaveline", "r2.settings", "r2.leave"},
         {"READY: OFF", "WATCH", "LEAVE LINE", "ROOM SETTINGS", "LEAVE ROOM"},
         "<div class=\"r2chip away\">IN LINE: #2 \xc2\xb7 AWAY</div>"},
        {"called to the table", [&] { called(member(1), 4200); },
         {"r2.ready", "r2.notnow", "r2.watch", "r2.leaveline", "r2.leave"},
         {"READY NOW", "SKIP THIS TURN", "WATCH", "LEAVE LINE", "LEAVE ROOM"},
         "<div class=\"r2chip turn\">YOUR TURN  \xc2\xb7  GET READY \xe2\x80\x94 5</div>"},
        {"called, the time past", [&] { called(member(1), -3000); },
         {"r2.ready", "r2.notnow", "r2.watch", "r2.leaveline", "r2.leave"},
         {"READY NOW", "SKIP THIS TURN", "WATCH", "LEAVE LINE", "LEAVE ROOM"}, "GET READY \xe2\x80\x94 0</div>"},
        {"called, but answered", [&] { called(member(1), 4200), online.room2->member->check_answered = true; },
         {"r2.ready", "r2.watch", "r2.leaveline", "r2.leave"}, {"READY: ON", "WATCH", "LEAVE LINE", "LEAVE ROOM"},
         "<div class=\"r2chip ready\">IN LINE: #1 \xc2\xb7 READY</div>"},
        {"a watcher while a match is at the table", [&] { member(-1); }, {"r2.join", "r2.watch", "r2.leave"},
         {"JOIN THE LINE", "WATCH", "LEAVE ROOM"}, "<div class=\"r2chip watch\">WATCHING ONLY</div>"},
        {"a watcher already watching", [&] { member(-1), online.set_phase(4, 0); }, {"r2.join", "r2.leave"},
         {"JOIN THE LINE", "LEAVE ROOM"}, "WATCHING ONLY"},
        {"in line with one seat taken: nothing to watch", [&] { member(3).seat_present[1] = false; },
         {"r2.ready", "r2.leaveline", "r2.leave"}, {"READY: ON", "LEAVE LINE", "LEAVE ROOM"}, "IN LINE: #3"},
        {"the owner watching only", [&] { member(-1, true); },
         {"r2.join", "r2.watch", "r2.copy", "r2.settings", "r2.leave"},
         {"JOIN THE LINE", "WATCH", "Copy code", "ROOM SETTINGS", "LEAVE ROOM"}, "WATCHING ONLY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        online.set_phase(0, 0);
        c.state();
        open();
        const menu_page& p = menu->stack.back();
        EXPECT_EQ(p.title, "Online");
        EXPECT_TRUE(p.inline_notices && p.rebuild_on_height);
        EXPECT_FALSE(p.text_input || p.rebuild_on_select);
        EXPECT_EQ(keys(), c.keys);
        EXPECT_EQ(labels(), c.labels);
        // Start: READY, else JOIN THE LINE, else LEAVE ROOM.
        const int start = row_of("r2.ready") >= 0 ? row_of("r2.ready") : row_of("r2.join") >= 0 ? row_of("r2.join")
                                                                                                 : row_of("LEAVE ROOM");
        EXPECT_EQ(menu->selected, start);
        for (const menu_item& r : p.rows) EXPECT_TRUE(r.help.empty() && !r.value && !r.change && !r.clear);
        const std::string s = screen();
        EXPECT_EQ(menus_test::xml_problem(s), "") << s;
        if (!c.chip.empty()) EXPECT_TRUE(has(s, c.chip)) << s;
        EXPECT_EQ(count(s, "r2chip"), c.chip.empty() ? 0 : 1) << s;
        for (std::size_t i = 0; i < p.rows.size(); ++i) EXPECT_TRUE(has(s, "id=\"r" + std::to_string(i) + "\""));
        EXPECT_FALSE(has(s, "id=\"r" + std::to_string(p.rows.size()) + "\""));
        // The help line says what READY means wherever there is a READY button.
        EXPECT_EQ(has(s, "<div id=\"pagehelp\" class=\"r2help\">READY: you play"), row_of("r2.ready") >= 0) << s;
    }
    online.set_phase(0, 0);
}

TEST_F(Room2Page, EnteringShowsTheTitleAndLeaveRoomOnly) {
    member(0).code.clear();
    online.code.clear();
    online.room2->member->room_name.clear();
    open();
    std::string s = screen();
    EXPECT_TRUE(has(s, "<div class=\"r2title\">OPEN</div><div class=\"r2code\">&nbsp;</div>")) << s;
    EXPECT_TRUE(has(s, "<div class=\"r2status\">Entering the room...</div>")) << s;
    EXPECT_TRUE(has(s, "<div class=\"r2right\"></div></div></div>")) << "an empty right column: " << s;
    EXPECT_EQ(menus_test::xml_problem(s), "");
    // The code in, the name not yet: the code is the title.
    online.room2->member->code = online.code = "KXQ4M7";
    s = screen();
    EXPECT_TRUE(has(s, "<div class=\"r2title\">KXQ-4M7</div><div class=\"r2code\">Room code KXQ-4M7</div>")) << s;
    // A title of 13 bytes or more is the long one; player text is escaped.
    online.room2->member->room_name = "<A&B> 'S ROOM";
    s = screen();
    EXPECT_TRUE(has(s, "<div class=\"r2title long\">&lt;A&amp;B&gt; 'S ROOM</div>")) << s;
    online.room2->member->room_name = "ABCDEFGHIJKL";
    EXPECT_TRUE(has(screen(), "<div class=\"r2title\">ABCDEFGHIJKL</div>"));
}

TEST_F(Room2Page, TheRoomComingInSelectsItsStartRowNotLeaveRoom) {
    // The page is built while entering (LEAVE ROOM alone) and again when the
    // room's first state is in: the selection moves to the start row, so the
    // Enter that entered, pressed once more, does not leave.
    struct Case {
        const char* why;
        int place;
        const char* start;
    };
    const Case cases[] = {{"at the table", 0, "r2.ready"}, {"in the line", 2, "r2.ready"}, {"watching only", -1, "r2.join"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        member(c.place, true).state_applied = false;
        open();
        ASSERT_EQ(labels(), (strings{"LEAVE ROOM"}));
        EXPECT_EQ(menu->selected, 0);
        online.room2->member->state_applied = true;
        online_menu::rebuild(online, settings, *menu, [] {});
        EXPECT_EQ(menu->selected, row_of(c.start));
        menu->activate();
        EXPECT_TRUE(online.room2->member) << "still in the room";
    }
    // Chosen in the room, LEAVE ROOM stays selected across a rebuild.
    member(0);
    open();
    menu->select(row_of("r2.leave"));
    online_menu::rebuild(online, settings, *menu, [] {});
    EXPECT_EQ(menu->selected, row_of("r2.leave"));
}

TEST_F(Room2Page, TheTableCard) {
    struct Case {
        const char* why;
        bool a, b;
        int place;
        const char* holder;
        int streak;
        std::string card;
        bool someone_in_line = false;
    };
    const std::string seat_a = "<div class=\"r2seat\"><img class=\"flag r2f\" sprite=\"flag-de\"/><div class=\"r2sn\">ANN</div>";
    const std::string seat_b = "<div class=\"r2seat\"><img class=\"flag r2f\" sprite=\"flag-pl\"/><div class=\"r2sn\">BOB</div>";
    const std::string head = "<div class=\"r2card\"><div class=\"ph\">AT THE TABLE</div>";
    const Case cases[] = {
        {"both seats", true, true, 2, "a", 0, head + seat_a + "</div><div class=\"r2vs\">VS</div>" + seat_b + "</div></div>"},
        {"the holder's streak of 1", true, true, 2, "a", 1,
         head + seat_a + "<div class=\"r2st\">1 WIN</div></div><div class=\"r2vs\">VS</div>" + seat_b + "</div></div>"},
        {"the holder b's streak of 3", true, true, 2, "b", 3,
         head + seat_a + "</div><div class=\"r2vs\">VS</div>" + seat_b + "<div class=\"r2st\">3 WINS</div></div></div>"},
        {"only seat b", false, true, 2, "b", 0,
         head + seat_b + "</div><div class=\"pq r2wait\">Waiting for a challenger</div></div>"},
        {"only seat a, this member in it", true, false, 0, "a", 0,
         head + seat_a + "</div><div class=\"pq r2wait\">The first one to join plays you at once.</div></div>"},
        {"only seat a, this member in it, someone in line: they play first", true, false, 0, "a", 0,
         head + seat_a + "</div><div class=\"pq r2wait\">Waiting for a challenger</div></div>", true},
        {"no seat", false, false, 1, "a", 0,
         head + "<div class=\"r2seat\"><div class=\"r2sn\">\xe2\x80\x94</div></div><div class=\"pq r2wait\">Waiting for a "
                "challenger</div></div>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Online::Room2& m = member(c.place);
        m.seat_present[0] = c.a;
        m.seat_present[1] = c.b;
        m.holder = c.holder;
        m.streak = c.streak;
        m.line.clear();
        if (c.someone_in_line) m.line = {{"CID", "FR", false}};
        open();
        const std::string s = screen();
        EXPECT_TRUE(has(s, c.card)) << s;
        EXPECT_EQ(menus_test::xml_problem(s), "");
    }
}

TEST_F(Room2Page, TheLineItsTagsAndFlags) {
    Online::Room2& m = member(2);
    m.line = {{"CID", "FR", false}, {"<DAN>", "fr", true}, {"EVE", "QQ", true}, {"FAY", "DEU", false}, {"GUS", "", true}};
    m.watchers = 7;
    open();
    std::string s = screen();
    EXPECT_TRUE(has(s, "<div class=\"r2lh\"><div>THE LINE</div><div class=\"r2lc\">5  \xc2\xb7  3 READY</div></div>")) << s;
    // The flag only for a listed country of two letters, else an empty cell; this member's own row; the first READY one next.
    EXPECT_TRUE(has(s, "<div class=\"r2row away\"><div class=\"r2n\">1</div><img class=\"flag r2f\" sprite=\"flag-fr\"/>"
                       "<div class=\"r2nm\">CID</div><div class=\"r2t away\">AWAY</div></div>")) << s;
    EXPECT_TRUE(has(s, "<div class=\"r2row me\"><div class=\"r2n\">2</div><img class=\"flag r2f\" sprite=\"flag-fr\"/>"
                       "<div class=\"r2nm\">&lt;DAN&gt;</div><div class=\"r2t you\">YOU</div><div class=\"r2t next\">NEXT"
                       "</div><div class=\"r2t ready\">READY</div></div>")) << s;
    EXPECT_TRUE(has(s, "<div class=\"r2n\">3</div><div class=\"r2nf\"></div><div class=\"r2nm\">EVE</div>")) << s;
    EXPECT_TRUE(has(s, "<div class=\"r2n\">4</div><div class=\"r2nf\"></div>")) << s;
    EXPECT_TRUE(has(s, "<div class=\"r2n\">5</div><div class=\"r2nf\"></div>")) << s;
    EXPECT_EQ(count(s, "r2t next"), 1);
    EXPECT_TRUE(has(s, "<div class=\"r2watch\">7 watching</div>")) << s;
    EXPECT_EQ(menus_test::xml_problem(s), "");

    // During a ready check the called member is next, READY or not; with nobody READY and no call, nobody.
    m.check_running = true;
    m.check_place = 4;
    s = screen();
    EXPECT_TRUE(has(s, "<div class=\"r2nm\">FAY</div><div class=\"r2t next\">NEXT</div><div class=\"r2t away\">")) << s;
    EXPECT_EQ(count(s, "r2t next"), 1);
    m.check_place = 9;  // beyond the line: the first READY one
    EXPECT_TRUE(has(screen(), "&lt;DAN&gt;</div><div class=\"r2t you\">YOU</div><div class=\"r2t next\">"));
    m.check_running = false;
    for (Room2Entry& e : m.line) e.ready = false;
    EXPECT_EQ(count(screen(), "r2t next"), 0);

    // Nobody in line, nobody watching.
    m.line.clear();
    m.place = 0;
    m.watchers = 0;
    s = screen();
    EXPECT_TRUE(has(s, "<div class=\"r2lh\"><div>THE LINE</div></div><div class=\"r2list\"><div class=\"r2row r2empty\">"
                       "<div>Nobody in line</div></div></div>")) << s;
    EXPECT_FALSE(has(s, "r2watch"));
}

TEST_F(Room2Page, ALongLineFitsTheLayoutHeight) {
    struct Case {
        int w, h;
        int fit;
    };
    // 1920 x 1080 is the 720 design height; 1280 x 1080 is a taller one.
    const Case cases[] = {{1280, 720, 15}, {1920, 1080, 15}, {1280, 1080, 27}};
    for (const Case& c : cases) {
        for (const int place : {0, 3, 20, 9999, 10000}) {
            SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " place " + std::to_string(place));
            Online::Room2& m = member(place);
            m.line.clear();
            for (int i = 0; i < 10000; ++i)
                m.line.push_back({"P" + std::to_string(i + 1), i % 2 ? "PL" : "EN", i % 3 != 0});
            sdl->resize(c.w, c.h);
            open();
            frame();
            ASSERT_EQ(room2_line_fit(menu->layout_height()), c.fit);
            const std::string s = screen();
            EXPECT_EQ(count(s, "<div class=\"r2row"), c.fit) << "gap rows included";
            EXPECT_LT(s.size(), 20000u);
            if (place > c.fit) {
                EXPECT_TRUE(has(s, "<div class=\"r2row me") && has(s, ">P" + std::to_string(place) + "<")) << s;
            }
            // The last entry shows when it is this member's or right after it.
            EXPECT_EQ(has(s, "<div class=\"r2n\">10000</div>"), place >= 9999) << s;
            // The first gap's count.
            const int first_gap = place > c.fit ? place - 1 - (c.fit - 2 - (10000 - place > 0 ? 1 : 0))
                                                : 10000 - (c.fit - 1);
            EXPECT_TRUE(has(s, "<div class=\"r2row r2more\"><div>\xe2\x80\xa6 " + std::to_string(first_gap) + " more</div>"))
                << s;
            EXPECT_EQ(menus_test::xml_problem(s), "");
            EXPECT_EQ(menu_test::joined(reports("line")), "");
        }
    }
}

TEST_F(Room2Page, WhatEachRowDoes) {
    // READY toggles and the page is built again.
    Online::Room2& m = member(2, true);
    open();
    press("r2.ready");
    EXPECT_FALSE(online.room2->member->ready_shown);
    ASSERT_FALSE(online.room2->member->pending.empty());
    EXPECT_EQ(online.room2->member->pending.back().op, "away");
    EXPECT_EQ(labels()[0], "READY: OFF");

    // A rebuild keeps the selection on the same button when the rows before it change.
    menu->select(row_of("r2.settings"));
    online.set_phase(4, 0);  // now watching: no WATCH row
    online_menu::rebuild(online, settings, *menu, [] {});
    EXPECT_EQ(row_of("r2.watch"), -1);
    EXPECT_EQ(menu->selected, row_of("r2.settings"));
    online.set_phase(0, 0);

    // LEAVE LINE, then as a watcher JOIN THE LINE.
    open();
    press("r2.leaveline");
    EXPECT_EQ(online.room2->member->pending.back().op, "leave_line");
    m.place = -1;
    m.watcher = true;
    open();
    press("r2.join");
    EXPECT_EQ(online.room2->member->pending.back().op, "join_line");
    EXPECT_EQ(menu->stack.size(), 2u) << "back on the online page";

    // WATCH closes the menu; the membership watches the table.
    open();
    press("r2.watch");
    EXPECT_TRUE(online.room2->member->watch_table);
    EXPECT_FALSE(menu->shown);

    // COPY CODE: the printed code, the COPIED help, no rebuild.
    open();
    press("r2.copy");
    char* clip = SDL_GetClipboardText();
    EXPECT_STREQ(clip, "KXQ-4M7");
    SDL_free(clip);
    EXPECT_TRUE(has(screen(), "<div id=\"pagehelp\" class=\"r2help good\">Copied: paste it to your opponent</div>"));
    now += 4001;
    EXPECT_FALSE(has(screen(), "r2help good"));

    // ROOM SETTINGS opens the owner's page over this one.
    open();
    press("r2.settings");
    EXPECT_EQ(menu->stack.back().title, "Room settings");
    EXPECT_EQ(menu->stack.size(), 3u);

    // Called: READY NOW answers the check.
    m.ready_shown = true;
    m.place = 1;
    m.watcher = false;
    called(m, 8000);
    open();
    press("r2.ready");
    EXPECT_TRUE(online.room2->member->check_answered);
    EXPECT_EQ(online.room2->member->pending.back().op, "ready");
    EXPECT_EQ(keys()[0], "r2.ready");
    EXPECT_EQ(labels()[0], "READY: ON") << "the check answered: the plain READY button again";

    // SKIP THIS TURN: AWAY, with the toast for 6 s.
    called(m, 8000);
    open();
    press("r2.notnow");
    EXPECT_FALSE(online.room2->member->ready_shown);
    EXPECT_EQ(menu->toast_text, tr::get(tr::ROOM2_AWAY_SAID));
    EXPECT_EQ(menu->toast_left, 6.0);

    // LEAVE ROOM ends the membership and the next online page follows.
    open();
    press("r2.leave");
    EXPECT_FALSE(online.room2->member);
    EXPECT_EQ(row_of("r2.leave"), -1);
    EXPECT_EQ(menu->stack.back().title, "Online");
}

TEST_F(Room2Page, AMembershipThatEndsUnderThePage) {
    // Every row of a page built while in the room, pressed after the membership ended:
    // nothing acts on the room that is gone, and the online page shows what comes next.
    member(1, true);
    called(*online.room2->member, 5000);
    open();
    const menu_page built = menu->stack.back();
    for (std::size_t i = 0; i < built.rows.size(); ++i) {
        SCOPED_TRACE(built.rows[i].label);
        member(1, true);
        open();
        menu->replace(menu_page(built), static_cast<int>(i));
        online.room2->member.reset();
        online.code.clear();
        EXPECT_EQ(screen(), "<div class=\"scr\"></div>");
        menu->activate();
        EXPECT_FALSE(online.room2->member);
        EXPECT_TRUE(online.room2->requests.empty());
        if (menu->shown && menu->stack.back().title == "Online") EXPECT_EQ(row_of("r2.leave"), -1);
    }
}

TEST_F(Room2Page, TheHookClosesTheMenu) {
    struct Case {
        const char* why;
        SDL_Event e;
        bool closes;
    };
    const Case cases[] = {
        {"Escape", key_event(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), true},
        {"the pad's East", pad_event(SDL_GAMEPAD_BUTTON_EAST), true},
        {"a repeated Escape", key_event(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, SDL_KMOD_NONE, true), false},
        {"Backspace", key_event(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), false},
        {"the pad's South", pad_event(SDL_GAMEPAD_BUTTON_SOUTH), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        member(0);
        open();
        EXPECT_EQ(menu->stack.back().on_event(c.e), c.closes);
        EXPECT_EQ(menu->shown, !c.closes);
        EXPECT_TRUE(online.room2->member) << "the membership goes on";
    }
}

}  // namespace
