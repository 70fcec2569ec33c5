#pragma once
// The page of a room membership: the room's title and code, this member's
// situation, the table with its two seats, the buttons of what this member can
// do now, and the room's line with the places, flags, names and tags. Its rows
// are fixed when it is built; its screen reads the membership live at every
// redraw. The owner's settings page of the room. Main thread only.

#include <functional>
#include <string>

#include "host/menu/menu_page.h"
#include "online/online.h"

class game_menu;
struct OnlineSettings;
struct Room2Entry;

namespace online_menu {

/// The room page's rows by what they do; -1 for a row the page does not have.
struct room2_rows {
    int ready = -1, skip = -1, join = -1, watch = -1, leave_line = -1, copy = -1, settings = -1, leave = -1;
};

// room2_page.cpp

/// The room page while the client holds a membership; only LEAVE ROOM until
/// the room's first state is in.
menu_page room2_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change);
/// The room page's screen: called_now is set when the page was built while
/// this member was called to the table.
std::string room2_screen(const Online& online, const game_menu& menu, bool called_now, const room2_rows& rows,
                         int selected, bool pad);
/// One seat of the table card; the holder's seat shows the streak.
std::string room2_seat(const Online::Room2& room, const Room2Entry& seat, bool holder_side);

// room2_settings_page.cpp

/// The owner's page of the room: listed, four rules, close the room, Back.
/// Every change goes to the lobby at once; the player's settings stay as they are.
menu_page room2_settings_page(Online& online, OnlineSettings& settings, game_menu& menu,
                              std::function<void()> on_change);

}  // namespace online_menu
