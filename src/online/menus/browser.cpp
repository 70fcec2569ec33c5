// The least the page choice needs: the player's name and a quick match.
// TODO: online menus: the room list, its filters and the other actions of the online home.

#include "online/menus/browser.h"

#include <utility>

#include "host/menu/game_menu.h"
#include "online/menus/name_pages.h"
#include "online/menus/online_page.h"
#include "online/menus/screen_blocks.h"
#include "online/online.h"
#include "online/online_settings.h"
#include "tr/lookup.h"

namespace online_menu {

BrowserState& browser_state() {
    static BrowserState state;
    return state;
}

void browser_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change,
                  menu_page& page, std::shared_ptr<std::string> problem) {
    browser_state().page_revision = static_cast<s32>(online.list_revision);
    Online* o = &online;
    OnlineSettings* s = &settings;
    game_menu* m = &menu;

    menu_item name;
    name.label = tr::get(tr::P_YOUR_NAME);
    name.activate = [s, m, on_change] { m->push(name_page(*s, *m, on_change, nullptr)); };
    page.rows.push_back(std::move(name));

    menu_item quick;
    quick.label = tr::get(tr::QUICK_MATCH);
    quick.activate = [o, s, m, on_change, problem] {
        with_name(*s, *m, on_change, [o, s, m, on_change, problem] {
            tr::line status;
            if (o->find_random(*s, status)) rebuild(*o, *s, *m, on_change);
            else *problem = tr::render(status);
        });
    };
    page.rows.push_back(std::move(quick));
    page.start_row = 1;

    page.screen = [s, problem](int selected, bool pad) {
        std::string out = "<div class=\"scr\"><div class=\"col\"><div class=\"title\">" +
                          game_menu::escape(tr::get(tr::ONLINE)) + "</div><div class=\"sub\">" +
                          game_menu::escape(s->name.empty() ? tr::get(tr::SET_YOUR_NAME)
                                                            : tr::get(tr::PLAYING_AS) + " " + s->name) +
                          "</div><div class=\"btns\">" + button(0, selected, tr::get(tr::P_YOUR_NAME)) +
                          button(1, selected, tr::get(tr::QUICK_MATCH)) + "</div>";
        if (!problem->empty()) out += "<div class=\"problem\">" + game_menu::escape(*problem) + "</div>";
        return out + "</div>" +
               footer(pad, {{"A", "Enter", tr::line(tr::HINT_SELECT)}, {"B", "Esc", tr::line(tr::HINT_BACK)}}) +
               "</div>";
    };
}

}  // namespace online_menu
