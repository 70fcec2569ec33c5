// Typed text: adding with the field's alphabet and maximum, pasting (the
// clipboard filtered, a pasted link handed to the program, an empty or a
// huge clipboard), the page hook's whole table of events, the four keyboards
// and the letter boxes.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/menu/game_menu.h"
#include "menus_support.h"
#include "menu_rig.h"
#include "online/lobby_texts.h"
#include "online/menus/text_entry.h"
#include "tr/lookup.h"

namespace {

using namespace online_menu;

using menus_test::key_event;
using menus_test::pad_event;
using menus_test::text_event;

// entry_insert() upper-cases the text, drops what the alphabet lacks and stops at the maximum. Its
// result tells whether at least one character went in, which is not the same as all of them having
// gone in.
TEST(TextEntry, AddingTakesTheAlphabetUpToTheMaximum) {
    struct Case {
        const char* why;
        const std::string& allowed;
        std::size_t max;
        const char* before;
        // A string with its own length, because entry_insert() takes a pointer and a byte count.
        std::string data;
        const char* after;
        bool added;
    };
    // Filtering goes byte by byte: both bytes of the accented letter are dropped, and "<b>&\""
    // leaves just B. Dropped characters use up no room, so "kxq-4m7" fills a code of six. A text
    // cut at the maximum still counts as added.
    const Case cases[] = {
        {"lower case is upper-cased", name_letters, 10, "", "a", "A", true},
        {"an accented letter's bytes are not in the alphabet", name_letters, 10, "", "\xC3\xA9", "", false},
        {"the 11th character is ignored, also within one text", name_letters, 10, "", "abcdefghijkl", "ABCDEFGHIJ",
         true},
        {"a full field takes nothing", name_letters, 10, "ABCDEFGHIJ", "k", "ABCDEFGHIJ", false},
        {"a code drops what codes never hold", code_letters, 6, "", "kxq-4m7", "KXQ4M7", true},
        {"I, L, O, 0 and 1 are no code characters", code_letters, 6, "", "ILO01", "", false},
        {"the apostrophe only in room names", room_name_letters, 16, "", "ann's", "ANN'S", true},
        {"no apostrophe in a player's name", name_letters, 10, "", "ann's", "ANNS", true},
        {"spaces and ? may be typed in a name", name_letters, 10, "", "a b?", "A B?", true},
        {"markup characters are not taken", room_name_letters, 16, "", "<b>&\"", "B", true},
        {"an address is typed upper case", address_keys, 64, "", "[::1]:7700", "[::1]:7700", true},
        {"nothing at all", name_letters, 10, "AB", "", "AB", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The entry starts with a problem line, so that the test can tell a cleared line from one
        // that was empty all along.
        Entry e{c.before, "refused"};
        EXPECT_EQ(entry_insert(e, c.allowed, c.max, c.data.data(), c.data.size()), c.added);
        EXPECT_EQ(e.text, c.after);
        EXPECT_EQ(e.problem, c.added ? "" : "refused") << "the problem line goes only when text was added";
    }
}

TEST(TextEntry, TheFourFieldsAndTheirCharacterSets) {
    EXPECT_EQ(name_field().max, 10u);
    EXPECT_EQ(room_name_field().max, 16u);
    EXPECT_EQ(code_field().max, 6u);
    EXPECT_EQ(address_field().max, 64u);
    // A code has a fixed length and can be submitted when it is full, so its keyboard needs no OK
    // key; the other fields vary in length.
    EXPECT_FALSE(code_field().ok_key);
    EXPECT_EQ(std::string(code_field().kind), "code");
    struct Set {
        const std::string& set;
        std::size_t size;
    };
    // The 31 code characters are 26 letters and 10 digits less I, L, O, 0 and 1. A name has 39
    // keys: letters, digits, "!", "." and "-"; typing adds the space and "?" for 41. Room names
    // have one more of each, the apostrophe.
    for (const Set& s : {Set{code_letters, 31}, Set{name_letters, 41}, Set{name_keys, 39}, Set{room_name_letters, 42},
                         Set{room_name_keys, 40}, Set{address_keys, 41}, Set{address_letters, 41}})
        EXPECT_EQ(s.set.size(), s.size) << s.set;
    // The keys are the typing alphabet but for the space and the question mark.
    for (const char c : name_letters)
        EXPECT_EQ(name_keys.find(c) == std::string::npos, c == ' ' || c == '?') << c;
    // The comparison works both ways: the space and "?" must be missing from the keys, and no
    // other typed character may be.
    for (const char c : room_name_letters)
        EXPECT_EQ(room_name_keys.find(c) == std::string::npos, c == ' ' || c == '?') << c;
}

TEST(TextEntry, TheFourKeyboards) {
    // Rows of each layout, DELETE and OK as "|DEL" and "|OK".
    const auto layout = [](const std::string& markup) {
        // Turns the markup into a short string: "/" starts a row, then come the key labels. The
        // expected layouts can then be read at a glance, and changes to ids or the selection do
        // not disturb them.
        std::string out;
        // The search goes on one character past the last find, so elements inside a row are
        // visited too. The outer "kb" element fits none of the cases and adds nothing.
        for (std::size_t at = 0; (at = markup.find("<div class=\"", at)) != std::string::npos; ++at) {
            // 18 is the length of the compared text.
            if (markup.compare(at, 18, "<div class=\"kbrow\"") == 0) {
                out += "/";
                continue;
            }
            const std::size_t close = markup.find('>', at);
            const std::size_t end = markup.find("</div>", close);
            // 12 is the length of the text before the class names, which run up to the next quote.
            // DELETE and OK also have the classes "row k", so they must be told apart before the
            // plain keys.
            const std::string classes = markup.substr(at + 12, markup.find('"', at + 12) - at - 12);
            // The label ends at the first closing tag, which holds because a key has no element
            // inside it.
            const std::string label = markup.substr(close + 1, end - close - 1);
            if (classes.find("wide") != std::string::npos) out += "|DEL";
            else if (classes.find(" ok") != std::string::npos) out += "|OK";
            else if (classes.find("row k") == 0) out += label;
        }
        return out;
    };
    tr::set_language(0);
    // Fourteen keys to a row give A to N, then O to Z with "!" and ".", then eleven more, after
    // which DELETE and OK still fit.
    EXPECT_EQ(layout(keyboard_markup(name_keys, 14, 0, true, "name")),
              "/ABCDEFGHIJKLMN/OPQRSTUVWXYZ!./0123456789-|DEL|OK");
    // The apostrophe makes the last row twelve keys long, and DELETE and OK move to a row of their
    // own.
    EXPECT_EQ(layout(keyboard_markup(room_name_keys, 14, 0, true, "name")),
              "/ABCDEFGHIJKLMN/OPQRSTUVWXYZ!./0123456789-'/|DEL|OK");
    // With eleven to a row the last one has nine keys, which leaves room for DELETE.
    EXPECT_EQ(layout(keyboard_markup(code_letters, 11, 0, false, "code")), "/ABCDEFGHJKM/NPQRSTUVWXY/Z23456789|DEL");
    EXPECT_EQ(layout(keyboard_markup(address_keys, 14, 0, true, "name")),
              "/0123456789.:AB/CDEFGHIJKLMNOP/QRSTUVWXYZ-[]/|DEL|OK");

    const std::string name = keyboard_markup(name_keys, 14, 0, true, "name");
    // rfind from position 0 can match only at the start, so this checks how the markup begins.
    EXPECT_EQ(name.rfind("<div class=\"kb name\"><div class=\"kbrow\"><div class=\"row k selected\" id=\"r0\">A</div>", 0),
              0u);
    // The ids go on from the keys: 39 keys are r0 to r38, so DELETE is r39 and OK r40. A page with
    // this keyboard needs its rows in the same order.
    EXPECT_NE(name.find("<div class=\"row k wide\" id=\"r39\">DELETE</div><div class=\"row k ok\" id=\"r40\">OK</div>"
                        "</div></div>"),
              std::string::npos);
    // The selection follows the row: DELETE selected.
    EXPECT_NE(keyboard_markup(code_letters, 11, 31, false, "code").find("class=\"row k wide selected\" id=\"r31\""),
              std::string::npos);
    EXPECT_EQ(menus_test::xml_problem(name), "");
    // A key that is a markup character is escaped (no keyboard has one; a caller's set might).
    EXPECT_NE(keyboard_markup("<&", 14, -1, false, "code").find(">&lt;</div><div class=\"row k\" id=\"r1\">&amp;<"),
              std::string::npos);
}

TEST(TextEntry, LetterBoxes) {
    std::string empty_seven;
    // Ten boxes for "AB": two filled, one with the caret and seven empty.
    for (int i = 0; i < 7; ++i) empty_seven += "<div class=\"box nm\"></div>";
    // The last argument is a class for the filled boxes only; the caret's box gets "on" instead.
    EXPECT_EQ(letter_boxes("AB", 10, "nm", true, false, "set"),
              "<div class=\"codes name\"><div class=\"box nm set\">A</div><div class=\"box nm set\">B</div>"
              "<div class=\"box nm on\"><div class=\"caret\"></div></div>" +
                  empty_seven + "</div>");
    // A full field has no caret.
    EXPECT_EQ(letter_boxes("ABCDEFGHIJ", 10, "nm", true, false, "set").find("caret"), std::string::npos);
    // The room code: the dash before the fourth box.
    EXPECT_EQ(letter_boxes("KXQ4", 6, "", true, true, "set"),
              "<div class=\"codes\"><div class=\"box set\">K</div><div class=\"box set\">X</div>"
              "<div class=\"box set\">Q</div><div class=\"dash\"></div><div class=\"box set\">4</div>"
              "<div class=\"box on\"><div class=\"caret\"></div></div><div class=\"box\"></div></div>");
    // The own code shown big: a dash of its own colour, no caret, no fill class.
    EXPECT_EQ(letter_boxes("KXQ4M7", 6, "big", false, true, ""),
              "<div class=\"codes\"><div class=\"box big\">K</div><div class=\"box big\">X</div>"
              "<div class=\"box big\">Q</div><div class=\"dash y\"></div><div class=\"box big\">4</div>"
              "<div class=\"box big\">M</div><div class=\"box big\">7</div></div>");
    // Even with no letters there is no caret, since the fourth argument turns it off for a code
    // that is shown and not typed.
    EXPECT_EQ(letter_boxes("", 6, "big", false, true, "").find("caret"), std::string::npos);
    EXPECT_EQ(menus_test::xml_problem(letter_boxes("<&", 3, "nm", true, false, "set")), "");
}

/// The hook's table: a live SDL for the clipboard.
struct EntryEvents : testing::Test {
    // Declared first, so SDL is up before the menu is made and goes down after it.
    menu_test::sdl_rig sdl;
    game_menu menu;
    Entry entry;
    // Counters for the three callbacks. They show that the right one ran, and that it ran once.
    int ok = 0, back = 0, changed = 0;

    // Without a field the event goes to the name field, so the table below works with a maximum of
    // ten characters. The result says whether the event was used up; if not, the menu handles it.
    bool send(const SDL_Event& e, const entry_field& field = name_field()) {
        return entry_event(menu, entry, field.letters, field.max, e, [this] { ++ok; }, [this] { ++back; },
                           [this] { ++changed; });
    }
};

TEST_F(EntryEvents, TheWholeTable) {
    struct Case {
        const char* why;
        SDL_Event event;
        // Says that text input was turned on by this very key press. Its character then has to be
        // taken from the key, while later keys bring theirs in a text event.
        bool text_started;
        const char* before;
        const char* after;
        bool consumed;
        int ok, back, changed;
        bool problem_cleared;
    };
    const SDL_Keymod ctrl = SDL_KMOD_LCTRL, gui = SDL_KMOD_RGUI, shift = SDL_KMOD_LSHIFT, alt = SDL_KMOD_LALT;
    // All the paste rows share this clipboard, and no row changes it.
    SDL_SetClipboardText("ZED");
    // Some outcomes are easy to get wrong. Backspace on an empty text still clears the problem
    // line and does not run the changed action. A paste into a full field runs that action though
    // nothing was added, and keeps the problem. A plain letter key is used up without typing, or
    // the letter would also act as a menu key. Key repeats work for Backspace but not for Enter.
    const Case cases[] = {
        {"typed text", text_event("ab"), false, "", "AB", true, 0, 0, 1, true},
        {"typed text that adds nothing", text_event("\xC3\xA9"), false, "A", "A", true, 0, 0, 0, false},
        {"a text event without text", text_event(nullptr), false, "A", "A", true, 0, 0, 0, false},
        {"Backspace", key_event(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), false, "AB", "A", true, 0, 0, 0, true},
        {"Backspace held", key_event(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, SDL_KMOD_NONE, true), false, "AB", "A",
         true, 0, 0, 0, true},
        {"Backspace on nothing", key_event(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), false, "", "", true, 0, 0, 0, true},
        {"an arrow held", key_event(SDL_SCANCODE_LEFT, SDLK_LEFT, SDL_KMOD_NONE, true), false, "A", "A", true, 0, 0, 0,
         false},
        {"Enter held", key_event(SDL_SCANCODE_RETURN, SDLK_RETURN, SDL_KMOD_NONE, true), false, "A", "A", true, 0, 0, 0,
         false},
        {"Enter", key_event(SDL_SCANCODE_RETURN, SDLK_RETURN), false, "A", "A", true, 1, 0, 0, false},
        {"the keypad's Enter", key_event(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER), false, "A", "A", true, 1, 0, 0, false},
        {"Escape", key_event(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), false, "A", "A", true, 0, 1, 0, false},
        {"Ctrl+V", key_event(SDL_SCANCODE_V, SDLK_V, ctrl), false, "A", "AZED", true, 0, 0, 1, true},
        {"GUI+V", key_event(SDL_SCANCODE_V, SDLK_V, gui), false, "", "ZED", true, 0, 0, 1, true},
        {"Ctrl+V into a full field still tells", key_event(SDL_SCANCODE_V, SDLK_V, ctrl), false, "ABCDEFGHIJ",
         "ABCDEFGHIJ", true, 0, 0, 1, false},
        {"the key that turned text input on", key_event(SDL_SCANCODE_A, SDLK_A), true, "", "A", true, 0, 0, 1, true},
        {"a digit that turned it on", key_event(SDL_SCANCODE_7, SDLK_7), true, "", "7", true, 0, 0, 1, true},
        {"Alt is not among the modifiers", key_event(SDL_SCANCODE_A, SDLK_A, alt), true, "", "A", true, 0, 0, 1, true},
        {"that key with Shift", key_event(SDL_SCANCODE_A, SDLK_A, shift), true, "", "", true, 0, 0, 0, false},
        {"that key with Ctrl", key_event(SDL_SCANCODE_A, SDLK_A, ctrl), true, "", "", false, 0, 0, 0, false},
        {"a letter's key: its text comes as text", key_event(SDL_SCANCODE_A, SDLK_A), false, "", "", true, 0, 0, 0,
         false},
        {"Ctrl+A is the menu's", key_event(SDL_SCANCODE_A, SDLK_A, ctrl), false, "", "", false, 0, 0, 0, false},
        {"Ctrl+C is the menu's", key_event(SDL_SCANCODE_C, SDLK_C, ctrl), false, "", "", false, 0, 0, 0, false},
        {"a printable key", key_event(SDL_SCANCODE_MINUS, SDLK_MINUS), false, "", "", true, 0, 0, 0, false},
        {"Space is printable", key_event(SDL_SCANCODE_SPACE, SDLK_SPACE), false, "", "", true, 0, 0, 0, false},
        {"Tab navigates", key_event(SDL_SCANCODE_TAB, SDLK_TAB), false, "", "", false, 0, 0, 0, false},
        {"Delete navigates", key_event(SDL_SCANCODE_DELETE, SDLK_DELETE), false, "", "", false, 0, 0, 0, false},
        {"an arrow navigates", key_event(SDL_SCANCODE_DOWN, SDLK_DOWN), false, "", "", false, 0, 0, 0, false},
        {"F1 navigates", key_event(SDL_SCANCODE_F1, SDLK_F1), false, "", "", false, 0, 0, 0, false},
        {"the pad's B", pad_event(SDL_GAMEPAD_BUTTON_EAST), false, "A", "A", true, 0, 1, 0, false},
        {"the pad's X", pad_event(SDL_GAMEPAD_BUTTON_WEST), false, "AB", "A", true, 0, 0, 0, true},
        {"the pad's Y", pad_event(SDL_GAMEPAD_BUTTON_NORTH), false, "", "ZED", true, 0, 0, 1, true},
        {"the pad's Start", pad_event(SDL_GAMEPAD_BUTTON_START), false, "A", "A", true, 1, 0, 0, false},
        {"the pad's A is the menu's", pad_event(SDL_GAMEPAD_BUTTON_SOUTH), false, "A", "A", false, 0, 0, 0, false},
        {"the d-pad is the menu's", pad_event(SDL_GAMEPAD_BUTTON_DPAD_UP), false, "A", "A", false, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Text, problem and counters are set afresh, so no row depends on the one before.
        entry = Entry{c.before, "refused"};
        ok = back = changed = 0;
        menu.text_started = c.text_started;
        EXPECT_EQ(send(c.event), c.consumed);
        EXPECT_EQ(entry.text, c.after);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(back, c.back);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(entry.problem.empty(), c.problem_cleared);
    }
    // An event of a kind the hook does not know is left to the menu.
    SDL_Event motion{};
    motion.type = SDL_EVENT_MOUSE_MOTION;
    EXPECT_FALSE(send(motion));
}

TEST_F(EntryEvents, PastingIntoAFieldAndAPastedLinkGoesToTheProgram) {
    std::vector<std::string> handed;
    // Stands in for the program and notes each link it is handed, so that a link handed over twice
    // would show.
    menu.link_pasted = [&](const std::string& link) { handed.push_back(link); };
    struct Case {
        const char* why;
        const char* clip;
        const char* before;
        const char* after;
        const char* link;  ///< what the program was handed; empty: nothing
    };
    const Case cases[] = {
        {"a printed code", "kxq-4m7", "", "KXQ4M7", ""},
        {"any text: its first code characters", "join KXQ-4M7 please", "", "JNKXQ4", ""},
        {"a join link: to the program, the field as it was", "qk1varedi://qk1/join/KXQ-4M7", "AB", "AB",
         "qk1varedi://qk1/join/KXQ-4M7"},
        {"a link with a line end", "  qk1varedi://qk1/join/KXQ4M7\r\n", "", "", "qk1varedi://qk1/join/KXQ4M7"},
        {"a watch link is watched, never joined by its code", "QK1VAREDI://QK1/WATCH/abc-def/", "", "",
         "QK1VAREDI://QK1/WATCH/abc-def/"},
        {"a link of another game: the text's characters", "qk1varedi://qk2/join/KXQ4M7", "", "QKVARE", ""},
        {"a broken link: the text's characters", "qk1varedi://qk1/join/KXQ4", "A", "AQKVAR", ""},
        {"an empty clipboard", "", "AB", "AB", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(SDL_SetClipboardText(c.clip));
        entry = Entry{c.before, ""};
        handed.clear();
        // The result is true only when the clipboard held a link. An ordinary paste returns false
        // even when it changed the text, so the result must not be read as "text was added".
        EXPECT_EQ(entry_paste(menu, entry, code_letters, 6), *c.link != 0);
        EXPECT_EQ(entry.text, c.after);
        EXPECT_EQ(handed, *c.link ? std::vector<std::string>{c.link} : std::vector<std::string>{});
    }

    // In every other field too, and through the page's keys: Ctrl+V and the pad's Y. The field's
    // changed action (a code field submits) does not run: the link is not the field's text.
    ASSERT_TRUE(SDL_SetClipboardText("qk1varedi://qk1/watch/99M-T2G"));
    // The fields are returned by reference, so their addresses stay good after the call. The link
    // rule must not depend on the field's alphabet.
    for (const entry_field* field : {&name_field(), &room_name_field(), &code_field(), &address_field()}) {
        SCOPED_TRACE(field->kind);
        for (const SDL_Event& e : {key_event(SDL_SCANCODE_V, SDLK_V, SDL_KMOD_LCTRL), pad_event(SDL_GAMEPAD_BUTTON_NORTH)}) {
            entry = Entry{};
            handed.clear();
            // Reset for each event, since an ordinary paste does run the changed action, even into
            // a full field.
            changed = 0;
            EXPECT_TRUE(send(e, *field));
            EXPECT_EQ(entry.text, "");
            EXPECT_EQ(changed, 0);
            EXPECT_EQ(handed, std::vector<std::string>{"qk1varedi://qk1/watch/99M-T2G"});
        }
    }
    // A menu nobody gave the hook does nothing with a link.
    game_menu bare;
    entry = Entry{"AB", ""};
    // The link is still recognised and reported as such, so its characters do not end up in the
    // field.
    EXPECT_TRUE(entry_paste(bare, entry, code_letters, 6));
    EXPECT_EQ(entry.text, "AB");
}

TEST_F(EntryEvents, AHugeClipboardFillsTheFieldAndNoMore) {
    // Four mebibytes of a character no code holds, with the code in the last six bytes. Looking at
    // just the first part of the clipboard would find nothing.
    std::string huge(4 << 20, '#');
    // Six characters are replaced by six, so the size stays the same and the code ends the text.
    huge.replace(huge.size() - 6, 6, "KXQ4M7");
    ASSERT_TRUE(SDL_SetClipboardText(huge.c_str()));
    entry = Entry{};
    entry_paste(menu, entry, code_letters, 6);
    EXPECT_EQ(entry.text, "KXQ4M7");
    // The opposite case: each character would be accepted, so only the field's maximum of sixteen
    // keeps the text short.
    std::string letters(4 << 20, 'a');
    ASSERT_TRUE(SDL_SetClipboardText(letters.c_str()));
    entry = Entry{};
    entry_paste(menu, entry, room_name_letters, 16);
    EXPECT_EQ(entry.text, std::string(16, 'A'));
}

}  // namespace
