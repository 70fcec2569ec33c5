#pragma once
// The page on which a player sets up a room before creating it: its name,
// whether it is listed, and four of its rules. CREATE keeps the rules in the
// settings and asks the online client for the room; leaving drops the rule
// edits (the name and the listing are kept at once).

#include <functional>
#include <string>
#include <vector>

#include "host/menu/menu_page.h"
#include "tr/messages.h"

class Online;
class game_menu;
struct OnlineSettings;

namespace online_menu {

/// The values "Players in the room" steps through; 0 is no limit.
inline constexpr int room_max_steps[] = {0, 2, 3, 4, 5, 6, 8, 10, 12, 16};

// create_room_page.cpp

/// The create room page; it opens with CREATE selected.
menu_page create_room_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change);
/// The next (step >= 0) or previous value of "Players in the room", wrapping;
/// a value not in the list counts as "No limit".
int step_room_max(int value, int step);
/// One row of the page's screen: label and value, the value between arrows when asked.
std::string create_room_row(const std::vector<menu_item>& rows, int selected, int row, const std::string& value,
                            bool arrows, const std::string& classes);
/// The marker of rows folded above or below the rule list; bare when n is below 1.
std::string fold_block(const std::string& direction, int n, tr::text text);
/// The page's screen. listed_row is -1 when the Listed row is left out;
/// offset is the rule list's scroll place, kept across draws.
std::string create_room_screen(const OnlineSettings& settings, const std::string& problem,
                               const std::vector<menu_item>& rows, int listed_row, int first_rule, int create_row,
                               int& offset, int selected, bool pad);

}  // namespace online_menu
