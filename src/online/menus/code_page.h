#pragma once
// The room code page: six letter boxes and no OK key; the code goes off by
// itself once its sixth character is in (typed, pasted or picked on the pad's
// keyboard) and enters the room of that code. On success the menu returns to
// the online page, rebuilt to show the room; a refusal stands under the boxes.

#include <functional>
#include <string>

#include "host/menu/menu_page.h"

class Online;
class game_menu;
struct OnlineSettings;

namespace online_menu {

struct Entry;

// code_page.cpp

/// The page, pushed by whoever opens it (the player's name already set).
menu_page code_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change);
/// Enters the room of the entry's code: fewer than 6 characters or a refusal
/// go to the entry's problem line; on success every page above the online page
/// closes and the online page is rebuilt.
void submit_code(Online& online, OnlineSettings& settings, game_menu& menu, const std::function<void()>& on_change,
                 Entry& entry);
/// The page's screen: the boxes (3, a dash, 3), the pad's keyboard or the Ctrl+V line, the problem line.
std::string code_screen(const Entry& entry, int selected, bool pad);

}  // namespace online_menu
