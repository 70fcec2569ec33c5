#pragma once
// The page of a room membership: the least the online page's choice needs
// (the room's title and code, and LEAVE ROOM).
// TODO: online menus: the room's table, its line and the member's actions.

#include <functional>

#include "host/menu/menu_page.h"

class Online;
class game_menu;
struct OnlineSettings;

namespace online_menu {

// room2_page.cpp

/// The room page while the client holds a membership; LEAVE ROOM leaves it and shows the next online page.
menu_page room2_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change);

}  // namespace online_menu
