#include "online/menus/online_page.h"

#include <utility>

#include "host/menu/game_menu.h"
#include "online/menus/browser.h"
#include "online/online.h"
#include "tr/lookup.h"

namespace online_menu {

menu_page page(Online& online, OnlineSettings&, game_menu& menu, std::function<void()> done) {
    menu_page p;
    p.title = tr::get(tr::P_ONLINE);
    if (const std::string status = tr::render(online.status); !status.empty()) {
        menu_item line;
        line.label = status;
        line.info = true;
        line.key = "status";
        p.rows.push_back(std::move(line));
    }
    menu_item back;
    back.label = tr::get(tr::BACK);
    back.help = tr::get(tr::BACK_HELP);
    back.key = "back";
    back.activate = [&menu, done = std::move(done)] {
        menu.back();
        if (done) done();
    };
    p.rows.push_back(std::move(back));
    return p;
}

bool menu_poll(Online& online, const OnlineSettings& s, game_menu& menu, const std::function<menu_page()>& build) {
    if (online.phase != 0 || !tr::render(online.status).empty() || online.last_match.valid) return false;
    online.room_list(s, false);
    BrowserState& browser = browser_state();
    if (static_cast<s32>(online.list_revision) != browser.list_revision) {
        menu.replace(build(), -1);
        return true;
    }
    const s32 n = online.players_online(s);
    if (n != browser.players) {
        browser.players = n;
        menu.refresh_if_open();
    }
    return false;
}

}  // namespace online_menu
