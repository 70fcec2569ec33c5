#pragma once
// The screen of the match that just ended, or whose connection was lost.

#include <string>

class Online;
struct OnlineSettings;

namespace online_menu {

// match_over_screen.cpp

/// MATCH OVER (CONNECTION LOST when it was lost): how it ended; PLAY AGAIN,
/// NEW OPPONENT (after a quick match) and BACK.
std::string match_over_screen(const Online& online, const OnlineSettings& settings, int again_row, int other_row,
                              int back_row, const std::string& problem, int selected, bool pad);

}  // namespace online_menu
