// The room browser: its rows, filters and order, the selection it opens on,
// the count of new rooms, the hook's moves through the chips and the rooms,
// and its screen (header, count, rooms, scroll bar, empty list, notes, hints).

#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/ElementDocument.h>
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "host/menu/game_menu_private.h"
#include "menus_support.h"
#include "online_fixture.h"
#include "online/menus/browser.h"
#include "online/menus/online_page.h"
#include "online/online.h"
#include "tr/lookup.h"

namespace {

using menus_test::key_event;
using menus_test::pad_event;
using Row = Online::RoomRow;

// The eight rows that come before the rooms: the name chip (0), the four buttons (1 to 4) and the
// filter chips (5 to 7). Room n therefore sits on row 8 + n, which is where numbers such as 28 for
// room 20 come from further down.
const std::vector<std::string> fixed_rows = {"Your name", "QUICK MATCH", "Create room", "Enter code",
                                             "More",      "All",         "Open",        "Playing"};

/// An open room named by its host, with a code of its own.
Row open_room(const std::string& host, int since = 0) {
    // The code is derived from the host, so two rooms of the same host share a key unless a test
    // changes one of them.
    Row r;
    r.names[0] = host;
    r.code = "C" + host;
    r.since = since;
    return r;
}

// An open room turned into one in play: it gains a guest and a watch code. The watch code is part
// of the room's key, the guest is not.
Row playing_room(const std::string& host, const std::string& guest, int watchers = 0, int since = 0) {
    Row r = open_room(host, since);
    r.playing = 1;
    r.names[1] = guest;
    r.watchers = watchers;
    r.watch = "W" + host;
    return r;
}

/// n open rooms, each younger than the one before: the lobby's order is kept.
std::vector<Row> rooms(int n) {
    // since rises with the index and open rooms are listed by rising since, so room i of the
    // vector is also room i on the page.
    std::vector<Row> out;
    for (int i = 0; i < n; ++i) out.push_back(open_room("H" + std::to_string(i), i));
    return out;
}

// Drives the browser without the menu's own event loop: a test fills the lobby with list(), builds
// the page with show(), then reads labels() or screen() or sends an event through hook(). The
// order matters, since list() alone changes nothing on the page.
struct Browser : menus_test::OnlineMenuTest {
    void SetUp() override {
        OnlineMenuTest::SetUp();
        // The browser's state is shared by the whole program and outlives a page, so a window or a
        // remembered room from another test would decide the selection here.
        online_menu::browser_state().reset();
        // State 1 is a list that has arrived. With -1 or 0 the page would say it is still looking,
        // with 2 or 3 that rooms can't be had.
        online.list_state = 1;
        // A lobby the starts would take; nothing is ever sent to it, the client having no game identity yet.
        settings.lobby = "http://127.0.0.1:9";
        // The pause page is the bottom of the stack, so the browser on top makes it two. show()
        // and the checks for a stack of 2 both rely on that.
        menu->open(menu_test::plain_page("Pause", 3));
    }
    void TearDown() override {
        // Cleared on the way out too, so that tests outside this fixture don't meet a remembered
        // room.
        online_menu::browser_state().reset();
        OnlineMenuTest::TearDown();
    }
    /// A new lobby list, as an answer that changed it would leave it.
    void list(std::vector<Row> rows, int state = 1) {
        online.rooms = std::move(rows);
        online.list_state = state;
        // The revision is what tells the browser that there is something to count or redraw. Even
        // the same rooms sent again are a new list once it has moved.
        ++online.list_revision;
    }
    /// The online page built now, on top of the pause menu (the first time pushed, then in place).
    const menu_page& show() {
        // The page is built before the stack is touched, because building it reads the shared
        // state and picks the row to open on. The -1 below leaves that choice to the page instead
        // of forcing a row.
        menu_page p = online_menu::page(online, settings, *menu, counted());
        if (menu->stack.size() < 2) menu->push(std::move(p));
        else menu->replace(std::move(p), -1);
        return menu->stack.back();
    }
    std::vector<std::string> room_labels() const {
        const std::vector<std::string> all = labels();
        // Needs a page that holds at least the fixed rows, or the start would lie past the end.
        // With no rooms the result is empty.
        return std::vector<std::string>(all.begin() + online_menu::row_first_room, all.end());
    }
    /// The screen for the selection now, as a redraw makes it.
    std::string screen(bool pad = false) {
        // Drawing is not a pure read: it moves the window so that the selected room is inside and
        // remembers that room in sel_key. That is why some tests call screen() and drop the result
        // before they look at the state.
        const std::string s = menu->stack.back().screen(menu->selected, pad);
        // Every screen a test draws through here is also checked as well-formed markup, so bad
        // escaping fails even where no test looks for it.
        EXPECT_EQ(menus_test::xml_problem(s), "");
        return s;
    }
    // Goes straight to the page's hook. True means the hook used the event up, false that it is
    // left for the menu, which never sees it here.
    bool hook(const SDL_Event& e) { return menu->stack.back().on_event(e); }
    static SDL_Event wheel(float y) {
        // Zeroed first, so that the direction and the other wheel fields hold plain defaults and y
        // alone decides.
        SDL_Event e{};
        e.type = SDL_EVENT_MOUSE_WHEEL;
        e.wheel.y = y;
        return e;
    }
};

TEST_F(Browser, TheRowsFiltersAndOrder) {
    Row older = open_room("OLD");
    // A room marked older is dropped under each of the three filters: five rooms go in, four at
    // most come out.
    older.older = 1;
    // Given out of order on purpose. Open rooms go by rising since (O2 with 3 before O1 with 5),
    // rooms in play by falling watchers (P2 with 9 before P1 with 2, though P1 has the lower
    // since).
    list({playing_room("P1", "X", 2, 1), open_room("O1", 5), older, open_room("O2", 3), playing_room("P2", "Y", 9, 8)});
    struct Case {
        int filter;
        std::vector<std::string> rooms;
    };
    // Filter 0 shows all rooms with the open ones first, 1 the open ones, 2 those in play.
    const Case cases[] = {
        {0, {"O2'S ROOM", "O1'S ROOM", "P2'S ROOM", "P1'S ROOM"}},
        {1, {"O2'S ROOM", "O1'S ROOM"}},
        {2, {"P2'S ROOM", "P1'S ROOM"}},
    };
    for (const Case& c : cases) {
        settings.rooms_show = c.filter;
        const menu_page& p = show();
        std::vector<std::string> want = fixed_rows;
        want.insert(want.end(), c.rooms.begin(), c.rooms.end());
        EXPECT_EQ(labels(), want) << c.filter;
        EXPECT_EQ(p.title, "Online");
        EXPECT_TRUE(p.on_event && p.screen);
        // The rows carry only a label and an action. Values, keys and help would be drawn by the
        // menu's ordinary page, while this page draws itself.
        for (const menu_item& r : p.rows) EXPECT_TRUE(r.help.empty() && r.key.empty() && !r.value && !r.change);
    }
    // Sorting and filtering must work on a copy, because the lobby's list is shared and the next
    // filter starts from it again.
    EXPECT_EQ(online.rooms.size(), 5u) << "the lobby's own list is left as it came";
    EXPECT_EQ(online.rooms[0].names[0], "P1");
    // Building a page under another filter is not a change of settings; only activating a chip
    // reports one.
    EXPECT_EQ(changes, 0);
}

TEST_F(Browser, TheRoomsTitle) {
    // Has a host, a name and the random mark at once, to show the order of precedence: random
    // beats the name, and the name beats the host.
    Row quick = playing_room("ANN", "BOB");
    quick.random = 1;
    quick.name = "IGNORED";
    Row named = open_room("ANN");
    named.name = "THE DOJO";
    EXPECT_EQ(online_menu::room_title(quick), "QUICK MATCH");
    EXPECT_EQ(online_menu::room_title(named), "THE DOJO");
    EXPECT_EQ(online_menu::room_title(open_room("ANN")), "ANN'S ROOM");
    // Code, watch code and host, joined by bars. BOB is missing from it, so a change of guest
    // alone leaves the room the same one to the browser.
    EXPECT_EQ(online_menu::room_key(playing_room("ANN", "BOB")), "CANN|WANN|ANN");

    // The cell's cut counts bytes and never splits a character.
    struct Case {
        std::string title, drawn;
    };
    // Up to 16 bytes a title stays whole. A longer one keeps at most 15 bytes and gets an
    // ellipsis: 17 bytes become 15 plus the mark, while 14 letters before a three-byte character
    // keep just the 14.
    const Case cases[] = {
        {"ABCDEFGHIJ'S ROOM", "ABCDEFGHIJ'S RO\xE2\x80\xA6"},  // 17 bytes
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},              // 16 bytes: whole
        {"", ""},
        // A three-byte character across the cut at 15: the cut goes before it.
        {"ABCDEFGHIJKLMN\xEB\xB0\xA9\xEB\xB0\xA9", "ABCDEFGHIJKLMN\xE2\x80\xA6"},
        // A two-byte character ending at 15: kept.
        {"ABCDEFGHIJKLM\xC3\xA9XYZ", "ABCDEFGHIJKLM\xC3\xA9\xE2\x80\xA6"},
        {"\xEB\xB0\xA9\xEB\xB0\xA9\xEB\xB0\xA9\xEB\xB0\xA9\xEB\xB0\xA9\xEB\xB0\xA9", "\xEB\xB0\xA9\xEB\xB0\xA9\xEB\xB0\xA9\xEB\xB0\xA9\xEB\xB0\xA9\xE2\x80\xA6"},
    };
    for (const Case& c : cases) EXPECT_EQ(online_menu::cut_title(c.title), c.drawn) << c.title;

