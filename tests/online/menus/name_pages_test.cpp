// The name and room name pages: the name step before an action, OK's
// cleaning and refusal, what clears the problem line, Escape and the pad,
// the room name's first text and the two screens.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "menus_support.h"
#include "menu_rig.h"
#include "online/menus/name_pages.h"
#include "online/menus/text_entry.h"
#include "online/online_settings.h"
#include "tr/lookup.h"

namespace {

using namespace online_menu;

// These tests drive the name page and the room name page with the key, text and pad events a
// player would send, and call the two screen functions directly for their markup. The fixture
// opens the menu on a plain page, so a stack of one means the tested page is gone and a stack of
// two means it is up. The pages write into settings and report through two callbacks: on_change()
// counts saves in saved, then() counts runs of the follow-up action in then_ran. Both capture the
// fixture itself, so a test may zero a counter between pages.
struct NamePages : menu_test::MenuTest {
    OnlineSettings settings;
    int saved = 0, then_ran = 0;

    void SetUp() override {
        MenuTest::SetUp();
        menu->open(menu_test::plain_page("Online", 2));
    }
    std::function<void()> on_change() {
        return [this] { ++saved; };
    }
    std::function<void()> then() {
        return [this] { ++then_ran; };
    }
    /// Activates row `row` of the top page.
    void press(int row) {
        menu->select(row);
        menu->activate();
    }
    /// The top page's screen now.
    std::string screen(bool pad = false) { return menu->stack.back().screen(menu->selected, pad); }
    bool key(SDL_Scancode code, SDL_Keycode k) { return send(menus_test::key_event(code, k)); }
    bool text(const char* t) { return send(menus_test::text_event(t)); }
    bool pad(SDL_GamepadButton b) { return send(menus_test::pad_event(b)); }
    /// The row of an on-screen key of the name keyboard.
    static int name_key(char c) { return static_cast<int>(name_keys.find(c)); }
};

TEST_F(NamePages, WithANameTheActionRunsAtOnce) {
    settings.name = "ANN";
    with_name(settings, *menu, on_change(), then());
    EXPECT_EQ(then_ran, 1);
    EXPECT_EQ(menu->stack.size(), 1u);
}

TEST_F(NamePages, WithoutANameTheNamePageComesFirst) {
    with_name(settings, *menu, on_change(), then());
    ASSERT_EQ(menu->stack.size(), 2u);
    EXPECT_EQ(then_ran, 0);
    // This reference points into the menu's stack and dies when OK takes the page off, so the
    // page's fields are checked before the presses below.
    const menu_page& page = menu->stack.back();
    EXPECT_EQ(page.title, "Your name");
    EXPECT_TRUE(page.text_input);
    EXPECT_EQ(page.start_row, 0);
    // 39 character keys in rows 0 to 38, then DELETE in row 39 and OK in row 40; the bare 39 and
    // 40 in these tests rely on that order.
    ASSERT_EQ(page.rows.size(), 41u);
    EXPECT_EQ(page.rows[0].label, "A");
    EXPECT_EQ(page.rows[39].label, "DELETE");
    EXPECT_EQ(page.rows[40].label, "OK");
    // "AB" on the keyboard, then OK: stored, saved, the page gone, then the action.
    press(name_key('A'));
    press(name_key('B'));
    press(40);
    EXPECT_EQ(settings.name, "AB");
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(then_ran, 1);
    EXPECT_EQ(menu->stack.size(), 1u);
}

TEST_F(NamePages, EscapeLeavesWithoutStoringOrActing) {
    with_name(settings, *menu, on_change(), then());
    text("bo");
    EXPECT_TRUE(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    EXPECT_EQ(menu->stack.size(), 1u);
    EXPECT_EQ(settings.name, "");
    // Neither counter ever goes below 0, so a sum of 0 proves that both callbacks stayed quiet.
    EXPECT_EQ(saved + then_ran, 0);
    // The pad's B does the same.
    with_name(settings, *menu, on_change(), then());
    pad(SDL_GAMEPAD_BUTTON_EAST);
    EXPECT_EQ(menu->stack.size(), 1u);
    EXPECT_EQ(saved + then_ran, 0);
}

TEST_F(NamePages, OkCleansTheNameAndRefusesOneOfNoLetters) {
    struct Case {
        const char* typed;
        const char* stored;  // empty: refused
    };
    // Cleaning cuts the outer spaces, keeps the inner one and turns letters to upper case: " ab "
    // is stored as "AB", "ann lee" as "ANN LEE". Three spaces clean to nothing and are refused
    // just like no text at all.
    const Case cases[] = {{" ab ", "AB"}, {"ann lee", "ANN LEE"}, {"   ", ""}, {"", ""}, {"?!.-", "?!.-"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        settings.name = "OLD";
        saved = 0;
        // A null follow-up is allowed here: OK then only stores the name, calls on_change and
        // closes the page.
        menu->push(name_page(settings, *menu, on_change(), nullptr));
        // The page starts from the stored name.
        for (int i = 0; i < 3; ++i) key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
        // The three backspaces above have emptied the "OLD" the page started with, so the result
        // comes from the typed text alone.
        text(c.typed);
        key(SDL_SCANCODE_RETURN, SDLK_RETURN);
        if (*c.stored) {
            EXPECT_EQ(settings.name, c.stored);
            EXPECT_EQ(saved, 1);
            EXPECT_EQ(menu->stack.size(), 1u);
        } else {
            EXPECT_EQ(settings.name, "OLD");
            EXPECT_EQ(saved, 0);
            ASSERT_EQ(menu->stack.size(), 2u) << "the page stays";
            EXPECT_NE(screen().find("<div class=\"problem\">Your name needs a letter or a number.</div>"),
                      std::string::npos);
            // A refused page is still up; without this the next case would start on a stack of two
            // and its size checks would fail.
            menu->back();
        }
    }
}

TEST_F(NamePages, TheProblemLineGoesWithBackspaceNotWithDelete) {
    menu->push(name_page(settings, *menu, on_change(), nullptr));
    press(40);  // OK with nothing typed
    ASSERT_NE(screen().find("problem"), std::string::npos);
    // The text is empty at this step and at the Backspace after it, so the different outcome comes
    // from the key used and not from a character being removed.
    press(39);  // the on-screen DELETE
    EXPECT_NE(screen().find("problem"), std::string::npos);
    key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
    EXPECT_EQ(screen().find("problem"), std::string::npos);
    // Pressing OK on the empty text brings the problem line back, so that each way of clearing it
    // starts from a screen that shows one.
    press(40);
    pad(SDL_GAMEPAD_BUTTON_WEST);
    EXPECT_EQ(screen().find("problem"), std::string::npos);
    press(40);
    press(name_key('Z'));
    EXPECT_EQ(screen().find("problem"), std::string::npos) << "a key that adds a character clears it";
}

TEST_F(NamePages, ThePadSavesWithStartAndPastesFilteredWithY) {
    // The clipboard holds k, an e with an acute accent (two bytes in UTF-8), '<', 'n', '>', '!'
    // and '?'. The accented letter and the angle brackets are dropped and the rest goes to upper
    // case, which leaves "KN!?".
    ASSERT_TRUE(SDL_SetClipboardText("k\xC3\xA9<n>!?"));
    menu->push(name_page(settings, *menu, on_change(), then()));
    pad(SDL_GAMEPAD_BUTTON_NORTH);
    pad(SDL_GAMEPAD_BUTTON_START);
    EXPECT_EQ(settings.name, "KN!?");
    EXPECT_EQ(then_ran, 1);
}

TEST_F(NamePages, TheRoomNamePage) {
    struct Case {
        const char* name;
        const char* room_name;
        const char* first;
    };
    // A stored room name is taken as it is; otherwise the first text is the player's name with "'S
    // ROOM" added. Ten letters and those seven characters make 17, so the last M is lost.
    const Case cases[] = {
        {"ANN", "", "ANN'S ROOM"},
        {"ABCDEFGHIJ", "", "ABCDEFGHIJ'S ROO"},  // cut to 16
        {"ANN", "THE DOJO", "THE DOJO"},
        {"", "", "'S ROOM"},
    };
    for (const Case& c : cases) {
        settings.name = c.name;
        settings.room_name = c.room_name;
        menu->push(room_name_page(settings, *menu, on_change()));
        // The expected text goes through the menu's own escape because the screen escapes it too,
        // and these texts hold an apostrophe.
        EXPECT_NE(screen().find("<div class=\"roomname\">" + menu->escape(c.first) + "<span class=\"caret\"></span>"),
                  std::string::npos)
            << c.first;
        menu->back();
    }
    settings.name = "ABCDEFGHIJ";
    settings.room_name.clear();
    saved = 0;
    menu->push(room_name_page(settings, *menu, on_change()));
    const menu_page& page = menu->stack.back();
    EXPECT_EQ(page.title, "Room name");
    ASSERT_EQ(page.rows.size(), 42u);
    EXPECT_EQ(page.rows[39].label, "'");
    // Full: a typed character is ignored until one is deleted.
    text("x");
    key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
    // The page started full with the 16 characters "ABCDEFGHIJ'S ROO", so the x was dropped and
    // the backspace left 15. The apostrophe fills the 16th place and the s of the same event no
    // longer fits.
    text("'s");
    key(SDL_SCANCODE_RETURN, SDLK_RETURN);
    EXPECT_EQ(settings.room_name, "ABCDEFGHIJ'S RO'");
    EXPECT_EQ(saved, 1);
    // One that cleans to nothing is refused.
    menu->push(room_name_page(settings, *menu, on_change()));
    // The page now starts from the room name stored above, which is 16 characters long, so it
    // takes 16 backspaces to empty it.
    for (int i = 0; i < 16; ++i) key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
    text(" ");
    key(SDL_SCANCODE_RETURN, SDLK_RETURN);
    EXPECT_NE(screen().find(">A room's name needs a letter or a number.<"), std::string::npos);
}

TEST_F(NamePages, TheNameScreen) {
    Entry e{"AB", ""};
    const std::string keys = name_screen(e, 3, false);
    // rfind with position 0 can only match at the very start, so this pins the beginning of the
    // markup and not just its presence.
    EXPECT_EQ(keys.rfind("<div class=\"scr\"><div class=\"col\"><div class=\"title\">YOUR NAME</div><div class=\"sub\">"
                         "Shown under your energy bar \xC2\xB7 up to 10 letters</div><div style=\"margin-top: 64dp\">"
                         "<div class=\"codes name\"><div class=\"box nm set\">A</div>",
                         0),
              0u);
    EXPECT_NE(keys.find("<div class=\"typed\"><div>Just type it</div><div class=\"small\">Letters, numbers and "
                        "&nbsp;! &nbsp;. &nbsp;-</div></div></div><div class=\"foot\">"),
              std::string::npos);
    EXPECT_NE(keys.find("<div class=\"key\">Enter</div><div>save</div>"), std::string::npos);
    // Without a pad the on-screen keyboard is left out; the pad screen below has it and marks row
    // 3, the D, as selected.
    EXPECT_EQ(keys.find("class=\"kb"), std::string::npos);
    const std::string pad = name_screen(e, 3, true);
    EXPECT_NE(pad.find("<div style=\"margin-top: 36dp\">"), std::string::npos);
    EXPECT_NE(pad.find("<div class=\"kb name\">"), std::string::npos);
    EXPECT_NE(pad.find("<div class=\"row k selected\" id=\"r3\">D</div>"), std::string::npos);
    EXPECT_NE(pad.find("<div class=\"key\">Start</div><div>save</div>"), std::string::npos);
    e.problem = "a <b> & c";
    EXPECT_NE(name_screen(e, 0, false).find("<div class=\"problem\">a &lt;b&gt; &amp; c</div></div><div class=\"foot\">"),
              std::string::npos);
    // The problem set above and the room name passed here hold XML's special characters, so text
    // put in without escaping would show up as a markup problem.
    for (const bool p : {false, true}) {
        EXPECT_EQ(menus_test::xml_problem(name_screen(e, 0, p)), "");
        EXPECT_EQ(menus_test::xml_problem(room_name_screen(Entry{"<&\"'>", "x"}, 0, p)), "");
    }
}

}  // namespace
