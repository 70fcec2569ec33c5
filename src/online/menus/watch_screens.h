#pragma once
// The screens of watching a match and of a watched match that ended.

#include <string>

class Online;

namespace online_menu {

// watch_screens.cpp

/// Watching: the watch code, the players, the steps FIND, START, CATCH UP, WATCH, the status; STOP.
std::string watching_screen(const Online& online, int stop_row, int selected, bool pad);
/// A watched match that ended: the players and rounds won, why and for how long; WATCH AGAIN (when
/// its code is known) and BACK.
std::string watch_over_screen(const Online& online, int again_row, int back_row, const std::string& problem,
                              int selected, bool pad);

}  // namespace online_menu
