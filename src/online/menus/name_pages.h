#pragma once
// The pages that ask for the player's name and for the name of the player's
// room, and the name step before every action that goes out under that name.

#include <functional>
#include <string>

#include "host/menu/menu_page.h"

class game_menu;
struct OnlineSettings;

namespace online_menu {

struct Entry;

// name_pages.cpp

/// The name page: OK stores the cleaned name (refusing one that cleans to
/// nothing), calls on_change, goes back, then runs then when it is set.
menu_page name_page(OnlineSettings& settings, game_menu& menu, std::function<void()> on_change,
                    std::function<void()> then);
/// The room name page: from the room name, else the player's name + "'S ROOM".
menu_page room_name_page(OnlineSettings& settings, game_menu& menu, std::function<void()> on_change);
/// Runs then at once when a name is set; else opens the name page, which runs it once a name is saved.
void with_name(OnlineSettings& settings, game_menu& menu, std::function<void()> on_change, std::function<void()> then);
/// The room name the settings give: the room name, else the cleaned player's name + "'S ROOM".
std::string default_room_name(const OnlineSettings& settings);
/// The name page's screen.
std::string name_screen(const Entry& entry, int selected, bool pad);
/// The room name page's screen.
std::string room_name_screen(const Entry& entry, int selected, bool pad);

}  // namespace online_menu
