#pragma once
// The screen of the match that just ended, or whose connection was lost.

#include <string>

class Online;
struct OnlineSettings;

namespace online_menu {

// match_over_screen.cpp

/// MATCH OVER (CONNECTION LOST when it was lost): the players and rounds won, how it
/// ended, the time played, the ping and the path; PLAY AGAIN,
/// NEW OPPONENT (after a quick match) and BACK; what Play again will do.
std::string match_over_screen(const Online& online, const OnlineSettings& settings, int again_row, int other_row,
                              int back_row, const std::string& problem, int selected, bool pad);

}  // namespace online_menu
