#pragma once
// The online home's "More" page: playing by address and the online settings,
// the less common ways on from the room browser.

#include <functional>

#include "host/menu/menu_page.h"

class Online;
class game_menu;
struct OnlineSettings;

namespace online_menu {

// more_page.cpp

/// Play by address, Settings, Back; the pages it opens get the same four arguments.
menu_page more_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change);

}  // namespace online_menu
