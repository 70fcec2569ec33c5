// Every screen these pages build, laid out in the screen document: no word of
// the UI library's log, and the layout checks clean (no text past its box or
// the window, no text over text) in every language at two window sizes, in
// keyboard and pad mode. The pictures are kept for a person to look at.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/board/boot_program.h"
#include "menus_support.h"
#include "online_fixture.h"
#include "online/menus/activity_screens.h"
#include "online/menus/name_pages.h"
#include "online/menus/online_page.h"
#include "online/menus/screen_blocks.h"
#include "online/menus/screen_texts.h"
#include "online/menus/text_entry.h"
#include "online/menus/watch_screens.h"
#include "online/lobby_texts.h"
#include "online/online.h"
#include "online/room2.h"
#include "tr/language.h"
#include "tr/lookup.h"

namespace {

using menu_test::font_set;

// The fixture asks for font_set::all because its one test draws the pages in every language, not
// just those written in Latin letters.
struct Screens : menus_test::OnlineMenuTest {
    Screens() : OnlineMenuTest(font_set::all) {}

    /// A screen page of one row per button the markup draws.
    static menu_page screen_page(std::function<std::string(int, bool)> screen, int rows, int start = 0) {
        // The rows come from a plain page and the screen callback supplies the markup, so a single
        // screen can be laid out without the page that normally owns it.
        menu_page p = menu_test::plain_page("Online", rows);
        p.screen = std::move(screen);
        p.start_row = start;
        return p;
    }
};

TEST_F(Screens, EveryScreenLoadsAndFitsInEveryLanguage) {
    // These values are set once and shared by all the page builders below. The room code has its
    // full six characters, and the IPv6 address is a long one for its line.
    online.code = "KXQ4M7";
    online.peer_address = "192.0.2.4:7700";
    settings.address = "[2001:db8:85a3::7]:7700";
    settings.name = "ANN LEE";
    // Texts as long as their fields allow, and markup characters among them.
    const auto failed = [&] { online.status = tr::line(tr::LOBBY_ROOM_FULL, {{"code", tr::line::from_text("KXQ-4M7")}}); };
    struct Page {
        const char* name;
        std::function<menu_page()> make;
    };
    // Each entry is a builder, not a finished page, because a page is made anew for each language,
    // size and input mode. The builders share online and settings: the failed status set by one
    // stays until "browser" clears it, and a room name stays for the pages after it.
    const std::vector<Page> pages = {
        {"browser", [&] { online.status.clear(); return online_menu::page(online, settings, *menu, [] {}); }},
        {"name", [&] {
             menu_page p = online_menu::name_page(settings, *menu, [] {}, nullptr);
             return p;
         }},
        {"room_name", [&] {
             settings.room_name = "WWWWWWWWWWWWWWWW";
             return online_menu::room_name_page(settings, *menu, [] {});
         }},
        {"couldnt_connect", [&] {
             // The failure text must be set before the page is built; apart from it the setup is
             // that of "browser".
             failed();
             menu_page p = online_menu::page(online, settings, *menu, [] {});
             p.rows[0].activate();  // Try again: refused, its text shown
             return p;
         }},
        {"room", [&] {
             // A member with a code and a name puts the user in a room. The name is sixteen W's, a
             // wide letter at the field's full length.
             online.room2->member = std::make_unique<Online::Room2>();
             online.room2->member->code = "KXQ4M7";
             online.room2->member->room_name = "WWWWWWWWWWWWWWWW";
             return online_menu::page(online, settings, *menu, [] {});
         }},
        {"hosting", [&] { return screen_page([&](int s, bool pad) {
             return online_menu::room_code_screen(online, true, 0, 1, s, pad); }, 2); }},
        {"joining", [&] { return screen_page([&](int s, bool pad) {
             return online_menu::address_screen(online, settings, false, 0, s, pad); }, 1); }},
        {"blocks", [&] { return screen_page([&](int s, bool pad) {
             // This page exists only in the test. It puts the flag, the four step states, the big
             // code boxes, the code keyboard and the footer on one screen. Its 32 rows are the 31
             // code characters and DELETE, as this keyboard has no OK key.
             return "<div class=\"scr\"><div class=\"col\"><div class=\"title\">" + online_menu::flag_markup("de", "flag") +
                    menu->escape("MIRA <&>") + "</div><div class=\"stepsat\">" +
                    online_menu::steps_markup({{tr::get(tr::STEP_CODE), online_menu::step_done},
                                               {tr::get(tr::STEP_ROOM_FOUND), online_menu::step_now},
                                               {tr::get(tr::STEP_CONNECT), online_menu::step_bad},
                                               {tr::get(tr::STEP_FIGHT), online_menu::step_waiting}}) +
                    "</div><div style=\"margin-top: 28dp\">" +
                    online_menu::letter_boxes("KXQ4M7", 6, "big", false, true, "") + "</div>" +
                    online_menu::keyboard_markup(code_letters, 11, s, false, "code") +
                    "</div>" +
                    online_menu::footer(pad, {{"A", "Enter", tr::line(tr::HINT_SELECT)},
                                              {"B", "Esc", tr::line(tr::HINT_SOLO_WAIT)}}) + "</div>";
         }, 32); }},
    };
    // Problems are collected over all the layouts and reported together at the end, so one run
    // shows each language and page that fails.
    std::vector<std::string> found;
    every_language({{1280, 720}, {800, 600}}, [&](const std::string& code, int w, int h) {
        for (const Page& page : pages)
            for (const bool pad : {false, true}) {
                // "room" leaves its member behind, and the next round builds "browser" through the
                // same function, so the member is removed before each page. "room" then makes its
                // own again.
                online.room2->member.reset();
                // The label joins language, window size, page and input mode, so that a problem in
                // the list can be traced to one layout.
                lay_out([&] { menu->push(page.make()); }, where_of(code, w, h, page.name) + (pad ? " pad" : " keys"),
                        pad, found);
                // Four languages are enough for looking at by eye; the others are checked without
                // a picture. A kept name reads like online_browser_de_800x600_pad.
                const bool kept_language = code == "en" || code == "de" || code == "ja" || code == "zh-Hans";
                if (kept_language) sdl->keep("online_" + std::string(page.name) + "_" + code + "_" +
                                             std::to_string(w) + "x" + std::to_string(h) + (pad ? "_pad" : ""));
                // The menu is closed after each layout so that pages do not pile up on the stack
                // over the whole run.
                menu->close();
            }
    });
    EXPECT_TRUE(found.empty()) << menu_test::joined(found);
}

}  // namespace
