#pragma once
// One listed room on a page of its own (its title, who hosts it, who plays at
// its table, who waits, and WATCH / JOIN / BACK), what watching, joining or
// entering a listed room does, and the step back to the online page that
// every action of the room pages ends with. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "host/menu/menu_page.h"
#include "online/online.h"

class game_menu;
struct OnlineSettings;

namespace online_menu {

// room_view.cpp

/// The page of one room of the lobby's list, from a copy of its row: it does
/// not follow the list while it is open. The browser pushes it.
menu_page room_view(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change,
                    const Online::RoomRow& room);
/// Watches (join false) or joins / enters (join true) a listed room: the code
/// page for a row without any code; the name page first where the action goes
/// out under the player's name. On success back to the online page, rebuilt;
/// on failure the reason goes into problem and the pages stay.
void room_act(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change,
              const Online::RoomRow& room, std::shared_ptr<std::string> problem, bool join);
/// Pops every page above the online page, then rebuilds it in place.
void back_to_online_page(Online& online, OnlineSettings& settings, game_menu& menu,
                         const std::function<void()>& on_change);
/// A room code as the player reads it: "ABC-DEF" for six characters, else "—".
std::string shown_room_code(const std::string& code);

}  // namespace online_menu
