#pragma once
// The pause menu's online rows while a match runs, a match is watched or a room
// is held: the room, the opponent and ping, the input delay, the connection
// display, leaving behind a question, stopping to watch and playing next in
// the watched room. The delay and connection rows also serve the online
// settings page.

#include <functional>
#include <string>
#include <vector>

#include "host/menu/menu_page.h"

class Online;
class game_menu;
struct OnlineSettings;

namespace online_menu {

// match_rows.cpp

/// Appends the online rows for the client's phase and membership to the root page's rows (Resume already there).
void match_rows(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change,
                std::vector<menu_item>& rows);
/// "Input delay": Auto, Auto (n) in a match, 1 frame, n frames; steps clamp at Auto and 10, never wrap.
/// In a match or a watch the new value applies at once; on_change follows every step.
menu_item delay_row(Online& online, OnlineSettings& settings, std::function<void()> on_change);
/// "Connection display": Off, On, Detailed; steps wrap both ways; on_change follows every step.
menu_item connection_row(OnlineSettings& settings, std::function<void()> on_change);
/// The Playing row's value: the opponent, the ping, "relay" and "interrupted" when they apply.
std::string playing_text(const Online& online);

}  // namespace online_menu
