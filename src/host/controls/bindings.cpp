/*
 * Keeps the table of actions, one row each in control_action order, and builds a player's defaults
 * by copying from it row by row.
 */
#include "host/controls/bindings.h"

// Scancodes and pad buttons are SDL3's numbers.
const std::array<control_action_info, control_action_count> control_actions{{
    {"up", 0x20, 82, 12, pad_none},
    {"down", 0x10, 81, 14, pad_none},
    {"left", 0x80, 80, 13, pad_none},
    {"right", 0x40, 79, 15, pad_none},
    {"guard", 0x04, 29, 5, 2},           // WEST
    {"punch", 0x01, 27, 17, 0},          // SOUTH
    {"kick", 0x02, 6, 16, 1},            // EAST
    {"guard_punch", 0x05, key_none, key_none, 3},   // NORTH
    {"punch_kick", 0x03, key_none, key_none, 10},   // RIGHT_SHOULDER
    {"guard_kick", 0x06, key_none, key_none, 9},    // LEFT_SHOULDER
    {"all_three", 0x07, key_none, key_none, pad_right_trigger},
    {"start", 0x00, 30, 31, 6},          // START
    {"coin", 0x00, key_none, key_none, pad_none},
    {"menu", 0x00, key_none, key_none, pad_back},
}};

player_bindings default_bindings(int player) {
    player_bindings b;
    for (int a = 0; a < control_action_count; ++a) {
        const control_action_info& info = control_actions[a];
        // For guard, player 0 gets key 29 and player 1 gets key 5, while both get pad button 2.
        b.key[a] = player == 0 ? info.key_p1 : info.key_p2;
        b.pad[a] = info.pad;
        b.key2[a] = key_none;
        // The array starts as zeros, and 0 is a real button, so unbound has to be written out.
        b.pad2[a] = pad_none;
    }
    return b;
}
