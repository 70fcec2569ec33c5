#pragma once
// The binding model: the bindable actions in their fixed order, one player's
// bindings and their defaults, the cabinet keys that always work and the keys
// the host keeps for itself. Keys are SDL scancodes, pad entries SDL gamepad
// button numbers, kept as plain numbers so that the settings file and the
// menus need no SDL types.

#include <array>
#include <string>

#include "core/common/types.h"

/// The 14 bindable actions, in the order of every per-action array and of the settings keys.
enum class control_action : u8 {
    up,
    down,
    left,
    right,
    guard,
    punch,
    kick,
    guard_punch,
    punch_kick,
    guard_kick,
    all_three,
    start,
    coin,
    menu,
    count
};
inline constexpr int control_action_count = static_cast<int>(control_action::count);

/// No key bound.
inline constexpr s32 key_none = 0;
/// No pad binding.
inline constexpr s32 pad_none = -1;
/// Pad bindings past SDL's buttons: the triggers, down above half travel.
inline constexpr s32 pad_left_trigger = 100;
inline constexpr s32 pad_right_trigger = 101;

/// SDL's BACK button: the menu's default pad binding, and the modifier of the pad hotkeys.
inline constexpr s32 pad_back = 4;

/// What each action is and does by default.
struct control_action_info {
    const char* name;  ///< the text of the settings keys and the test log
    u8 bits;           ///< in the player byte (active high); 0 for start, coin and menu
    s32 key_p1;        ///< default scancodes
    s32 key_p2;
    s32 pad;           ///< default pad binding, the same for both players
};

/// Indexed by control_action.
extern const std::array<control_action_info, control_action_count> control_actions;

/// One player's bindings: a first and a second key and pad binding per action.
struct player_bindings {
    std::array<s32, control_action_count> key{};
    std::array<s32, control_action_count> pad{};
    std::array<s32, control_action_count> key2{};
    std::array<s32, control_action_count> pad2{};
    /// "auto", "none", or the GUID text of a kind of gamepad.
    std::string pad_id = "auto";

    bool operator==(const player_bindings&) const = default;
};

/// A key that sets a bit of the system byte whatever the bindings, exactly while it is down.
struct cabinet_key {
    s32 key;
    u8 bit;
};
/// 5 coin 1, 6 coin 2, F2 test, 9 service.
inline constexpr std::array<cabinet_key, 4> cabinet_keys{{{34, 0x01}, {35, 0x02}, {59, 0x04}, {38, 0x08}}};

/// The host's own hotkeys, which binding capture refuses: P, Tab, F3-F6, F9, F11, F12.
inline constexpr std::array<s32, 9> refused_keys{19, 43, 60, 61, 62, 63, 66, 68, 69};

// bindings.cpp

/// The defaults of player 0 or 1: their own keys, the shared pad buttons, no second bindings, "auto".
player_bindings default_bindings(int player);
/// The action's entry in any per-action array.
constexpr int action_index(control_action a) { return static_cast<int>(a); }
inline constexpr int action_coin = action_index(control_action::coin);
inline constexpr int action_menu = action_index(control_action::menu);
