// The online page's choice from the client's state, each page's rows and
// start row, the row actions, the event hooks and the rebuild in place.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/board/boot_program.h"
#include "menus_support.h"
#include "online_fixture.h"
#include "online/menus/browser.h"
#include "online/menus/online_page.h"
#include "online/menus/screen_texts.h"
#include "online/online.h"
#include "online/room2.h"
#include "tr/lookup.h"

namespace {

using menus_test::key_event;
using menus_test::pad_event;

/// The room browser's rows with no room listed.
const std::vector<std::string> browser_rows = {"Your name", "QUICK MATCH", "Create room", "Enter code",
                                               "More",      "All",         "Open",        "Playing"};

// These tests set the online client's state by hand, let online_menu::page choose the page for it,
// and check the rows, the start row and the markup, then press rows or feed events and look at
// what the client and the next page become. The page is chosen when it is built, so a test changes
// the state first and calls reopen() after. A room membership wins over the other states, the
// status line of a failed start beats a last match, and the room browser is what remains when
// nothing else is left to show. The menu, the client and the settings come from the shared fixture
// and last for one test.
struct OnlinePage : menus_test::OnlineMenuTest {
    void SetUp() override {
        OnlineMenuTest::SetUp();
        online_menu::browser_state().reset();  // the browser's memory outlives pages, and tests
        menu->open(menu_test::plain_page("Pause", 3));
        menu->push(page());
    }
    menu_page page() { return online_menu::page(online, settings, *menu, counted()); }
    /// The page for the state now, put on top as the opener would.
    const menu_page& reopen() {
        // With -1 the selection falls on the new page's own start row, which the checks of
        // menu->selected rely on. The reference returned is good only until the page is replaced
        // again.
        menu->replace(page(), -1);
        return menu->stack.back();
    }
    // Calls the page's hook directly and not through the menu, so false means that the page leaves
    // the event to the menu's own handling.
    bool hook(const SDL_Event& e) { return menu->stack.back().on_event(e); }
};

TEST_F(OnlinePage, TheChoiceAndEachPagesRows) {
    struct Case {
        const char* why;
        std::function<void(Online&)> state;
        std::vector<std::string> rows;
        int start;
        const char* title;  // the screen's title
    };
    const auto failed = [](Online& o) { o.status = tr::line(tr::NO_LOBBY); };
    const auto last = [](Online& o, bool quick) {
        o.last_match.valid = 1;
        o.last_match.random = quick;
    };
    // A watched match is told from a played one by room_flag; its code may be empty, and then
    // there is no WATCH AGAIN row.
    const auto watched = [](Online& o, const char* code) {
        o.last_match.valid = 1;
        o.last_match.room_flag = 1;
        o.last_match.room_text = code;
    };
    // The first number of set_phase goes with 1 for hosting, 2 for joining, 3 for connected and 4
    // for watching. The flags then pick among pages of the same phase: phase 1, 3 with via_lobby
    // shows the room code and a Copy code row, but with random_match set as well it shows OPPONENT
    // FOUND and STOP alone.
    const Case cases[] = {
        {"idle: the room browser", [](Online&) {}, browser_rows, 1, "ONLINE"},
        {"connected, nothing left over: the room browser", [](Online& o) { o.set_phase(3, 6); },
         browser_rows, 1, "ONLINE"},
        {"watching", [](Online& o) { o.set_phase(4, 0); }, {"STOP"}, 0, "WATCHING"},
        {"a quick match searching", [](Online& o) { o.set_phase(2, 5), o.random_match = 1, o.via_lobby = 1; },
         {"STOP"}, 0, "FINDING AN OPPONENT"},
        {"quick beats the lobby", [](Online& o) { o.set_phase(1, 3), o.random_match = 1, o.via_lobby = 1; },
         {"STOP"}, 0, "OPPONENT FOUND"},
        {"hosting by code", [](Online& o) { o.set_phase(1, 3), o.via_lobby = 1; }, {"Copy code", "STOP"}, 0,
         "YOUR ROOM CODE"},
        {"joining by code: no Copy code", [](Online& o) { o.set_phase(2, 4), o.via_lobby = 1, o.code = "KXQ4M7"; },
         {"STOP"}, 0, "JOINING KXQ-4M7"},
        {"hosting by address", [](Online& o) { o.set_phase(1, 0); }, {"STOP"}, 0, "WAITING FOR A PLAYER"},
        {"joining by address", [](Online& o) { o.set_phase(2, 0); }, {"STOP"}, 0, "JOINING"},
        {"couldn't connect", failed, {"Try again", "Back"}, 0, "COULDN'T CONNECT"},
        {"the status line beats a last match", [&](Online& o) { failed(o), last(o, true); }, {"Try again", "Back"}, 0,
         "COULDN'T CONNECT"},
        {"a watched match with its code", [&](Online& o) { watched(o, "ABCDEF"); }, {"WATCH AGAIN", "Back"}, 1,
         "MATCH OVER"},
        {"a watched match without a code", [&](Online& o) { watched(o, ""); }, {"Back"}, 0, "MATCH OVER"},
        {"a last quick match", [&](Online& o) { last(o, true); }, {"Play again", "New opponent", "Back"}, 0,
         "MATCH OVER"},
        {"a last match", [&](Online& o) { last(o, false); }, {"Play again", "Back"}, 0, "MATCH OVER"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // One client serves all the cases, so what the case before it set is taken back first.
        // online.code is not among the fields reset here: a case that needs it empty has to clear
        // it itself.
        online.set_phase(0, 0);
        online.random_match = online.via_lobby = 0;
        online.status.clear();
        online.last_match = Online::LastMatch{};
        c.state(online);
        const menu_page& p = reopen();
        EXPECT_EQ(p.title, "Online");
        EXPECT_EQ(labels(), c.rows);
        // The start row is not always the first: the browser starts on QUICK MATCH, and the page
        // of a watched match with a code starts on Back, both row 1.
        EXPECT_EQ(menu->selected, c.start);
        EXPECT_EQ(p.note, "");
        EXPECT_FALSE(p.text_input || p.inline_notices || p.rebuild_on_height);
        // Only the browser's screen follows the selection (its hints and remembered row).
        EXPECT_EQ(p.rebuild_on_select, c.rows == browser_rows);
        for (const menu_item& r : p.rows) EXPECT_EQ(r.key, "") << r.label;
        ASSERT_TRUE(p.screen);
        // Every page has a hook: the activity pages' close the menu on Escape, the browser's moves through its list.
        EXPECT_TRUE(static_cast<bool>(p.on_event));
        const std::string s = screen();
        // Each page's title is "Online", so the heading is looked for in the markup. The '>' in
        // front makes it the beginning of an element's text; more may follow it.
        EXPECT_NE(s.find(std::string(">") + c.title), std::string::npos) << s;
        EXPECT_EQ(menus_test::xml_problem(s), "");
        // Every row has its button on the screen, and no other.
        for (std::size_t i = 0; i < p.rows.size(); ++i)
            EXPECT_NE(s.find("id=\"r" + std::to_string(i) + "\""), std::string::npos) << i;
        // Row ids count from 0, so with the browser's eight rows r0 to r7 must be there and r8
        // must not.
        EXPECT_EQ(s.find("id=\"r" + std::to_string(p.rows.size()) + "\""), std::string::npos);
    }
    EXPECT_EQ(changes, 0) << "choosing a page changes no setting";
}

TEST_F(OnlinePage, StopStopsAndShowsTheNextPage) {
    online.set_phase(2, 4);
    online.via_lobby = 1;
    reopen();
    // Taken just before the press, so that only the stop made by the STOP row is counted.
    const u32 stops = online.stop_count;
    press(0);
    EXPECT_EQ(online.stop_count, stops + 1);
    EXPECT_EQ(online.phase, 0);
    // The stop leaves neither a status line nor a last match behind, so the choice falls through
    // to the browser.
    EXPECT_EQ(labels(), browser_rows);
}

TEST_F(OnlinePage, CopyCodePutsThePrintedCodeOnTheClipboardFor4Seconds) {
    online.set_phase(1, 3);
    online.via_lobby = 1;
    reopen();
    // No code yet: nothing.
    SDL_SetClipboardText("before");
    // Row 0 is Copy code. The clipboard was given a known text first, so that a press which
    // wrongly wrote an empty code would be seen.
    press(0);
    char* clip = SDL_GetClipboardText();
    EXPECT_STREQ(clip, "before");
    // SDL hands out a copy of the clipboard text that the caller has to free.
    SDL_free(clip);
    EXPECT_FALSE(online_menu::copied_shown(online, now));
    EXPECT_EQ(screen().find("Copied"), std::string::npos);

    online.code = "KXQ4M7";
    // Set later than the end of the mark, so the press has to bring the redraw forward from now +
    // 10000 to now + 4000.
    menu->rebuild_at = now + 10000;
    press(0);
    clip = SDL_GetClipboardText();
    EXPECT_STREQ(clip, "KXQ-4M7");
    SDL_free(clip);
    // copied_until lives outside the page and the client, so it outlasts both; the room pages'
    // fixture sets it to 0 for that reason.
    EXPECT_EQ(online_menu::copied_until, now + 4000);
    EXPECT_EQ(menu->rebuild_at, now + 4000) << "the page is drawn again when the mark runs out";
    // The end is exclusive: the mark still shows at 3999 ms and is gone at 4000.
    EXPECT_TRUE(online_menu::copied_shown(online, now + 3999));
    EXPECT_FALSE(online_menu::copied_shown(online, now + 4000));
    EXPECT_EQ(labels(), (std::vector<std::string>{"Copy code", "STOP"})) << "no rebuild";
    // A stop ends the mark at once.
    online.stop_count++;
    // Only 1 ms of the 4000 has passed, so it is the changed stop_count that ends the mark and not
    // the time.
    EXPECT_FALSE(online_menu::copied_shown(online, now + 1));
}

TEST_F(OnlinePage, AFailedStartShowsWhyAndThePageStays) {
    online.status = tr::line(tr::NO_LOBBY);
    online.kind = 0;  // nothing to try again
    reopen();
    press(0);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Try again", "Back"}));
    const std::string first = tr::get(tr::NOTHING_TO_TRY);
    EXPECT_NE(screen().find("<div class=\"problem\">" + menu->escape(first) + "</div>"), std::string::npos);
    // A second failure replaces the text.
    online.kind = 4;
    settings.address.clear();
    press(0);
    const std::string s = screen();
    EXPECT_EQ(s.find(menu->escape(first)), std::string::npos);
    EXPECT_NE(s.find("<div class=\"problem\">" + menu->escape(tr::get(tr::ADDR_TYPE_FIRST)) + "</div>"),
              std::string::npos);
    // A new page starts without one.
    online.status = tr::line(tr::NO_LOBBY);
    // The refusal's text belongs to the page and not to the client's status, so a new page for the
    // same status comes up without it.
    reopen();
    EXPECT_EQ(screen().find("class=\"problem\""), std::string::npos);
}

TEST_F(OnlinePage, TheMatchOverPagesFailuresAndBack) {
    online.last_match.valid = 1;
    online.last_match.random = 1;
    online.last_match.via_lobby = 1;
    online.last_match.opponent = "BOB";
    online.last_match.code = "KXQ4M7";
    reopen();
    // Both starts refused (no lobby in the tests): the page and the match it shows stay.
    for (int row : {0, 1}) {
        SCOPED_TRACE(labels()[row]);
        press(row);
        const std::string s = screen();
        EXPECT_NE(s.find("<div class=\"problem\">" + menu->escape(tr::get(tr::NO_LOBBY)) + "</div>"),
                  std::string::npos);
        EXPECT_EQ(labels(), (std::vector<std::string>{"Play again", "New opponent", "Back"})) << "the page stays";
        EXPECT_TRUE(online.last_match.valid);
        EXPECT_NE(s.find("BOB"), std::string::npos) << s;
    }
    press(2);  // Back
    // Back is what drops the last match; with it gone nothing is left over and the browser is
    // chosen.
    EXPECT_FALSE(online.last_match.valid);
    EXPECT_EQ(labels(), browser_rows);

    online.last_match.valid = 1;
    online.last_match.room_flag = 1;
    online.last_match.room_text = "ABCDEF";
    reopen();
    press(0);  // WATCH AGAIN: refused here
    EXPECT_EQ(labels(), (std::vector<std::string>{"WATCH AGAIN", "Back"}));
    press(1);
    EXPECT_FALSE(online.last_match.valid);
}

TEST_F(OnlinePage, BackFromCouldntConnectShowsTheMatchAfterIt) {
    online.status = tr::line(tr::NO_LOBBY);
    online.last_match.valid = 1;
    reopen();
    press(1);
    // An id of -1 is the empty status line. Back clears just the failure, so the last match it was
    // hiding comes up next, without New opponent because random was not set.
    EXPECT_EQ(online.status.id, -1);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Play again", "Back"}));
    EXPECT_EQ(menu->selected, 0);
}

TEST_F(OnlinePage, TheHooks) {
    // consumed is the hook's return value, closes means the whole menu goes away, and clears means
    // the failure is dropped and the next page shown.
    struct Case {
        const char* why;
        bool failed;  // the couldn't-connect page
        SDL_Event event;
        bool consumed;
        bool closes;
        bool clears;
    };
    // The first presses that must be taken carry a scancode and no key code, so the hook has to go
    // by the scancode. The same key as a repeat is not taken, so a key held down acts through the
    // hook just once.
    const Case cases[] = {
        {"Escape closes the activity page", false, key_event(SDL_SCANCODE_ESCAPE), true, true, false},
        {"the pad's East closes it", false, pad_event(SDL_GAMEPAD_BUTTON_EAST), true, true, false},
        {"a repeated Escape is not taken", false, key_event(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, SDL_KMOD_NONE, true), false, false, false},
        {"Backspace is left to the menu", false, key_event(SDL_SCANCODE_BACKSPACE), false, false, false},
        {"the pad's South is left to the menu", false, pad_event(SDL_GAMEPAD_BUTTON_SOUTH), false, false, false},
        {"Escape clears the failure", true, key_event(SDL_SCANCODE_ESCAPE), true, false, true},
        {"Backspace clears it", true, key_event(SDL_SCANCODE_BACKSPACE), true, false, true},
        {"the pad's East clears it", true, pad_event(SDL_GAMEPAD_BUTTON_EAST), true, false, true},
        {"a repeated Backspace is not taken", true, key_event(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, SDL_KMOD_NONE, true), false, false, false},
        {"Enter is left to the menu", true, key_event(SDL_SCANCODE_RETURN), false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A case that closes the menu leaves it closed for the next one, which needs a page on the
        // stack for reopen() to replace.
        if (!menu->shown) {
            menu->open(menu_test::plain_page("Pause", 3));
            menu->push(page());
        }
        online.set_phase(c.failed ? 0 : 2, 4);
        online.via_lobby = 1;
        // tr::line() without an argument is the empty line with id -1; it takes away the failure
        // left by an earlier case.
        online.status = c.failed ? tr::line(tr::NO_LOBBY) : tr::line();
        reopen();
        EXPECT_EQ(hook(c.event), c.consumed);
        EXPECT_EQ(!menu->shown, c.closes);
        if (c.closes) EXPECT_EQ(online.phase, 2) << "closing the menu leaves the activity running";
        // In the activity cases the status is empty from the start, so an id of -1 counts as
        // cleared only when the case began with a failure.
        EXPECT_EQ(online.status.id == -1 && c.failed, c.clears);
        if (c.clears) EXPECT_EQ(labels(), browser_rows);
    }
}

TEST_F(OnlinePage, ARoomMembershipBeatsEveryPhase) {
    // A new membership has no code and no room name yet. The phase, status and last match set
    // below would each bring up a page of their own, so the LEAVE ROOM row shows that the
    // membership goes first.
    online.room2->member = std::make_unique<Online::Room2>();
    online.set_phase(4, 0);
    online.status = tr::line(tr::NO_LOBBY);
    online.last_match.valid = 1;
    reopen();
    EXPECT_EQ(menu->stack.back().title, "Online") << "the title the pages above it look for";
    EXPECT_EQ(labels(), std::vector<std::string>{"LEAVE ROOM"});
    EXPECT_EQ(menu->selected, 0);
    // Before the lobby's answer: no code yet.
    EXPECT_NE(screen().find(">OPEN<"), std::string::npos) << screen();
    EXPECT_NE(screen().find(menu->escape(tr::get(tr::ROOM2_ENTERING))), std::string::npos);
    // The room's name is player text: escaped.
    online.room2->member->code = "KXQ4M7";
    online.code = "KXQ4M7";  // the client's room code follows the membership's
    online.room2->member->room_name = "<ANN & CO>";
    // The page is not reopened after the code and the name were set: its screen reads the
    // membership each time it is drawn, so the new values show without a rebuild.
    const std::string s = screen();
    EXPECT_NE(s.find(">&lt;ANN &amp; CO&gt;<"), std::string::npos) << s;
    EXPECT_NE(s.find("Room code KXQ-4M7"), std::string::npos) << s;
    EXPECT_EQ(menus_test::xml_problem(s), "");
    // Leaving drops the membership and the next page is chosen.
    online.set_phase(0, 0);
    // With the phase set to idle above, the page after leaving is decided by what is left over:
    // the status line and the last match are both still set, and the status line wins.
    press(0);
    EXPECT_FALSE(online.room2->member);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Try again", "Back"}));
}

TEST_F(OnlinePage, ARebuildSelectsTheNewPagesStartRow) {
    online.last_match.valid = 1;
    online.last_match.random = 1;
    reopen();
    // Row 2 exists on the three-row match page but not on the two-row page that follows, so
    // keeping the old index would point past the last row.
    menu->select(2);
    online.set_phase(1, 3);
    online.via_lobby = 1;
    online.last_match = Online::LastMatch{};
    // Unlike reopen(), this goes through the rebuild under test, which picks the page and replaces
    // the top one itself.
    online_menu::rebuild(online, settings, *menu, [] {});
    EXPECT_EQ(labels(), (std::vector<std::string>{"Copy code", "STOP"}));
    EXPECT_EQ(menu->selected, 0);
}

}  // namespace
