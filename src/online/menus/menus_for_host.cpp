/*
 * Collects the online menu's entry functions in one table, so the host can call them without
 * including their headers.
 */
#include "online/menus/menus_for_host.h"

#include "online/menus/follow_link.h"
#include "online/menus/match_rows.h"
#include "online/menus/online_page.h"

online_menus menus_for_host() {
    online_menus m;
    m.page = open_online_menu;
    m.poll = online_menu::menu_poll;
    m.match_rows = online_menu::match_rows;
    m.follow_link = online_menu::follow_link;
    return m;
}
