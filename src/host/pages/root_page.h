#pragma once
// The pause menu's entry: its title, the root page in its two variants (a
// match on this machine, or not), the Back row every deeper page ends with,
// and the joiner of labels the pages' help texts use.

#include <functional>
#include <string>
#include <vector>

#include "host/menu/game_menu.h"

struct user_settings;

/// What the root page reaches of the host: references to state that outlives
/// every page, and the builders of the pages its rows open.
struct pause_menu_host {
    game_menu& menu;
    user_settings& settings;
    bool& running;               ///< the frame loop runs while set; Quit clears it
    const bool& match_running;   ///< a netplay match runs on this machine
    const int& online_phase;     ///< 0 idle, 1 hosting, 2 joining, 3 a match, 4 watching
    int& online_row;             ///< the root page's Online row, for the online menu's reopening

    // The pages the rows open; a row whose builder is empty does nothing yet.
    std::function<menu_page()> display{}, sound{}, game{}, online{}, controls{}, cheats{};
    std::function<void()> arcade{};
    /// Appends the online rows of a match or a watch to the root page.
    std::function<void(std::vector<menu_item>&)> match_rows{};
    /// Opens a web page in the system's browser.
    std::function<void(const std::string&)> open_url{};
    /// The update row is due.
    std::function<bool()> update_due{};
};

// root_page.cpp

/// The root page: the match variant while a match runs or is watched, else the normal one.
menu_page root_page(pause_menu_host& host);
/// Titles the menu by the online state.
void title_pause_menu(pause_menu_host& host);
/// Titles the menu by the online state and opens it on the root page; an open menu stays as it is.
void open_pause_menu(pause_menu_host& host);
/// The last row of every page below the root.
menu_item back_row(game_menu& menu);
/// The non-empty texts joined in the current language ("a, b, c" in English).
std::string join_labels(const std::vector<std::string>& texts);
/// Opens the page in the system's browser, with the log line of either outcome.
void open_release_page(const std::string& url);
