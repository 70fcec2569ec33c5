/*
 * Converts one player's bindings to settings text and back, and supplies the defaults they start
 * from. key_text and pad_text turn numbers into words when writing; key_of and pad_of undo this
 * when reading, so both sides must agree on the words. A line's name is the player prefix, a kind
 * and an action name: action 4 of player 0 is p1_key_guard.
 */
#include "host/bindings_standin.h"

#include <SDL3/SDL.h>

// The position is the action number, so the order must match the default arrays below.
const char* const control_action_names[control_action_count] = {
    "up",         "down",       "left",      "right", "guard", "punch", "kick",
    "guard_punch", "punch_kick", "guard_kick", "all_three", "start", "coin", "menu"};

namespace {

constexpr s32 left_trigger = 100, right_trigger = 101;

std::string prefix_of(int player) { return player == 0 ? "p1_" : "p2_"; }

std::string key_text(s32 key) {
    if (key == 0) return "none";
    return SDL_GetScancodeName(static_cast<SDL_Scancode>(key));
}

std::string pad_text(s32 pad) {
    if (pad == -1) return "none";
    if (pad == left_trigger) return "lefttrigger";
    if (pad == right_trigger) return "righttrigger";
    const char* name = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(pad));
    return name ? name : "none";
}

s32 key_of(const std::string& text) {
    if (text == "none") return 0;
    // SDL answers 0 for a name it doesn't know, which is also the value for no key.
    return SDL_GetScancodeFromName(text.c_str());
}

s32 pad_of(const std::string& text) {
    if (text == "lefttrigger") return left_trigger;
    if (text == "righttrigger") return right_trigger;
    // "none" needs no test of its own: SDL has no button of that name and answers -1, the unbound
    // value.
    return SDL_GetGamepadButtonFromString(text.c_str());
}

} // namespace

player_bindings default_bindings(int player) {
    player_bindings b;
    static constexpr std::array<s32, control_action_count> keys1 = {82, 81, 80, 79, 29, 27, 6, 0, 0, 0, 0, 30, 0, 0};
    static constexpr std::array<s32, control_action_count> keys2 = {12, 14, 13, 15, 5, 17, 16, 0, 0, 0, 0, 31, 0, 0};
    static constexpr std::array<s32, control_action_count> pads = {-1, -1, -1, -1, 2, 0, 1, 3, 10, 9, 101, 6, -1, 4};
    b.key = player == 0 ? keys1 : keys2;
    b.pad = pads;
    // 0 is a real button (punch has it), so unbound must be set to -1; key2 can keep its initial
    // zeros.
    b.pad2.fill(-1);
    return b;
}

void read_bindings(player_bindings& b, const settings_map& keys, int player) {
    const std::string p = prefix_of(player);
    const auto take = [&](const std::string& key, s32& field, s32 (*convert)(const std::string&)) {
        if (const auto it = keys.find(key); it != keys.end()) field = convert(it->second);
    };
    for (int a = 0; a < control_action_count; ++a) {
        const std::string name = control_action_names[a];
        take(p + "key_" + name, b.key[a], key_of);
        take(p + "pad_" + name, b.pad[a], pad_of);
        take(p + "key2_" + name, b.key2[a], key_of);
        take(p + "pad2_" + name, b.pad2[a], pad_of);
    }
    if (const auto it = keys.find(p + "pad"); it != keys.end()) b.pad_id = it->second;
}

void write_bindings(const player_bindings& b, std::string& out, int player) {
    const std::string p = prefix_of(player);
    put_setting(out, p + "pad", b.pad_id);
    for (int a = 0; a < control_action_count; ++a) put_setting(out, p + "key_" + control_action_names[a], key_text(b.key[a]));
    for (int a = first_pad_action; a < control_action_count; ++a)
        put_setting(out, p + "pad_" + control_action_names[a], pad_text(b.pad[a]));
    // An unset second binding gets no line, so reading the text back leaves that field as the
    // caller had it.
    for (int a = 0; a < control_action_count; ++a)
        if (b.key2[a] != 0) put_setting(out, p + "key2_" + control_action_names[a], key_text(b.key2[a]));
    for (int a = first_pad_action; a < control_action_count; ++a)
        if (b.pad2[a] != -1) put_setting(out, p + "pad2_" + control_action_names[a], pad_text(b.pad2[a]));
}
