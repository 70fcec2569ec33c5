#pragma once
// Following a program link the host accepted: a watch starts at once; a room
// is entered under the player's name, asked for first when none is set. The
// menu ends on the online page. Main thread only.

#include <functional>
#include <string>

#include "tr/line.h"

class Online;
class game_menu;
struct OnlineSettings;

namespace online_menu {

// follow_link.cpp

/// Starts the link's activity (kind "watch" or "join", a code of six
/// characters) and leaves the menu on the online page through reopen (not
/// empty). True when the activity started or the name page now asks for the
/// name first; false (status says why) when the client refused.
bool follow_link(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change,
                 const std::string& kind, const std::string& code, const std::function<void()>& reopen,
                 tr::line& status);

}  // namespace online_menu
