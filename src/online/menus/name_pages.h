#pragma once
// The pages that ask for the player's name and for the name of the player's
// room, and the name step before every action that goes out under that name.

#include <functional>
#include <string>

#include "host/menu/menu_page.h"
#include "tr/messages.h"

class game_menu;
struct OnlineSettings;

namespace online_menu {

struct Entry;
struct entry_field;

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
/// A text page's screen under its field: the on-screen keyboard for a pad,
/// else "Just type it" over the field's letters line.
std::string typing_part(const entry_field& field, tr::text letters, int selected, bool pad);
/// The problem line, the end of the column and the footer whose Enter and
/// Start hint is ok, then the end of the screen.
std::string screen_end(const Entry& entry, bool pad, tr::text ok);

}  // namespace online_menu