    // A translated "'S ROOM" of characters longer than a byte (the pseudo
    // language's): the cell holds whole characters only.
    tr::set_language(tr::pseudo_language);
    const std::string title = online_menu::room_title(open_room("ABCDEFGHIJ"));
    const std::string drawn = online_menu::cut_title(title);
    // Put back before the first ASSERT, which would leave the test at once and let the pseudo
    // language leak into the tests after it.
    tr::set_language(0);
    ASSERT_GT(title.size(), 16u);
    // The ellipsis takes three bytes in UTF-8, so dropping three leaves exactly what was kept of
    // the title.
    const std::string kept = drawn.substr(0, drawn.size() - 3);
    EXPECT_EQ(drawn.substr(kept.size()), "\xE2\x80\xA6");
    EXPECT_LE(kept.size(), 15u);
    EXPECT_EQ(title.compare(0, kept.size(), kept), 0);
    // A UTF-8 continuation byte has the form 10xxxxxx. If the first dropped byte were one, the cut
    // would have gone through a character.
    const unsigned char next = static_cast<unsigned char>(title[kept.size()]);
    EXPECT_NE(next & 0xC0, 0x80) << "the cut falls between two characters";
    // A three-byte character that doesn't fit within 15 bytes starts at byte 13 at the earliest,
    // since one starting at 12 ends exactly at 15. So no fewer than 13 bytes can remain.
    EXPECT_GE(kept.size(), 13u) << "no more is dropped than the character across the cut";
}

