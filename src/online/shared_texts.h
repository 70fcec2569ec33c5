#pragma once
// The few things about online play that the client's log and lobby lines, the
// HUD and the online menus all show: the room and watch codes in their printed
// form, the status line of the activity and of watching, the players' names
// and countries, and addresses masked for the log. Pure readers of Online and
// of the current language; main thread only.

#include <string>
#include <vector>

#include "core/common/types.h"

class Online;

/// What the watching status is read from: the watch player, when there is one.
struct watch_view {
    bool player = false;  ///< the match's start is loaded
    u64 match = 0;        ///< the match being fetched or played; 0 none
    bool stalled = false; ///< the watched match has stopped
    int state = 0;        ///< the player's: 0, 1 starting, 2 catching up, 3 on, 4 buffering, 5 between matches
    double played = 0;    ///< frames played
    double target = 0;    ///< the frame it catches up to
};

// shared_texts.cpp

/// The text when it is exactly two capitals A-Z, else empty.
std::string country_code(const std::string& text);
/// A code of six characters printed with a dash after the third (KXQ4M7: KXQ-4M7); else empty.
std::string printed_code(const std::string& code);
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
/// The opponent's name, cleaned: the session peer's, else the lobby's, else
/// PLAYER 2 (this player hosts) or PLAYER 1; empty without a session.
std::string opponent_name(const Online& online);
/// The opponent's name when one is known (the session's or the lobby's), cleaned; else empty.
std::string named_opponent(const Online& online);
/// The name shown for side 0 (player 1) or 1: none without a session, this
/// player's own name on its side, the opponent's on the other.
std::string side_name(const Online& online, int side);
/// The side's country: this player's or the opponent's, as stored.
std::string side_country(const Online& online, int side);
/// The one-line status of the current activity.
std::string status_text(const Online& online);
/// The status line of watching: empty unless watching.
std::string watch_status_text(const Online& online);
/// The watching status for a watch player's state; code: the printed watch code.
std::string watch_status_text(const watch_view& view, const std::string& code);
