#pragma once
// The online menu's entry: the page that fits the online client's state, the
// pause menu's opener, and the idle page's rebuilds as the lobby's list moves.

#include <functional>
#include <string>

#include "host/menu/menu_page.h"

class Online;
class game_menu;
class kestrel;
struct OnlineSettings;

namespace online_menu {

// online_page.cpp

/// The online menu's top page: its title, the activity's status line and Back.
menu_page page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> done);
/// While idle: the open online page rebuilt when the list changed, refreshed
/// when the count did; true when it was rebuilt.
bool menu_poll(Online& online, const OnlineSettings& s, game_menu& menu, const std::function<menu_page()>& build);

}  // namespace online_menu

// online_menu_open.cpp

/// What the online menu shows, each time it opens: the first time (first_done
/// false; then set) the identity of this build; each time the look name and
/// its check.
menu_page open_online_menu(Online& online, bool& first_done, kestrel& board, OnlineSettings& settings,
                           const std::string& look_name, game_menu& menu, std::function<void()> done);
