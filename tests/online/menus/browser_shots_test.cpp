// The room browser with 0, 7 and 100 rooms, without a lobby, and the create
// room page, laid out in every language at two window sizes, keys and pad: no
// word of the UI library's log and the layout checks clean. English, Korean,
// German, Japanese and Simplified Chinese pictures are kept for a person to
// look at.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "menus_support.h"
#include "online/menus/browser.h"
#include "online/menus/create_room_page.h"
#include "online/menus/online_page.h"
#include "online_fixture.h"
#include "tr/language.h"
#include "tr/lookup.h"

namespace {

using Row = Online::RoomRow;

/// A lobby of n rooms of every kind, with texts as long as the lobby sends them.
std::vector<Row> lobby(int n) {
    static const char* const countries[] = {"KR", "DE", "JP", "BR", "", "US", "FR"};
    std::vector<Row> out;
    for (int i = 0; i < n; ++i) {
        Row r;
        const std::string k = std::to_string(i);
        r.names[0] = i % 3 == 0 ? "WWWWWWWWWW" : "MIRA" + k;
        r.countries[0] = countries[i % 7];
        r.code = "K" + k;
        r.since = i;
        r.region = i % 2 ? "EU" : "AS";
        if (i % 7 == 1) r.name = "WWWWWWWWWWWWWWWW";
        if (i % 7 == 4) r.name = "THE DOJO";
        if (i % 2) {
            r.playing = 1;
            r.names[1] = i % 4 == 1 ? "WWWWWWWWWW" : "JO" + k;
            r.countries[1] = countries[(i + 3) % 7];
            r.tally[0] = 99;
            r.tally[1] = i % 10;
            r.watchers = i % 5 ? i * 37 : 0;
            r.watch = "W" + k;
        }
        if (i % 7 == 3) {
            r.random = 1;
            r.code.clear();
        }
        if (i % 7 == 5) r.room2 = 1;
        out.push_back(r);
    }
    return out;
}

struct BrowserShots : menus_test::OnlineMenuTest {
    BrowserShots() : OnlineMenuTest(menu_test::font_set::all) {}
    void SetUp() override {
        OnlineMenuTest::SetUp();
        settings.name = "WWWWWWWWWW";
        // Usable, and never asked: the client has no game identity.
        settings.lobby = "http://127.0.0.1:9";
        online.own_country = "KR";
        online.watch_feature = 1;
        online.players_count->store(1234);
    }
};

TEST_F(BrowserShots, EveryLanguageAtTwoSizes) {
    struct Shot {
        const char* name;
        int rooms;
        std::function<void()> then;  // after the page is shown
    };
    const std::vector<Shot> shots = {
        {"browser_0", 0, [] {}},
        {"browser_no_lobby", 0, [&] {
             // What a player without a lobby meets, with Quick match pressed: no count, no watching.
             settings.lobby = "none";
             online.players_count->store(-1);
             online.watch_feature = 0;
             menu->replace(online_menu::page(online, settings, *menu, [] {}), -1);
             menu->stack.back().rows[1].activate();
         }},
        {"browser_7", 7, [&] {
             menu->select(9);  // a room in play with a long name
         }},
        {"browser_100", 100, [&] {
             online_menu::select_room(*menu, 100, 57);
             online_menu::browser_state().new_rooms = 2;
         }},
        {"create", 7, [&] {
             menu->push(online_menu::create_room_page(online, settings, *menu, [] {}));
             menu->select(3);
         }},
    };
    std::vector<std::string> found;
    every_language({{1280, 720}, {800, 600}}, [&](const std::string& code, int w, int h) {
        for (const Shot& shot : shots)
            for (const bool pad : {false, true}) {
                online_menu::browser_state().reset();
                online.rooms = lobby(shot.rooms);
                online.list_state = 1;
                ++online.list_revision;
                const auto open = [&] {
                    menu->push(online_menu::page(online, settings, *menu, [] {}));
                    shot.then();
                    // The problem line where the page has room for it: a quick match refused.
                    if (shot.rooms == 7 && std::string(shot.name) == "browser_7" && pad) {
                        settings.lobby = "none";
                        menu->stack.back().rows[1].activate();
                    }
                    menu->refresh();
                };
                lay_out(open, where_of(code, w, h, shot.name) + (pad ? " pad" : " keys"), pad, found);
                if (code == "en" || code == "ko" || code == "de" || code == "ja" || code == "zh-Hans")
                    sdl->keep("online_" + std::string(shot.name) + "_" + code + "_" + std::to_string(w) + "x" +
                              std::to_string(h) + (pad ? "_pad" : ""));
                menu->close();
                settings.lobby = "http://127.0.0.1:9";
                online.players_count->store(1234);
                online.watch_feature = 1;
            }
    });
    EXPECT_TRUE(found.empty()) << menu_test::joined(found);
}

}  // namespace
