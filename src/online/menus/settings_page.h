#pragma once
// The online menus' Settings page: the player's online settings as rows that
// step with left and right (Enter steps a row that has no action), each
// change written at once and reported through on_change.

#include <functional>

#include "host/menu/menu_page.h"

class Online;
class game_menu;
struct OnlineSettings;

namespace online_menu {

// settings_page.cpp

/// Input delay, connection display, Hide my IP address, Random's max ping,
/// the fighter rows, the match chime, Quick Match listed, Back.
menu_page settings_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change);

}  // namespace online_menu
