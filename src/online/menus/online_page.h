#pragma once
// The online menu's entry: the one page that fits the online client's state
// (a room membership's page, the screen of the running activity, the page of
// a failed activity or of the match that just ended, else the room browser),
// its rebuild in place after every action, the pause menu's opener, and the
// idle page's rebuilds as the lobby's list moves. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "host/menu/menu_page.h"
#include "tr/line.h"

class Online;
class game_menu;
class kestrel;
struct OnlineSettings;

namespace online_menu {

/// The failure text a page's rows write and its screen shows; new and empty with each page.
using problem = std::shared_ptr<std::string>;

// online_page.cpp

/// A fresh page in place of the top page; the selection goes to its start row.
void rebuild(Online& online, OnlineSettings& settings, game_menu& menu, const std::function<void()>& on_change);

/// What a page's row actions hold: the four arguments of every page builder.
struct page_args {
    Online* online;
    OnlineSettings* settings;
    game_menu* menu;
    std::function<void()> on_change;

    /// The online page for the state now, in place of the top page.
    void rebuild() const { online_menu::rebuild(*online, *settings, *menu, on_change); }
};

/// The page for the state of the online client now. on_change is called by the
/// pages after they change the player's settings.
/// A row of a page: its label's text and what it does.
menu_item row(tr::text label, std::function<void()> activate);
/// The same with its help line.
menu_item row(tr::text label, tr::text help, std::function<void()> activate);
/// Escape or Backspace (not repeats), or the pad's East: the way back from a page.
bool back_press(const SDL_Event& e);
/// A page's event hook: a back press goes back one page.
std::function<bool(const SDL_Event&)> back_hook(game_menu& menu);

menu_page page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change);
/// While idle: the open online page rebuilt when the list changed, redrawn
/// when the count did; true when it was rebuilt.
bool menu_poll(Online& online, const OnlineSettings& s, game_menu& menu, const std::function<menu_page()>& build);

}  // namespace online_menu

// online_menu_open.cpp

/// The pause menu's opener, each time the online menu opens: the first time
/// (first_done false; then set) the identity of this build; each time the look
/// name and its check; then the online page.
menu_page open_online_menu(Online& online, bool& first_done, kestrel& board, OnlineSettings& settings,
                           const std::string& look_name, game_menu& menu, std::function<void()> on_change);
