#pragma once
// The few things about online play that the client's log and lobby lines, the
// HUD and the online menus all show: the room and watch codes in their printed
// form, the status line of the activity, the players' names and countries, and
// addresses masked for the log. Pure readers of Online and of the current
// language; main thread only.

#include <string>
#include <vector>

class Online;

// shared_texts.cpp

/// The text when it is exactly two capitals A-Z, else empty.
std::string country_code(const std::string& text);
/// The room code in printed form (KXQ4M7 prints as KXQ-4M7); empty unless six characters.
std::string room_code_text(const Online& online);
/// The watch code in printed form.
std::string watch_code_text(const Online& online);
/// An address for logs: IPv4's last number hidden, IPv6 past its first ten
/// characters; the port kept; "none" when empty.
std::string masked_address(const std::string& text);
/// masked_address of each, joined by ", "; "none" when the list is empty.
std::string masked_address_list(const std::vector<std::string>& list);
/// masked_address_list under the name the rooms code uses.
std::string room2_masked_address_list(const std::vector<std::string>& list);
/// The opponent's name: the session peer's, else the lobby's, else the other side's "PLAYER 1" or "PLAYER 2".
std::string opponent_name(const Online& online);
/// The name shown for side 0 (player 1) or 1: none without a session, this
/// player's own name on its side (0 when hosting), the opponent's on the other.
std::string side_name(const Online& online, int side);
/// The side's two-letter country: this player's or the opponent's.
std::string side_country(const Online& online, int side);
/// The status line of the current activity.
std::string status_text(const Online& online);
/// The watching status line: empty unless watching.
std::string watch_status_text(const Online& online);
