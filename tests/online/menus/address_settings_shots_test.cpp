// The address page (with a refused hosting under its Host row), the join page
// in keyboard and pad mode (with its problem line), the settings page with a
// seed being typed and refused, and the More page, laid out in every language
// at two window sizes: no word of the UI library's log, the layout checks
// clean, and the settings page's help fitting on every row. The English,
// Turkish, German, Japanese and Simplified Chinese pictures are kept for a
// person to look at.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "menus_support.h"
#include "net/udp_link.h"
#include "online/menus/address_pages.h"
#include "online/menus/more_page.h"
#include "online/menus/settings_page.h"
#include "online/menus/ziraved_rows.h"
#include "online_fixture.h"
#include "tr/language.h"
#include "tr/lookup.h"

namespace {

struct AddressSettingsShots : menus_test::OnlineMenuTest {
    AddressSettingsShots() : OnlineMenuTest(menu_test::font_set::all) {}
};

TEST_F(AddressSettingsShots, EveryLanguageFitsAndEnglishAndTurkishAreKept) {
    settings.name = "ANN";
    settings.address = "192.168.1.20:7701";
    settings.ziraved = "#4";
    settings.max_ping = 150;
    settings.look_known = [](const std::string&) { return false; };
    // Hosting is refused: another program holds the port.
    qknet::UdpLink holder(*online.sockets);
    std::string error;
    ASSERT_TRUE(holder.bind(0, error)) << error;
    settings.port = holder.local_port();

    struct Page {
        const char* name;
        bool pad;
        std::function<void()> show;  // pushes the page over More and brings it to the state shown
    };
    const std::vector<Page> pages = {
        {"more", false, [] {}},
        {"address", false,
         [&] {
             press(0);
             press(0);
         }},
        {"join", false,
         [&] {
             press(0);
             press(1);
             for (int i = 0; i < 20; ++i) send(menus_test::key_event(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE));
             send(menus_test::text_event("[fe80::1"));
             send(menus_test::key_event(SDL_SCANCODE_RETURN, SDLK_RETURN));  // refused: no "]"
         }},
        {"join", true,
         [&] {
             press(0);
             press(1);
             menu->select(20);
         }},
        {"join_empty", false,
         [&] {
             settings.address.clear();
             press(0);
             press(1);
         }},
        {"settings", false,
         [&] {
             press(1);
             press(4);  // the fighter row: Enter steps it to the next secret character
         }},
        {"settings_seed", false,
         [&] {
             settings.ziraved = "BRASK";
             press(1);
             press(5);
             for (const char* k = "VOLMIRA"; *k; ++k)
                 send(menus_test::key_event(SDL_SCANCODE_UNKNOWN, static_cast<SDL_Keycode>(*k - 'A' + 'a')));
             send(menus_test::key_event(SDL_SCANCODE_RETURN, SDLK_RETURN));
         }},
    };
    std::vector<std::string> found;
    every_language({{1280, 720}, {800, 600}}, [&](const std::string& code, int w, int h) {
        for (const Page& page : pages) {
            const auto open = [&] {
                menu->push(online_menu::more_page(online, settings, *menu, counted()));
                page.show();
            };
            lay_out(open, where_of(code, w, h, page.name) + (page.pad ? " pad" : ""), page.pad, found);
            if (code == "en" || code == "tr" || code == "de" || code == "ja" || code == "zh-Hans")
                sdl->keep("online_" + std::string(page.name) + "_" + code + "_" + std::to_string(w) + "x" +
                          std::to_string(h) + (page.pad ? "_pad" : ""));
            menu->close();
            online_menu::seed_state() = {};
            settings.ziraved = "#4";
            settings.address = "192.168.1.20:7701";
        }
    });
    EXPECT_TRUE(found.empty()) << menu_test::joined(found);
}

TEST_F(AddressSettingsShots, EveryRowsHelpOnTheSettingsPageFitsInEveryLanguage) {
    // The long helps (the input delay's, the max ping's) at the sizes players use; the help of each row in turn.
    std::vector<std::string> found;
    every_language({{1280, 720}, {1366, 768}, {800, 600}}, [&](const std::string& code, int w, int h) {
        const auto open = [&] {
            menu->push(online_menu::more_page(online, settings, *menu, counted()));
            press(1);
        };
        lay_out(open, where_of(code, w, h, "settings"), false, found);
        for (int row = 0; row < static_cast<int>(top().rows.size()); ++row) {
            menu->select(row);
            for (std::string& r : reports(where_of(code, w, h, "settings row " + std::to_string(row))))
                found.push_back(std::move(r));
            if (row == 0 && h != 768 && (code == "en" || code == "de" || code == "ja" || code == "zh-Hans")) {
                frame();
                sdl->keep("online_settings_delay_" + code + "_" + std::to_string(w) + "x" + std::to_string(h));
            }
        }
        menu->close();
    });
    EXPECT_TRUE(found.empty()) << menu_test::joined(found);
}

}  // namespace
