// The room code page: typing, pasting and the pad's keyboard fill six boxes
// and the sixth character enters the room; letters the codes never use are
// skipped; a short code or a refusal stands under the boxes; on success every
// page above the online page closes and the online page shows the room.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/board/boot_program.h"
#include "menus_support.h"
#include "online_fixture.h"
#include "online/lobby_texts.h"
#include "online/menus/code_page.h"
#include "online/menus/online_page.h"
#include "online/menus/text_entry.h"
#include "online/online.h"
#include "online/room2.h"
#include "tr/lookup.h"

namespace {

using menus_test::key_event;
using menus_test::pad_event;
using menus_test::text_event;

struct CodePage : menus_test::OnlineMenuTest {
    void SetUp() override {
        OnlineMenuTest::SetUp();
        quiet_lobby();  // an entry starts and waits
        settings.name = "ANN";
        menu->open(menu_test::plain_page("Pause", 3));
        menu->push(online_menu::page(online, settings, *menu, counted()));
        menu->push(menu_test::plain_page("More", 2));  // a page between the online page and the code page
        menu->push(online_menu::code_page(online, settings, *menu, counted()));
    }
    bool on_code_page() const { return menu->stack.back().title == "Enter code"; }
    std::string screen() const {
        const std::string s = menu->stack.back().screen(menu->selected, menu->pad_mode);
        EXPECT_EQ(menus_test::xml_problem(s), "") << s;
        return s;
    }
    /// The boxes' letters as the screen shows them.
    std::string boxes() const {
        std::string out;
        const std::string s = screen();
        for (std::size_t at = s.find("<div class=\"box set\">"); at != std::string::npos;
             at = s.find("<div class=\"box set\">", at + 1))
            out += s[at + 21];
        return out;
    }
    bool entered() const { return online.room2->member != nullptr; }
};

TEST_F(CodePage, TypingTheSixthCharacterEntersTheRoom) {
    ASSERT_TRUE(on_code_page());
    EXPECT_EQ(menu->selected, 0);
    EXPECT_TRUE(menu->stack.back().text_input);
    EXPECT_EQ(menu->stack.back().rows.size(), 32u) << "31 keys and DELETE, no OK";
    for (const char* c : {"k", "x", "q", "I", "L", "O", "0", "1", "-", "4", "m"}) send(text_event(c));
    EXPECT_EQ(boxes(), "KXQ4M") << "I, L, O, 0, 1 and the dash are not code characters";
    EXPECT_FALSE(entered());
    EXPECT_NE(screen().find("<div class=\"box on\"><div class=\"caret\"></div></div>"), std::string::npos);
    send(text_event("7"));
    ASSERT_TRUE(entered()) << "the sixth character sends the code, no Enter";
    EXPECT_EQ(online.room2_code, "KXQ4M7");
    EXPECT_EQ(titles(), (std::vector<std::string>{"Pause", "Online"})) << "every page above the online page closed";
    // The online page rebuilt in place: the page the choice makes for a membership.
    const menu_page room = online_menu::page(online, settings, *menu, [] {});
    EXPECT_EQ(menu->stack.back().screen(0, false), room.screen(0, false));
}

TEST_F(CodePage, OneTextWithADashSubmitsOnce) {
    send(text_event("KXQ-4M7"));
    EXPECT_TRUE(entered());
    EXPECT_EQ(online.room2_code, "KXQ4M7");
    EXPECT_EQ(online.stop_count, 1u) << "entered once";
}

TEST_F(CodePage, AShortCodeAndARefusalStandUnderTheBoxes) {
    send(text_event("KXQ"));
    send(key_event(SDL_SCANCODE_RETURN, SDLK_RETURN));
    EXPECT_TRUE(on_code_page());
    EXPECT_NE(screen().find("<div class=\"problem\">A code has 6 letters and numbers.</div>"), std::string::npos);
    send(key_event(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE));
    EXPECT_EQ(screen().find("class=\"problem\""), std::string::npos) << "Backspace clears the line";
    EXPECT_EQ(boxes(), "KX");

    // A refusal: its line, the page and the typed code stay; the next character clears it.
    online.identity.game_id.clear();
    send(text_event("Q4M7"));
    EXPECT_TRUE(on_code_page());
    EXPECT_FALSE(entered());
    EXPECT_EQ(boxes(), "KXQ4M7");
    EXPECT_NE(screen().find("<div class=\"problem\">Online play isn't ready yet.</div>"), std::string::npos)
        << screen();
    // Enter with the six characters sends it again; so does a paste into the full field.
    online.identity.game_id = "0123456789abcdef";
    SDL_SetClipboardText("ZZZ");
    send(key_event(SDL_SCANCODE_V, SDLK_V, SDL_KMOD_LCTRL));
    ASSERT_TRUE(entered());
    EXPECT_EQ(online.room2_code, "KXQ4M7") << "the paste added nothing";
}

TEST_F(CodePage, PastingFillsAndSubmits) {
    SDL_SetClipboardText(" kxq-4m7 ");
    send(pad_event(SDL_GAMEPAD_BUTTON_NORTH));
    ASSERT_TRUE(entered());
    EXPECT_EQ(online.room2_code, "KXQ4M7");
}

TEST_F(CodePage, ThePadsKeyboard) {
    menu->pad_mode = true;
    std::string s = screen();
    EXPECT_NE(s.find("<div class=\"kb code\">"), std::string::npos);
    EXPECT_EQ(s.find("class=\"row k ok"), std::string::npos) << "no OK key";
    EXPECT_NE(s.find(">Y</div><div>paste<"), std::string::npos);
    EXPECT_NE(s.find("<div style=\"margin-top: 36dp\">"), std::string::npos);
    const std::string& keys = code_letters;
    // Picking K X Q 4 M: five characters; DELETE takes one off and clears the problem.
    for (const char c : std::string("KXQ4M")) {
        menu->select(static_cast<int>(keys.find(c)));
        menu->activate();
    }
    send(pad_event(SDL_GAMEPAD_BUTTON_START));
    EXPECT_FALSE(entered());
    EXPECT_NE(screen().find("class=\"problem\""), std::string::npos) << "Start on five characters";
    menu->select(static_cast<int>(keys.size()));
    menu->activate();
    EXPECT_EQ(boxes(), "KXQ4");
    EXPECT_EQ(screen().find("class=\"problem\""), std::string::npos);
    for (const char c : std::string("M7")) {
        menu->select(static_cast<int>(keys.find(c)));
        menu->activate();
    }
    ASSERT_TRUE(entered()) << "the key that makes the sixth character sends the code";
    EXPECT_EQ(titles(), (std::vector<std::string>{"Pause", "Online"}));
}

TEST_F(CodePage, TheKeysLineAndLeaving) {
    const std::string s = screen();
    EXPECT_NE(s.find("<div class=\"line\"><div>Type it, or paste with</div><div class=\"key\">Ctrl</div><div>+</div>"
                     "<div class=\"key\">V</div></div>"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("<div style=\"margin-top: 64dp\">"), std::string::npos);
    EXPECT_NE(s.find(">Backspace</div><div>delete<"), std::string::npos);
    EXPECT_NE(s.find("<div class=\"codes\"><div class=\"box on\">"), std::string::npos) << "the boxes as 3, dash, 3";
    send(text_event("KX"));
    send(key_event(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Pause", "Online", "More"}));
    EXPECT_FALSE(entered());
}

}  // namespace
