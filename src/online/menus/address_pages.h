#pragma once
// Playing by address, without the online service: the page that hosts on a
// UDP port or opens the join page, and the join page on which the host's
// address is typed with keys, a pad or the on-screen keyboard. Once hosting
// or joining has started the pages make way for the online page.

#include <functional>
#include <string>

#include "host/menu/menu_page.h"

class Online;
class game_menu;
struct OnlineSettings;

namespace online_menu {

struct Entry;

// address_pages.cpp

/// Host by address, Join by address, Port (1024 to 65535), Back. A refused
/// hosting shows why under the Host row.
menu_page address_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change);
/// The join page: the saved address to edit; OK stores the cleaned address
/// and joins it.
menu_page join_address_page(Online& online, OnlineSettings& settings, game_menu& menu,
                            std::function<void()> on_change);
/// The join page's screen for the field, the selected row and the pad flag.
std::string join_address_screen(const Entry& entry, int selected, bool pad);

}  // namespace online_menu
