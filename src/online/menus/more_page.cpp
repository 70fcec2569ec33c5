/*
 * Builds a small page that leads on to two others and back. Each of those pages is built when its
 * row is pressed, so it starts from the state of that moment.
 */
#include "online/menus/more_page.h"

#include <string>
#include <utility>

#include "host/menu/game_menu.h"
#include "online/menus/address_pages.h"
#include "online/menus/online_page.h"
#include "online/menus/settings_page.h"
#include "tr/lookup.h"

namespace online_menu {

menu_page more_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change) {
    // The rows run after this function has returned, so they capture pointers, not the reference
    // parameters.
    Online* o = &online;
    OnlineSettings* s = &settings;
    game_menu* m = &menu;
    menu_page page;
    page.title = tr::get(tr::P_MORE);
    page.rows.push_back(row(tr::PLAY_BY_ADDRESS, tr::PLAY_BY_ADDRESS_HELP,
                            [o, s, m, on_change] { m->push(address_page(*o, *s, *m, on_change)); }));
    page.rows.push_back(row(tr::SETTINGS, tr::SETTINGS_HELP,
                            [o, s, m, on_change] { m->push(settings_page(*o, *s, *m, on_change)); }));
    page.rows.push_back(row(tr::BACK, [m] { m->back(); }));
    return page;
}

}  // namespace online_menu
