#pragma once
// The room browser: the online home, shown when no activity, failure or
// finished match has a page of its own. Eight fixed rows (the name, four
// actions, three filter chips), then one row per listed room; the screen draws
// a window of ten rooms. Its state outlives its pages. Main thread only.

#include <SDL3/SDL_events.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/common/types.h"
#include "host/menu/menu_page.h"
#include "online/online.h"
#include "tr/messages.h"

class game_menu;
struct OnlineSettings;

namespace online_menu {

/// The room browser's state across its pages, for the whole run.
struct BrowserState {
    s32 top = 0;                 ///< index in the shown list of the first room drawn
    s32 sel_offset = 0;          ///< place (0..9) of the remembered room in the drawn window
    std::string sel_key;         ///< room_key of the room last selected; empty: not on a room
    s32 last_row = 1;            ///< the row last selected while not on a room
    std::set<std::string> seen;  ///< room keys seen so far; only grows, by what the list held
    s32 new_rooms = 0;           ///< rooms that came since the player last saw the head of the list
    s32 seen_revision = -1;      ///< the list revision seen was last brought up to date at
    s32 page_revision = -1;      ///< the lobby list's revision the open page was built from
    s32 players_shown = -2;      ///< the players-online count last seen by the page's poll

    /// Back to a fresh start (tests).
    void reset() { *this = BrowserState{}; }
};

/// The fixed rows before the rooms.
enum browser_row : int {
    row_name = 0,
    row_quick = 1,
    row_create = 2,
    row_code = 3,
    row_more = 4,
    row_all = 5,
    row_open = 6,
    row_playing = 7,
    row_first_room = 8,
};

/// Rooms drawn at once.
inline constexpr int browser_window = 10;

/// What a browser page's screen and hook hold: the page's own copy of the shown list.
struct BrowserView {
    Online* online = nullptr;
    OnlineSettings* settings = nullptr;
    game_menu* menu = nullptr;
    std::function<void()> on_change;
    std::vector<Online::RoomRow> shown;  ///< the filtered rooms, in the browser's order
    std::shared_ptr<std::string> problem;
};

/// The one state, made on first use.
BrowserState& browser_state();

// browser.cpp

/// A room's identity across lists: code, watch code and host, joined by '|'.
std::string room_key(const Online::RoomRow& row);
/// A room's title: QUICK MATCH, else its name, else its host's room.
std::string room_title(const Online::RoomRow& row);
/// The rows the filter shows (never "older" ones), in the browser's order.
std::vector<Online::RoomRow> shown_rooms(const std::vector<Online::RoomRow>& rows, int filter,
                                         const std::string& my_region);
/// Fills the page begun by the online page's choice (its title set): the
/// fixed rows and the rooms, the start row, the screen and the hook.
void browser_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change,
                  menu_page& page, std::shared_ptr<std::string> problem);
/// Selects shown room i of n, moving the window so that it is drawn.
void select_room(game_menu& menu, int n, int i);
/// The page's hook: refresh, the room view, and moving in and between the chips and the rooms.
bool browser_event(const BrowserView& view, const SDL_Event& e);

// browser_markup.cpp

/// The page's screen for the selected row and input mode; brings the window
/// and the remembered selection in step with the selection first.
std::string browser_markup(const BrowserView& view, int selected, bool pad);
/// A filter chip: its row's element, "on" when it is the filter in force.
std::string filter_chip(int row, int selected, tr::text text, bool on);
/// A room title as the room cell draws it: past 16 bytes, the first 15 at
/// most (never half a character) and "…".
std::string cut_title(const std::string& title);

}  // namespace online_menu
