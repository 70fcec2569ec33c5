#pragma once
// Stand-in for the controls' bindings: each player's keys and pad buttons,
// their defaults, and their lines in settings.ini.
// TODO: controls: the bindings module replaces this file with the same names
// (player_bindings, default_bindings, read_bindings, write_bindings).

#include <array>
#include <string>

#include "core/common/types.h"
#include "host/settings_map.h"

/// The 14 bindable actions, in the order of every per-action array.
inline constexpr int control_action_count = 14;
/// The action names used in the settings keys.
extern const char* const control_action_names[control_action_count];
/// The first action that has pad buttons (guard); the directions have none.
inline constexpr int first_pad_action = 4;
inline constexpr int action_coin = 12;
inline constexpr int action_menu = 13;
/// SDL's BACK button.
inline constexpr s32 pad_back = 4;

struct player_bindings {
    std::array<s32, control_action_count> key{};   ///< SDL scancode, 0 none
    std::array<s32, control_action_count> pad{};   ///< SDL gamepad button, 100/101 the triggers, -1 none
    std::array<s32, control_action_count> key2{};  ///< a second key
    std::array<s32, control_action_count> pad2{};  ///< a second pad button
    std::string pad_id = "auto";                   ///< "auto", "none" or a gamepad's GUID text
    bool operator==(const player_bindings&) const = default;
};

// bindings_standin.cpp

/// A player's default bindings (player 0 or 1).
player_bindings default_bindings(int player);
/// Sets each binding whose "p1_"/"p2_" key is in the map; the others stay.
void read_bindings(player_bindings& b, const settings_map& keys, int player);
/// Appends the player's lines to the settings file's text.
void write_bindings(const player_bindings& b, std::string& out, int player);
