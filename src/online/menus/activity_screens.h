#pragma once
// The screens that follow hosting and joining (by code, by address, a quick
// match) and the screen of an activity that failed. Each is a page's screen
// renderer: it reads the client's state at every drawing and returns the
// whole screen; its buttons are the page's rows.

#include <string>

#include "core/common/types.h"

class Online;
struct OnlineSettings;

namespace online_menu {

// activity_screens.cpp

/// A quick match: searching, then the opponent found; STOP.
std::string quick_match_screen(const Online& online, int stop_row, int selected, bool pad);
/// Hosting (the room's code in boxes, COPY CODE) or joining by code; STOP. The COPIED
/// line shows while SDL's ticks are before the copied mark's end.
std::string room_code_screen(const Online& online, bool hosting, int copy_row, int stop_row, int selected, bool pad);
/// The same at a given time of the clock the copied mark was set on (ms).
std::string room_code_screen(const Online& online, bool hosting, int copy_row, int stop_row, int selected, bool pad,
                             u64 now_ms);
/// Hosting or joining by address; STOP.
std::string address_screen(const Online& online, const OnlineSettings& settings, bool hosting, int stop_row,
                           int selected, bool pad);
/// An activity that failed: why, the refusal of a try again; TRY AGAIN and BACK.
std::string couldnt_connect_screen(const Online& online, const OnlineSettings& settings, int again_row, int back_row,
                                   const std::string& problem, int selected, bool pad);

}  // namespace online_menu
