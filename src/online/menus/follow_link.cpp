#include "online/menus/follow_link.h"

#include <utility>

#include "host/menu/game_menu.h"
#include "online/menus/name_pages.h"
#include "online/menus/online_page.h"
#include "online/online.h"
#include "tr/lookup.h"

namespace online_menu {

bool follow_link(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change,
                 const std::string& kind, const std::string& code, const std::function<void()>& reopen,
                 tr::line& status) {
    // The activity starts first, so that the page reopen builds already shows it.
    if (kind == "watch" || !settings.name.empty()) {
        const bool started = kind == "watch" ? online.watch_begin(settings, code, status)
                                             : online.room2_enter(settings, code, status, false);
        reopen();
        return started;
    }
    reopen();
    with_name(settings, menu, on_change, [o = &online, s = &settings, m = &menu, on_change, code] {
        tr::line line;
        if (!o->room2_enter(*s, code, line, false)) {
            // No caller to tell: the online page shows it with its retry, and the log gets the notice.
            o->status = line;
            o->failed_step = 0;
            o->notices.push_back({2, line});
        }
        const std::string online_title = tr::get(tr::P_ONLINE);
        while (m->stack.size() > 1 && m->stack.back().title != online_title) m->back();
        rebuild(*o, *s, *m, on_change);
    });
    return true;
}

}  // namespace online_menu
