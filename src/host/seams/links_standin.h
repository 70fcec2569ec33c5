#pragma once
// Stand-in for following a link in the online menus: the watch or the room
// entry starts and the online page opens; without a name the page opens and
// nothing starts.
// TODO: online menus: follow_link asks for the name first (with_name) and enters the room once it is saved.

#include <functional>
#include <string>

#include "tr/line.h"

class Online;
class game_menu;
struct OnlineSettings;

namespace online_menu {

/// Starts the link's activity on the online client and leaves the menu on the
/// online page; false (status says why) when the client refused.
bool follow_link(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change,
                 const std::string& kind, const std::string& code, const std::function<void()>& reopen,
                 tr::line& status);

}  // namespace online_menu
