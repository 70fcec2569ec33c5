#pragma once
// Pieces the activity, watching and match-over screens share: the progress
// line in its place, the column's end with the footer, the result between
// two players and a duration in minutes.

#include <string>
#include <vector>

#include "online/menus/screen_blocks.h"
#include "tr/messages.h"

namespace online_menu {

// activity_screens.cpp

/// The opening of an activity screen: the screen and its column.
inline constexpr const char* screen_open = "<div class=\"scr\"><div class=\"col\">";
/// The text escaped for markup.
std::string esc(const std::string& text);
/// A text of the table in the player's language, escaped for markup.
std::string esc(tr::text id);
/// `<div class="classes">`, the markup inside, `</div>`.
std::string div(const char* classes, const std::string& inner);
/// The progress line inside its "stepsat" element.
std::string steps_at(const std::vector<step>& steps);
/// Closes the column, adds the footer (A/Enter select, B/Esc the back hint) and closes the screen.
std::string screen_close(bool pad, tr::text back_hint);
/// Rounds won: "3 – 1" in a "score" element, or a "vs" element while nobody won a round.
std::string result_markup(int p1, int p2);
/// Seconds as minutes and two-digit seconds ("2:05"); a negative count reads 0:00.
std::string minutes_text(int seconds);

}  // namespace online_menu
