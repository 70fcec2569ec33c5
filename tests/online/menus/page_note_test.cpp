// A toast over a full-screen page goes into the page's note, in the strip
// under its screen: it covers none of the page's buttons or key hints, it is
// never cut, and it is shown once, also on a page that follows the room's
// page, which showed it while entering. Each page in every language at two
// window sizes, with the longest notice the program shows as a toast.

#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/ElementDocument.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/menu/game_menu_private.h"
#include "menus_support.h"
#include "online_fixture.h"
#include "online/menus/code_page.h"
#include "online/menus/create_room_page.h"
#include "online/menus/online_page.h"
#include "online/online.h"
#include "online/room2.h"
#include "tr/line.h"
#include "tr/lookup.h"

namespace {

using menu_test::font_set;

/// The longest notice that says the 3D is on the CPU, in the current language: the one after the 1x
/// fall-back, with its longest reason and its longest advice.
std::string longest_cpu_notice() {
    const tr::text whys[] = {tr::CPU_WHY_CLOSED,      tr::CPU_WHY_NO_DRIVER,   tr::CPU_WHY_STOPPED,
                             tr::CPU_WHY_WRONG,       tr::CPU_WHY_3D_NOT_HERE, tr::CPU_WHY_TEST_FAILED,
                             tr::CPU_WHY_COMPOSE,     tr::CPU_WHY_COMPOSE_WRONG, tr::CPU_WHY_READ_BACK,
                             tr::CPU_WHY_COMPOSE_SIZE};
    const tr::text todos[] = {tr::CPU_TODO_RETRY,   tr::CPU_TODO_UPDATE,      tr::CPU_TODO_UPDATE_MAC,
                              tr::CPU_TODO_INSTALL, tr::CPU_TODO_NEXT_START, tr::CPU_TODO_LOWER_SCALE};
    std::string longest;
    for (const tr::text why : whys)
        for (const tr::text todo : todos) {
            std::string t = tr::render(tr::line(tr::CPU_NOTICE_CUT, {{"why", tr::line(why)}, {"todo", tr::line(todo)}}));
            if (t.size() > longest.size()) longest = std::move(t);
        }
    return longest;
}

struct PageNote : menus_test::RoomPages {
    PageNote() : RoomPages(font_set::all) {}

    /// Whether an element of a document is seen: visible, and neither it nor a parent left out.
    static bool seen(Rml::ElementDocument* doc, const char* id) {
        Rml::Element* e = ::element(doc, id);
        if (!e || !e->IsVisible()) return false;
        for (; e; e = e->GetParentNode())
            if (const Rml::Property* p = e->GetLocalProperty("visibility"); p && p->ToString() == "hidden") return false;
        return true;
    }
    /// The room code KXQ-4M7 full: the couldn't connect page.
    void couldnt() {
        online.room2->member.reset();
        online.status = tr::line(tr::LOBBY_ROOM_FULL, {{"code", tr::line::from_text("KXQ-4M7")}});
        online.kind = 2, online.failed_step = 6;
        menu->push(online_menu::page(online, settings, *menu, [] {}));
    }
};

TEST_F(PageNote, ALongNoticeOnAFullScreenPageCoversNothingAndShowsOnce) {
    settings.name = "ANN";
    online.list_state = 1;
    online.watch_feature = 1;  // the online page's own note in the strip, which gives way
    struct Page {
        const char* name;
        std::function<void()> open;
    };
    const std::vector<Page> pages = {
        {"online", [&] { menu->push(online_menu::page(online, settings, *menu, [] {})); }},
        {"create_room", [&] {
             menu->push(online_menu::page(online, settings, *menu, [] {}));
             menu->push(online_menu::create_room_page(online, settings, *menu, [] {}));
         }},
        {"code", [&] { menu->push(online_menu::code_page(online, settings, *menu, [] {})); }},
        {"room", [&] {
             member(0);
             menu->push(online_menu::page(online, settings, *menu, [] {}));
         }},
        // A line of thirty fills the room's right column down to its help.
        {"room_full_line", [&] {
             Online::Room2& m = member(0);
             m.watchers = 12;
             m.line.resize(30, {"WWWWWWWWWW", "BR", true});
             m.place = 30;
             menu->push(online_menu::page(online, settings, *menu, [] {}));
         }},
        // The note was on the room's page while it was entering; the page after it shows it once.
        {"couldnt_after_entering", [&] {
             member(0).state_applied = false;
             menu->push(online_menu::page(online, settings, *menu, [] {}));
             frame();
             menu->back();
             couldnt();
         }},
    };
    std::vector<std::string> found;
    every_language({{1280, 720}, {800, 600}}, [&](const std::string& code, int w, int h) {
        const std::string notice = longest_cpu_notice();
        for (const Page& page : pages) {
            const std::string where = where_of(code, w, h, page.name);
            online.room2->member.reset();
            online.status.clear();
            menu->toast(notice, 12);
            lay_out(page.open, where, false, found);
            // Laid out again as the next frame has it, its timed rebuilds done.
            frame();
            for (std::string& r : reports(where + " a frame later")) found.push_back(std::move(r));
            EXPECT_TRUE(menu->stack.back().screen) << where;
            EXPECT_FALSE(seen(menu->parts().overlay_doc, "toast")) << where << ": the overlay's toast over the page";
            EXPECT_TRUE(seen(menu->parts().screen_doc, "pagenote")) << where;
            EXPECT_NE(::element(menu->parts().screen_doc, "pagenote")->GetInnerRML().find("3D"), std::string::npos)
                << where;
            if (code == "en" || code == "ja" || code == "de" || code == "zh-Hans")
                sdl->keep("page_note_" + std::string(page.name) + "_" + code + (w == 800 ? "_800x600" : ""));
            menu->close();
            menu->toast("", 4);
        }
    });
    EXPECT_TRUE(found.empty()) << menu_test::joined(found);
}

}  // namespace