TEST_F(Browser, TheSelectionItOpensOn) {
    auto& st = online_menu::browser_state();
    // A fresh program opens on QUICK MATCH.
    list(rooms(25));
    show();
    EXPECT_EQ(menu->selected, 1);

    // The remembered room at index 20, drawn 4th in its window.
    st.sel_key = online_menu::room_key(rooms(25)[20]);
    // Room 20 at offset 3 asks for a window from 17, but with 25 rooms and ten to a window the
    // last possible top is 15. The window is held there and the room still gets row 8 + 20 = 28.
    st.sel_offset = 3;
    show();
    EXPECT_EQ(st.top, 15);
    EXPECT_EQ(menu->selected, 28);

    // The room left the list: the last top-area row, at most the last chip.
    for (const auto& [last, want] : {std::pair{12, 7}, std::pair{6, 6}, std::pair{0, 0}}) {
        // Set anew in each round because show() forgets a key it can't find. The row is then the
        // smaller of last_row and 7: 12 gives 7, while 6 and 0 stay.
        st.sel_key = "gone|gone|gone";
        st.last_row = last;
        show();
        EXPECT_TRUE(st.sel_key.empty());
        EXPECT_EQ(menu->selected, want) << last;
    }

    // The same key twice: the last one.
    std::vector<Row> twice = rooms(4);
    twice.push_back(twice[1]);
    // since is not part of the key, so the copy still matches the original, yet 99 sorts it to the
    // end as room 4.
    twice.back().since = 99;
    list(twice);
    st.sel_key = online_menu::room_key(twice[1]);
    st.sel_offset = 0;
    show();
    EXPECT_EQ(menu->selected, 8 + 4);

    // No rooms: nothing is remembered.
    list({});
    // With an empty list the key is dropped as well and last_row decides alone; 5 is a chip and is
    // taken as it is.
    st.sel_key = "x|y|z";
    st.last_row = 5;
    show();
    EXPECT_TRUE(st.sel_key.empty());
    EXPECT_EQ(menu->selected, 5);
    EXPECT_EQ(st.top, 0);
}

TEST_F(Browser, NewRoomsAreCountedAndShownOnlyWhenScrolled) {
    auto& st = online_menu::browser_state();
    // The filter hides the room in play, which lets the test tell the rooms the lobby holds from
    // those the page has shown.
    settings.rooms_show = 1;  // open rooms
    std::vector<Row> lobby = rooms(15);
    lobby.push_back(playing_room("HIDDEN", "X"));
    list(lobby);
    show();
    EXPECT_EQ(st.new_rooms, 0) << "the first list counts nothing, whatever its size";
    // Fifteen and not sixteen: seen takes in the rooms that pass the filter, so HIDDEN stays
    // unknown for now.
    EXPECT_EQ(st.seen.size(), 15u);

    // Scrolled to the end, a new revision with two unseen rooms.
    online_menu::select_room(*menu, 15, 14);
    screen();
    // Fifteen rooms less a window of ten. Away from the head of the list, new rooms are counted
    // instead of simply being in view.
    EXPECT_EQ(st.top, 5);
    // With since 100 and 101 they sort behind the other fifteen, so the rows already there keep
    // their numbers.
    lobby.push_back(open_room("NEW1", 100));
    lobby.push_back(open_room("NEW2", 101));
    list(lobby);
    show();
    EXPECT_EQ(st.new_rooms, 2);
    EXPECT_TRUE(has(screen(), "<span class=\"bnewc\">2 new above</span>")) << screen();

    // A filter change shows the hidden room: not counted until the next revision.
    menu->select(online_menu::row_all);
    // Activating the chip changes the setting, goes back to the top and rebuilds the page, all
    // without a new list revision.
    menu->activate();
    EXPECT_EQ(settings.rooms_show, 0);
    EXPECT_EQ(st.top, 0);
    EXPECT_EQ(st.new_rooms, 0) << "the head of the list was drawn";
    // lobby[15] is HIDDEN. It is on the page now, but seen is brought up to date only with a new
    // revision.
    EXPECT_EQ(st.seen.count(online_menu::room_key(lobby[15])), 0u);
    // Eighteen rooms now: fifteen open, two new and the hidden one. The selection goes to the
    // last, because at the head of the list the count would be cleared again.
    online_menu::select_room(*menu, 18, 17);
    screen();
    // The same rooms under a new revision. HIDDEN is the one key not in seen, so the count is 1
    // although the lobby sent nothing new.
    list(lobby);
    show();
    EXPECT_EQ(st.new_rooms, 1);
    EXPECT_EQ(st.seen.size(), 18u) << "seen grows only by what the list held";
    EXPECT_TRUE(has(screen(), "<span class=\"bnewc\">1 new above</span>"));
    // Back at the head of the list the badge goes, and so does the count.
    online_menu::select_room(*menu, 18, 0);
    EXPECT_FALSE(has(screen(), "bnewc"));
    EXPECT_EQ(st.new_rooms, 0);
}

