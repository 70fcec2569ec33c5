#pragma once
// The room browser: the online home, shown when no activity, failure or
// finished match has a page of its own. Its state outlives its pages.

#include <functional>
#include <memory>
#include <string>

#include "core/common/types.h"
#include "host/menu/menu_page.h"

class Online;
class game_menu;
struct OnlineSettings;

namespace online_menu {

/// The room browser's state across its pages, for the whole run.
struct BrowserState {
    s32 page_revision = -1;  ///< the lobby list's revision the open page was built from
    s32 players_shown = -2;  ///< the players-online count last seen by the page's poll
};

/// The one state, made on first use.
BrowserState& browser_state();

// browser.cpp

/// Fills the page begun by the online page's choice (its title set): the
/// player's name and QUICK MATCH, its screen.
void browser_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change,
                  menu_page& page, std::shared_ptr<std::string> problem);

}  // namespace online_menu
