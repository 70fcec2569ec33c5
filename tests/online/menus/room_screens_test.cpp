// The room pages laid out in the screen document in every language: a listed
// room's own page, the membership's page at its fullest (six buttons, long
// names, a long line), at the table with a line and alone, and the owner's
// settings page. No word of the UI library's log, the layout checks clean.
// The room pages are kept as pictures in English, Polish, German, Japanese
// and Simplified Chinese at 1280x720 and 800x600, and with 3 and 30 in line
// at 720 and 1080 lines, for a person to look at.

#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/ElementDocument.h>
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/menu/game_menu_private.h"
#include "menus_support.h"
#include "online_fixture.h"
#include "online/menus/online_page.h"
#include "online/menus/room2_page.h"
#include "online/menus/room_view.h"
#include "tr/language.h"
#include "tr/lookup.h"

namespace {

using menu_test::font_set;

struct RoomScreens : menus_test::RoomPages {
    RoomScreens() : RoomPages(font_set::all) {}

    /// The owner of a room in it, at that place, with a line of n.
    Online::Room2& owner(const char* room_name, int place, int n) {
        online.room2->member = std::make_unique<Online::Room2>();
        Online::Room2& m = *online.room2->member;
        m.code = online.code = "KXQ4M7";
        m.mid = "1a2b";
        m.owner_key = std::string(32, 'c');
        m.state_applied = true;
        m.room_name = room_name;
        m.place = place;
        line(m, n);
        return m;
    }
    /// The table full, this member called from place 2 of a line of n, as its owner.
    void called_member(int n) {
        Online::Room2& m = owner("WWWWWWWWWWWWWWWW", 2, n);
        m.seats[0] = {"WWWWWWWWWW", "DE", true};
        m.seats[1] = {"MMMMMMMMMM", "PL", true};
        m.seat_present[0] = m.seat_present[1] = true;
        m.holder = "a";
        m.streak = 12;
        m.watchers = 123;
        m.check_running = m.check_asks = true;
        m.check_place = 2;
        m.check_deadline = online.now_ms + 9000;
    }
    /// Seated at the table, AWAY, with a line of n.
    void seated_member(int n) {
        Online::Room2& m = owner("ANN'S ROOM", 0, n);
        m.ready_shown = false;
        m.seats[1] = {"ANN LEE", "PL", true};
        m.seat_present[1] = true;
        m.holder = "b";
        m.streak = 1;
    }
    static void line(Online::Room2& m, int n) {
        static const char* const names[] = {"ZOE", "MARTA K", "WWWWWWWWWW", "BOB", "JAN-PAWEL", "LI", "ANA", "OLA"};
        static const char* const countries[] = {"PL", "DE", "", "FR", "PL", "CN", "QQ", "BR"};
        m.line.clear();
        for (int i = 0; i < n; ++i)
            m.line.push_back({std::string(names[i % 8]) + (i >= 8 ? " " + std::to_string(i) : ""), countries[i % 8],
                              i % 3 != 1});
    }
    static Online::RoomRow listed_room(bool room2) {
        Online::RoomRow r;
        r.playing = 1;
        r.room2 = room2;
        r.code = "KXQ4M7";
        r.watch = room2 ? "" : "WTC3H9";
        r.name = room2 ? "WWWWWWWWWWWWWWWW" : "";
        r.names[0] = "WWWWWWWWWW";
        r.names[1] = "MMMMMMMMMM";
        r.countries[0] = "PL";
        r.countries[1] = "DE";
        r.tally[0] = 12;
        r.tally[1] = 10;
        r.watchers = 123;
        r.line = 45;
        r.streak = room2 ? 7 : 0;
        return r;
    }
    void push_online_page() { menu->push(online_menu::page(online, settings, *menu, counted())); }
};

TEST_F(RoomScreens, EveryRoomPageFitsInEveryLanguage) {
    struct Page {
        const char* name;
        std::function<void()> open;
    };
    const std::vector<Page> pages = {
        {"view", [&] {
             online.watch_feature = 1;
             push_online_page();
             menu->push(online_menu::room_view(online, settings, *menu, counted(), listed_room(false)));
             // A refusal in the view, as long as the lobby's texts come.
             settings.lobby = "none";
             press(tr::get(tr::BUTTON_JOIN));
             settings.lobby = "http://127.0.0.1:9";
         }},
        {"view2", [&] {
             push_online_page();
             menu->push(online_menu::room_view(online, settings, *menu, counted(), listed_room(true)));
         }},
        {"called", [&] {
             called_member(30);
             push_online_page();
         }},
        {"seated", [&] {
             seated_member(3);
             push_online_page();
         }},
        {"alone", [&] {
             seated_member(0);
             push_online_page();
         }},
        {"settings", [&] {
             seated_member(3);
             push_online_page();
             menu->push(online_menu::room2_settings_page(online, settings, *menu, counted()));
         }},
    };
    settings.name = "ANN";
    std::vector<std::string> found;
    every_language({{1280, 720}, {800, 600}, {1280, 1080}}, [&](const std::string& code, int w, int h) {
        for (const Page& page : pages)
            for (const bool pad : {false, true}) {
                online.room2->member.reset();
                lay_out(page.open, where_of(code, w, h, page.name) + (pad ? " pad" : " keys"), pad, found);
                const bool kept = code == "en" || code == "pl" || code == "de" || code == "ja" || code == "zh-Hans";
                if (kept && h != 1080 && !pad)
                    sdl->keep("room_" + std::string(page.name) + "_" + code + (w == 800 ? "_800x600" : ""));
            }
    });
    EXPECT_TRUE(found.empty()) << menu_test::joined(found);
}

TEST_F(RoomScreens, TheRoomPageWithShortAndLongLines) {
    std::vector<std::string> found;
    const auto each = [&](const std::string& code, int w, int h) {
        for (const int n : {3, 30}) {
            const std::string name = code + "_" + std::to_string(w) + "x" + std::to_string(h) + "_" + std::to_string(n);
            lay_out([&] { called_member(n), push_online_page(); }, name, n == 30, found);
            sdl->keep("room_line_" + name);
        }
    };
    every_language({{1280, 720}, {1920, 1080}, {1280, 1080}}, each, {"en", "pl"});
    EXPECT_TRUE(found.empty()) << menu_test::joined(found);
}

TEST_F(RoomScreens, NobodyInLineStandsInTheNamesColumn) {
    // The left edge of what the line's first entry shows, as laid out.
    const auto left_of = [&](int n, const char* selector) {
        std::vector<std::string> found;
        lay_out([&] { seated_member(n), push_online_page(); }, "line of " + std::to_string(n), false, found);
        EXPECT_TRUE(found.empty()) << menu_test::joined(found);
        Rml::Element* e = menu->parts().screen_doc->QuerySelector(selector);
        EXPECT_TRUE(e) << selector;
        return e ? e->GetAbsoluteOffset(Rml::BoxArea::Content).x : -1.0f;
    };
    for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{800, 600}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        sdl->resize(w, h);
        const float name = left_of(1, ".r2row .r2nm");
        const float nobody = left_of(0, ".r2row.r2empty div");
        EXPECT_NEAR(nobody, name, 1.0f);
    }
}

}  // namespace