TEST_F(Browser, TheHookMovesThroughTheChipsAndTheRooms) {
    // One event on a prepared page: the window and the row before it, then whether the hook used
    // it and where both ended up.
    struct Case {
        const char* why;
        int rooms;
        int filter;
        int top;       // the window before
        int selected;  // the row before
        SDL_Event e;
        bool consumed;
        int after;      // the row after
        int top_after;  // -1: unchecked
    };
    const auto key = [](SDL_Scancode c) { return key_event(c); };
    // Rows are 8 plus the room. Page Down from row 8 goes from room 0 to 10, so row 18, and the
    // window shifts just enough, to top 1. The right shoulder from row 28 would reach room 30 and
    // stops at 24, row 32, top 15. From a chip, moves down count from the window's top: with top 6
    // a wheel notch gives room 9, row 17.
    const Case cases[] = {
        {"Up on the first room: the chip in force", 25, 1, 0, 8, key(SDL_SCANCODE_UP), true, 6, 0},
        {"Up on a room", 25, 0, 0, 13, key(SDL_SCANCODE_UP), true, 12, 0},
        {"d-pad up on the window's first room scrolls", 25, 0, 5, 13, pad_event(SDL_GAMEPAD_BUTTON_DPAD_UP), true, 12, 4},
        {"Up on a chip: QUICK MATCH", 25, 0, 0, 7, key(SDL_SCANCODE_UP), true, 1, -1},
        {"Up on a button: left to the menu", 25, 0, 0, 3, key(SDL_SCANCODE_UP), false, 3, -1},
        {"Down on a room", 25, 0, 0, 8, key(SDL_SCANCODE_DOWN), true, 9, 0},
        {"Down past the window scrolls", 25, 0, 0, 17, key(SDL_SCANCODE_DOWN), true, 18, 1},
        {"Down on the last room stays", 25, 0, 15, 32, key(SDL_SCANCODE_DOWN), true, 32, 15},
        {"Down on a chip: the window's first room", 25, 0, 4, 6, key(SDL_SCANCODE_DOWN), true, 12, 4},
        {"Down on a chip without rooms", 0, 0, 0, 6, key(SDL_SCANCODE_DOWN), false, 6, -1},
        {"Down on a button", 25, 0, 0, 2, pad_event(SDL_GAMEPAD_BUTTON_DPAD_DOWN), false, 2, -1},
        {"Left on CREATE ROOM", 3, 0, 0, 2, key(SDL_SCANCODE_LEFT), true, 1, -1},
        {"Left on QUICK MATCH stays", 3, 0, 0, 1, key(SDL_SCANCODE_LEFT), true, 1, -1},
        {"Right on MORE stays", 3, 0, 0, 4, key(SDL_SCANCODE_RIGHT), true, 4, -1},
        {"Right from the buttons does not reach the chips", 3, 0, 0, 4, pad_event(SDL_GAMEPAD_BUTTON_DPAD_RIGHT), true, 4, -1},
        {"Left on All stays", 3, 0, 0, 5, key(SDL_SCANCODE_LEFT), true, 5, -1},
        {"Right on Open", 3, 0, 0, 6, pad_event(SDL_GAMEPAD_BUTTON_DPAD_RIGHT), true, 7, -1},
        {"Right on Playing stays", 3, 0, 0, 7, key(SDL_SCANCODE_RIGHT), true, 7, -1},
        {"Left on the name chip", 3, 0, 0, 0, key(SDL_SCANCODE_LEFT), false, 0, -1},
        {"Right on a room", 3, 0, 0, 9, key(SDL_SCANCODE_RIGHT), false, 9, -1},
        {"Page Down on CREATE ROOM with 4 rooms: the last", 4, 0, 0, 2, key(SDL_SCANCODE_PAGEDOWN), true, 11, 0},
        {"Page Down on CREATE ROOM without rooms", 0, 0, 0, 2, key(SDL_SCANCODE_PAGEDOWN), false, 2, -1},
        {"Page Down by ten", 25, 0, 0, 8, key(SDL_SCANCODE_PAGEDOWN), true, 18, 1},
        {"Right shoulder by ten, to the end", 25, 0, 10, 28, pad_event(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER), true, 32, 15},
        {"Page Up by ten", 25, 0, 10, 23, key(SDL_SCANCODE_PAGEUP), true, 13, 5},
        {"Left shoulder on a chip: the first room", 25, 0, 7, 5, pad_event(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER), true, 8, 0},
        {"Page Up without rooms", 0, 0, 0, 5, key(SDL_SCANCODE_PAGEUP), false, 5, -1},
        {"a wheel notch of 0 goes down by 3", 25, 0, 0, 8, wheel(0), true, 11, 0},
        {"a wheel notch up", 25, 0, 0, 15, wheel(1), true, 12, 0},
        {"a wheel notch down on a chip: from the window", 25, 0, 6, 5, wheel(-1), true, 17, 6},
        {"the wheel without rooms", 0, 0, 0, 5, wheel(-1), false, 5, -1},
        {"Enter is the menu's", 25, 0, 0, 9, key(SDL_SCANCODE_RETURN), false, 9, -1},
        {"so is Escape", 25, 0, 0, 9, key(SDL_SCANCODE_ESCAPE), false, 9, -1},
        {"and the pad's East", 25, 0, 0, 2, pad_event(SDL_GAMEPAD_BUTTON_EAST), false, 2, -1},
        {"F5 refreshes in place", 25, 0, 0, 9, key(SDL_SCANCODE_F5), true, 9, -1},
        {"pad West refreshes in place", 25, 0, 0, 3, pad_event(SDL_GAMEPAD_BUTTON_WEST), true, 3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case starts from a clean state, since top and the remembered room would carry over.
        // The page itself stays on the stack and is replaced.
        online_menu::browser_state().reset();
        settings.rooms_show = c.filter;
        list(rooms(c.rooms));
        show();
        // Set after show(), which chooses a window of its own and would overwrite it.
        online_menu::browser_state().top = c.top;
        menu->select(c.selected);
        EXPECT_EQ(hook(c.e), c.consumed);
        EXPECT_EQ(menu->selected, c.after);
        if (c.top_after >= 0) {
            EXPECT_EQ(online_menu::browser_state().top, c.top_after);
        }
        // No case may open or close a page, not even the refreshing keys or those left to the
        // menu.
        EXPECT_EQ(menu->stack.size(), 2u);
    }
}

TEST_F(Browser, TabAndPadNorthOpenTheRoomOrTheNamePage) {
    for (const SDL_Event& e : {key_event(SDL_SCANCODE_TAB), pad_event(SDL_GAMEPAD_BUTTON_NORTH)}) {
        list(rooms(3));
        show();
        // Row 6 is a filter chip. Off the rooms the key opens the name page; on row 9, the second
        // room, it opens the page for H1.
        menu->select(6);
        EXPECT_TRUE(hook(e));
        // An ASSERT, since the lines after it read the top page and go back from it; without a
        // third page they would act on the browser itself.
        ASSERT_EQ(menu->stack.size(), 3u);
        EXPECT_EQ(menu->stack.back().title, "Your name");
        menu->back();
        menu->select(9);
        EXPECT_TRUE(hook(e));
        ASSERT_EQ(menu->stack.size(), 3u);
        EXPECT_EQ(menu->stack.back().title, tr::get(tr::P_ROOM));
        EXPECT_NE(menu->stack.back().screen(menu->selected, false).find("H1'S ROOM"), std::string::npos);
        menu->back();
    }
}

TEST_F(Browser, ARoomRowJoinsAndSaysWhyItCannot) {
    settings.name = "ANN";
    list(rooms(3));
    show();
    menu->select(9);
    menu->activate();
    // Nothing can go out here: the reason is drawn and the browser stays.
    ASSERT_EQ(menu->stack.size(), 2u);
    // Eight fixed rows and three rooms: the reason is drawn on the screen and doesn't become a
    // row, so the rows keep their numbers.
    EXPECT_EQ(labels().size(), 11u);
    EXPECT_TRUE(has(screen(), "<div class=\"bproblem\">")) << screen();
}

TEST_F(Browser, TheCountAndTheScrollBar) {
    struct Case {
        int rooms;
        int select_room;  // -1: a button
        std::string count;
        std::string bar;  // empty: no bar
    };
    // The bar appears from eleven rooms on. Its track is 404 high from 224, and the thumb takes
    // the window's share: 404 * 10 / 23 is 175, rounded down. At the end of the list its top is
    // 224 + (404 - 175) = 453. With 200 rooms the share would be 20, so the least height of 24
    // holds and the top ends at 604.
    const Case cases[] = {
        {0, -1, "<div class=\"bcount\"></div>", ""},
        {1, 0, "<div class=\"bcount\">1 room</div>", ""},
        {7, 6, "<div class=\"bcount\">7 rooms</div>", ""},
        {10, 9, "<div class=\"bcount\">10 rooms</div>", ""},
        {23, 22, "<div class=\"bcount\">14\xE2\x80\x93" "23 of 23</div>", "top: 453dp; height: 175dp;"},
        {11, -1, "1\xE2\x80\x93" "10 of 11", "top: 224dp; height: 367dp;"},
        {11, 10, "2\xE2\x80\x93" "11 of 11", "top: 261dp; height: 367dp;"},
        {200, -1, "1\xE2\x80\x93" "10 of 200", "top: 224dp; height: 24dp;"},
        {200, 199, "191\xE2\x80\x93" "200 of 200", "top: 604dp; height: 24dp;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rooms);
        online_menu::browser_state().reset();
        list(rooms(c.rooms));
        show();
        // Without a room the selection goes to CREATE ROOM, which leaves the window at the head of
        // the list.
        menu->select(c.select_room < 0 ? 2 : 8 + c.select_room);
        const std::string s = screen();
        EXPECT_TRUE(has(s, c.count)) << s;
        if (c.bar.empty()) {
            // bsb is also the start of the thumb's class bsbt, so this one search rules out both
            // the track and the thumb.
            EXPECT_FALSE(has(s, "bsb"));
        } else {
            EXPECT_TRUE(has(s, "<div class=\"bsb\" style=\"top: 224dp; height: 404dp;\"></div>"));
            EXPECT_TRUE(has(s, "<div class=\"bsbt\" style=\"" + c.bar + "\"></div>")) << s;
        }
        // The window: at most ten rooms, the selected one among them.
        EXPECT_EQ(count(s, "brow"), std::min(c.rooms, 10));
        if (c.select_room >= 0) {
            EXPECT_TRUE(has(s, "selected\" id=\"r" + std::to_string(8 + c.select_room) + "\""));
        }
    }
}

TEST_F(Browser, TheEmptyListSaysWhy) {
    struct Case {
        int state;
        int filter;
        std::vector<Row> lobby;
        const char* title;
        const char* second;  // null: none
        bool bad;
    };
    Row older = open_room("OLD");
    older.older = 1;
    // States other than 1 speak for themselves. In state 1 the text depends on whether the lobby
    // sent anything: with rooms that the Open or Playing filter leaves out, it points to All; with
    // an empty lobby it says there are none, whatever the filter.
    const Case cases[] = {
        {-1, 0, {}, "Looking for rooms...", nullptr, false},
        {0, 0, {}, "Looking for rooms...", nullptr, false},
        {2, 0, {}, "Can't reach the online service right now.",
         "Trying again by itself. Play by address (More) still works.", true},
        {3, 0, {}, "Rooms aren't available right now.", "Quick match and Enter code still work.", false},
        {1, 1, {playing_room("A", "B")}, "No open rooms right now.", "All shows every room.", false},
        {1, 2, {open_room("A")}, "Nobody's playing in a listed room right now.", "All shows every room.", false},
        {1, 2, {older}, "Nobody's playing in a listed room right now.", "All shows every room.", false},
        {1, 1, {}, "No rooms right now.", "Create one, or Quick match to play someone near you.", false},
        {1, 0, {older}, "No rooms right now.", "Create one, or Quick match to play someone near you.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        settings.rooms_show = c.filter;
        list(c.lobby, c.state);
        show();
        const std::string s = screen();
        // The bad class marks a failure; a service without rooms or an empty list is drawn in the
        // ordinary style.
        const std::string suffix = c.bad ? " bad" : "";
        EXPECT_TRUE(has(s, "<div class=\"bicon" + suffix + "\"><div style=\"top: 9dp;\"></div>"));
        // The titles contain apostrophes, so the expected text goes through the same escape as the
        // screen.
        EXPECT_TRUE(has(s, "<div class=\"bempty" + suffix + "\">" + menu->escape(c.title) + "</div>")) << s;
        if (c.second) EXPECT_TRUE(has(s, "<div class=\"bempty2\">" + menu->escape(c.second) + "</div>"));
        else EXPECT_FALSE(has(s, "bempty2"));
        EXPECT_FALSE(has(s, "bsb"));
        EXPECT_FALSE(has(s, "brow"));
    }
}

TEST_F(Browser, WithoutAUsableLobbyTheHomeSaysWhatToDoAndNoPageAsksFirst) {
    // title stands in the empty list from the start; problem is what a button that needs the lobby
    // answers with.
    struct Case {
        const char* lobby;
        const char* title;
        const char* problem;
        bool bad;
    };
    // An empty setting and none mean the same: no lobby. A plain http address elsewhere counts as
    // set but wrong, unlike the fixture's http address on this machine, and so is drawn as bad.
    const Case cases[] = {
        {"none", "No lobby is set: rooms, Quick match and codes need one.",
         "Online play isn't set up in this build (no lobby).", false},
        {"", "No lobby is set: rooms, Quick match and codes need one.",
         "Online play isn't set up in this build (no lobby).", false},
        {"http://lobby.example", "The lobby's address (settings.ini's online_lobby) must start with https://.",
         "The lobby's address (settings.ini's online_lobby) must start with https://.", true},
    };
    const std::string how = "A lobby is named as online_lobby in settings.ini (an https:// address). Play by address "
                            "(More) needs none.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lobby);
        settings.lobby = c.lobby;
        // Without a name Create room would normally ask for one first. Leaving it empty proves
        // that the lobby is checked before that.
        settings.name.clear();
        list({}, -1);  // never asked: without a lobby nothing is
        show();
        std::string s = screen();
        const std::string suffix = c.bad ? " bad" : "";
        EXPECT_TRUE(has(s, "<div class=\"bempty" + suffix + "\">" + menu->escape(c.title) + "</div>")) << s;
        EXPECT_TRUE(has(s, "<div class=\"bempty2\">" + menu->escape(how) + "</div>")) << s;
        EXPECT_FALSE(has(s, "Looking for rooms"));
        // Quick match, Create room and Enter code: the reason at once, no name page and no page to fill in.
        for (const int row : {1, 2, 3}) {
            SCOPED_TRACE(row);
            menu->select(row);
            menu->activate();
            EXPECT_EQ(menu->stack.size(), 2u);
            EXPECT_TRUE(has(screen(), "<div class=\"bproblem\">" + menu->escape(c.problem) + "</div>"));
            // Building the page again clears the reason, so the next row has to produce its own
            // and can't pass on the one before.
            show();
        }
        // More's Play by address needs no lobby and is offered as ever.
        menu->select(4);
        menu->activate();
        EXPECT_EQ(menu->stack.back().title, "More");
        // Back to two pages, because show() in the next case replaces whatever is on top and would
        // otherwise overwrite More.
        menu->back();
    }
}

TEST_F(Browser, TheColumnHeadsKeepElevenPixelsInSmallWindows) {
    list(rooms(3));
    show();
    for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{800, 600}, std::pair{640, 360}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        sdl->resize(w, h);
        // The new size reaches the computed styles only after a refresh and a drawn frame, so both
        // come before the font is read.
        menu->refresh();
        frame();
        Rml::Element* heads = menu->parts().screen_doc->QuerySelector(".bcols .c1");
        ASSERT_TRUE(heads);
        const float px = heads->GetComputedValues().font_size();
        // 14 is the size at 1280 by 720. At 640 by 360 plain scaling would give 7, so the floor of
        // 11 has to take over; the 0.01 allows for rounding.
        if (w == 1280) EXPECT_FLOAT_EQ(px, 14.0f) << "the design's own size";
        else EXPECT_GE(px, 11.0f - 0.01f);
    }
}

TEST_F(Browser, TheRoomsCellsAndTheHints) {
    Row quick = playing_room("ANN", "BOB", 12, 1);
    quick.random = 1;
    // Without a code the room can't be joined by one, but its watch code remains and its row still
    // offers WATCH.
    quick.code.clear();
    quick.countries[0] = "DE";
    quick.tally[0] = 3;
    quick.tally[1] = 1;
    Row room2 = playing_room("CY", "DEE", 0, 2);
    room2.room2 = 1;
    room2.name = "THE DOJO";
    // Ten letters plus 'S ROOM make 17 bytes, one more than the title cell holds.
    Row plain = open_room("ABCDEFGHIJ", 3);
    list({quick, room2, plain});
    online.watch_feature = 1;
    show();
    // The open room comes first though it was listed last, then 12 watchers before none. The
    // labels are whole titles; the cut is made only when the cell is drawn.
    EXPECT_EQ(room_labels(), (std::vector<std::string>{"ABCDEFGHIJ'S ROOM", "QUICK MATCH", "THE DOJO"}));

    menu->select(9);  // the quick match
    std::string s = screen();
    // A quick match shows a dash in place of a host, while its players still appear by name in
    // their own cell.
    EXPECT_TRUE(has(s, "<div class=\"row brow selected\" id=\"r9\"><div class=\"c1\"><span class=\"qm\">QUICK MATCH</span>"
                       "</div><div class=\"c2\"><span class=\"nohost\">\xE2\x80\x94</span></div>"))
        << s;
    // The literal is split after the dash because a hex escape takes in every hex digit that
    // follows, and the 1 would become part of it.
    EXPECT_TRUE(has(s, "<span class=\"mark\">\xE2\x97\x8F</span><span class=\"pn\"><img class=\"flag s\" "
                       "sprite=\"flag-de\"/>ANN</span><span class=\"sc\">3\xE2\x80\x93" "1</span><span class=\"pn\">BOB"
                       "</span></div><div class=\"c5\">12</div><div class=\"c7\">WATCH</div>"))
        << s;
    // The hint names what Enter would do on this very row, so it must agree with the WATCH or JOIN
    // in the row's last cell.
    EXPECT_TRUE(has(s, "<div class=\"key\">Enter</div><div>watch</div>"));
    EXPECT_TRUE(has(s, "<div class=\"key\">Tab</div><div>room</div>"));
    EXPECT_TRUE(has(s, "<div id=\"pagehelp\" class=\"bnote\">"));

    menu->select(10);  // a Rooms 2 room in play: joined, never watched from here
    // Drawn for a pad: the same hints with the pad's button names. No watchers leaves the cell
    // empty instead of showing 0.
    s = screen(true);
    EXPECT_TRUE(has(s, "<div class=\"c1\">THE DOJO</div>"));
    EXPECT_TRUE(has(s, "<div class=\"c5\"></div><div class=\"c7\">JOIN</div>"));
    EXPECT_TRUE(has(s, "<div class=\"key\">A</div><div>join</div>"));
    EXPECT_TRUE(has(s, "<div class=\"key\">Y</div><div>room</div>"));
    EXPECT_TRUE(has(s, "<div class=\"key\">LB/RB</div><div>page</div>"));

    menu->select(8);  // an open room: its host's room, cut
    s = screen();
    // The title is cut to 15 bytes and the mark, but the host's own cell has the ten letters
    // whole.
    EXPECT_TRUE(has(s, "<div class=\"c1\">ABCDEFGHIJ'S RO\xE2\x80\xA6</div><div class=\"c2\">ABCDEFGHIJ</div>"
                       "<div class=\"c3\"><span class=\"mark open\">\xE2\x97\x8B</span><span class=\"wt\">Open</span>"))
        << s;

    // Watching not offered: JOIN everywhere and no note.
    online.watch_feature = 0;
    // No show() after the switch: the screen reads the feature each time it is drawn, so a redraw
    // is enough to turn WATCH into JOIN.
    menu->select(9);
    s = screen();
    EXPECT_TRUE(has(s, "<div class=\"c7\">JOIN</div>"));
    EXPECT_FALSE(has(s, "WATCH<"));
    EXPECT_FALSE(has(s, "bnote"));
    EXPECT_TRUE(has(s, "<div>join</div>"));

    // Off the rooms: select and name.
    menu->select(3);
    s = screen();
    EXPECT_TRUE(has(s, "<div class=\"key\">Enter</div><div>select</div>"));
    EXPECT_TRUE(has(s, "<div class=\"key\">Tab</div><div>name</div>"));
    EXPECT_TRUE(has(s, "<div class=\"key\">PgUp/PgDn</div><div>page</div>"));
    EXPECT_TRUE(has(s, "<div class=\"key\">Esc</div><div>back</div>"));
}

TEST_F(Browser, TheHeaderTheNameChipAndThePlayersBadge) {
    list({});
    show();
    std::string s = screen();
    // Without a name the chip asks for one, and neither a flag nor the "Playing as" line is drawn.
    EXPECT_TRUE(has(s, "<div class=\"scr\"><div class=\"bhead\"><div class=\"btitle\">ONLINE</div><div class=\"bgame\">"
                       "Ringfall</div><div class=\"row chip bchip\" id=\"r0\"><div class=\"me\">Set your name</div></div>"))
        << s;
    EXPECT_FALSE(has(s, "flag"));
    EXPECT_TRUE(has(s, "<div class=\"bacts\"><div class=\"row ab selected\" id=\"r1\">QUICK MATCH</div><div class=\"row ab\" "
                       "id=\"r2\">CREATE ROOM</div><div class=\"row ab\" id=\"r3\">ENTER CODE</div><div class=\"abgap\">"
                       "</div><div class=\"row ab abmore\" id=\"r4\">MORE</div></div>"))
        << s;
    // The on class marks the filter in force and is separate from selected, which marks the row
    // the player stands on.
    EXPECT_TRUE(has(s, "<div class=\"bfilt\"><div class=\"row bf on\" id=\"r5\">All</div><div class=\"row bf\" id=\"r6\">"
                       "Open</div><div class=\"row bf\" id=\"r7\">Playing</div>"));
    EXPECT_FALSE(has(s, "abs"));

    // Name, country and player count are changed without building the page again; the next
    // screen() has to pick them up by itself.
    settings.name = "A<B>&C";
    online.own_country = "FR";
    online.players_count->store(1);
    s = screen();
    EXPECT_TRUE(has(s, "<div class=\"who\">Playing as</div><img class=\"flag\" sprite=\"flag-fr\"/><div class=\"me\">"
                       "A&lt;B&gt;&amp;C</div>"))
        << s;
    EXPECT_TRUE(has(s, "QUICK MATCH<span class=\"abs\"><span class=\"live\"></span>1 online</span></div>"));
    // A count below zero means that it isn't known, and the badge is left out instead of showing a
    // number.
    online.players_count->store(-1);
    EXPECT_FALSE(has(screen(), "abs"));
    // A chip can be in force and selected at once; it then carries both classes, on first.
    EXPECT_EQ(online_menu::filter_chip(6, 6, tr::FILTER_OPEN, true), "<div class=\"row bf on selected\" id=\"r6\">Open</div>");
}

TEST_F(Browser, OddRoomsAreEscapedBoundedAndDrawn) {
    // Ten thousand rooms, markup in every text, unknown countries, empty
    // seats, the same key again and again, counts out of every range.
    std::vector<Row> lobby;
    for (int i = 0; i < 10000; ++i) {
        // Odd rooms are in play under seven different hosts, even ones are open under a single
        // host. That makes eight keys for ten thousand rooms.
        Row r = i % 2 ? playing_room("<b>&" + std::to_string(i % 7), "", -5, i) : open_room("X</div>", -i);
        r.name = i % 3 ? "" : "<i>\"NAME\"</i>&amp;";
        r.countries[0] = i % 4 ? "ZZ" : "<b>";
        r.countries[1] = "\"x\"";
        r.tally[0] = -7;
        r.tally[1] = 2000000000;
        // Replaces the -5 given above, so a room's watchers are either below zero or far too many.
        r.watchers = i % 5 ? -3 : 2000000000;
        r.region = "<>";
        lobby.push_back(r);
    }
    list(lobby);
    show();
    auto& st = online_menu::browser_state();
    // seen is a set of keys, so it stays at the eight distinct ones however many rooms repeat
    // them.
    EXPECT_LE(st.seen.size(), 10u) << "only the keys the list held";
    // The first room, one in the middle and the last, so that both ends of the window's range are
    // drawn.
    for (int pick : {8, 8 + 5000, 8 + 9999}) {
        menu->select(pick);
        const std::string s = screen();
        EXPECT_EQ(count(s, "brow"), 10);
        EXPECT_FALSE(has(s, "<b>") || has(s, "<i>") || has(s, "X</div>")) << "player text escaped";
        EXPECT_FALSE(has(s, "-7") || has(s, "-3") || has(s, "2000000000")) << "counts bounded";
        EXPECT_FALSE(has(s, "sprite=")) << "no flag for an unknown country";
        // Has the real document laid out and drawn with this markup, which the string checks alone
        // would not cover.
        frame();
    }
    // Relies on the loop having ended on the last room, which leaves the window at the end of the
    // list.
    EXPECT_TRUE(has(screen(), "10000 of 10000"));
}

TEST_F(Browser, RowsActions) {
    list(rooms(3));
    // Create room with no name asks for it first; with one, the create page.
    show();
    menu->select(2);
    menu->activate();
    EXPECT_EQ(menu->stack.back().title, "Your name");
    menu->back();
    settings.name = "ANN";
    menu->select(2);
    menu->activate();
    EXPECT_EQ(menu->stack.back().title, "Create room");
    menu->back();

    // Enter code: the code page, titled as the row.
    menu->select(3);
    menu->activate();
    EXPECT_EQ(menu->stack.back().title, "Enter code");
    menu->back();

    // A filter chip: the setting, on_change, back to the top, the page anew.
    auto& st = online_menu::browser_state();
    menu->select(9);
    // The draw is what remembers the selected room. Without it sel_key would be empty already, and
    // the check after the filter change would prove nothing.
    screen();
    EXPECT_FALSE(st.sel_key.empty());
    menu->select(7);
    // Row 7 is Playing, filter 2. The three rooms are all open, so just the fixed rows remain.
    menu->activate();
    EXPECT_EQ(settings.rooms_show, 2);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(st.sel_key.empty());
    EXPECT_EQ(labels(), fixed_rows) << "no room in play";

    // A quick match refused (no lobby): why, on the page, until the page is rebuilt.
    settings.lobby = "none";
    // Row 1 is QUICK MATCH. The refusal keeps the browser on top, with the reason drawn on it.
    menu->select(1);
    menu->activate();
    std::string s = screen();
    EXPECT_TRUE(has(s, "<div class=\"bproblem\">")) << s;
    EXPECT_EQ(menu->stack.size(), 2u);
    list(rooms(3));
    show();
    EXPECT_FALSE(has(screen(), "bproblem"));
}

TEST_F(Browser, APollWithNothingChangedRebuildsNothing) {
    list(rooms(5));
    show();
    const menu_page* before = &menu->stack.back();
    // A copy, because the next line overwrites the very label it is read from.
    const std::string label = before->rows[8].label;
    // A mark in the live page: a rebuild would put the room's title back, so the mark shows
    // whether one took place.
    menu->stack.back().rows[8].label = "untouched";
    const auto build = [this] { return online_menu::page(online, settings, *menu, [] {}); };
    // show() has already taken in this revision, so the poll finds nothing new, says so with false
    // and leaves the page alone.
    EXPECT_FALSE(online_menu::menu_poll(online, settings, *menu, build));
    EXPECT_EQ(menu->stack.back().rows[8].label, "untouched");
    // The revision alone moves and the rooms stay the same. That is enough for a rebuild, as the
    // poll goes by the number and doesn't compare the lists.
    ++online.list_revision;
    EXPECT_TRUE(online_menu::menu_poll(online, settings, *menu, build));
    EXPECT_EQ(menu->stack.back().rows[8].label, label);
}

}  // namespace
