#pragma once
// The shared texts of online play that only the screens draw: a country's
// flag, and the room code copied to the clipboard with its COPIED mark.

#include <string>

#include "core/common/types.h"

class Online;
class game_menu;

namespace online_menu {

/// Until when the COPIED mark shows, on the menu's clock (ms).
extern u64 copied_until;
/// The stop count at the copy: a stop or a new activity ends the mark at once.
extern u32 copied_stops;

// screen_texts.cpp

/// The Copy code rows: the printed room code onto the clipboard and the COPIED
/// mark for 4000 ms, the menu drawn again when it runs out. Without a room code
/// nothing happens unless even_empty (then the clipboard is emptied).
void copy_room_code(const Online& online, game_menu& menu, bool even_empty = false);
/// Whether the COPIED mark shows at this time of the menu's clock.
bool copied_shown(const Online& online, u64 now_ms);
/// A listed country's flag: `<img class="classes" sprite="flag-xx"/>`; empty
/// for anything but two letters of the flags' list (in either case).
std::string flag_markup(const std::string& country, const std::string& classes);

}  // namespace online_menu
