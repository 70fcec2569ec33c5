#include "online/menus/room2_page.h"

#include <utility>

#include "host/menu/game_menu.h"
#include "online/menus/online_page.h"
#include "online/menus/screen_blocks.h"
#include "online/online.h"
#include "online/room2.h"
#include "tr/lookup.h"

namespace online_menu {

menu_page room2_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change) {
    menu_page p;
    p.title = tr::get(tr::P_ONLINE);
    menu_item leave;
    leave.key = "r2.leave";
    leave.label = tr::get(tr::BUTTON_LEAVE_ROOM);
    leave.activate = [o = &online, s = &settings, m = &menu, on_change] {
        o->room2_leave(false);
        rebuild(*o, *s, *m, on_change);
    };
    p.rows.push_back(std::move(leave));
    p.start_row = 0;
    const Online* o = &online;
    p.screen = [o](int selected, bool pad) {
        const Online::Room2* r = o->room2 ? o->room2->member.get() : nullptr;
        const std::string code = r && r->code.size() == 6 ? r->code.substr(0, 3) + "-" + r->code.substr(3) : "";
        const std::string title = r && !r->room_name.empty() ? r->room_name : !code.empty() ? code : tr::get(tr::ROOM_OPEN);
        const std::string line = code.empty() ? tr::get(tr::ROOM2_ENTERING)
                                               : tr::format(tr::ROOM2_CODE, {{"code", code}});
        return plain_screen("", title, "", line, "", {{0, tr::get(tr::BUTTON_LEAVE_ROOM)}}, tr::HINT_BACK, selected,
                            pad);
    };
    return p;
}

}  // namespace online_menu
