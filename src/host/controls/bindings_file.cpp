/*
 * Translates one player's bindings between numbers and the named lines of the settings text. Both
 * directions build a line's name from the player prefix, the kind of binding and the name in
 * control_actions, so renaming an action there leaves its saved lines unread. Reading changes only
 * fields whose line exists, so the bindings passed in must already hold the values to fall back
 * on.
 */
#include "host/controls/bindings_file.h"

#include <SDL3/SDL.h>

namespace {

// The directions have no pad lines: the D-pad and the left stick always move.
constexpr int first_pad_line = action_index(control_action::guard);

const char* prefix(int player) { return player == 0 ? "p1_" : "p2_"; }

/// A scancode SDL cannot name is written empty, and reads back as none.
std::string key_text(s32 key) {
    if (key == key_none) return "none";
    return SDL_GetScancodeName(static_cast<SDL_Scancode>(key));
}

std::string pad_text(s32 pad) {
    if (pad == pad_none) return "none";
    if (pad == pad_left_trigger) return "lefttrigger";
    if (pad == pad_right_trigger) return "righttrigger";
    // The trigger numbers 100 and 101 lie past SDL's buttons, so they must be handled before this
    // check, which would turn them into "none".
    if (pad < 0 || pad >= SDL_GAMEPAD_BUTTON_COUNT) return "none";
    const char* name = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(pad));
    return name ? name : "none";
}

s32 key_value(const std::string& text) {
    if (text == "none") return key_none;
    return SDL_GetScancodeFromName(text.c_str());
}

s32 pad_value(const std::string& text) {
    // Exactly these letters: other letter cases go to SDL's button names.
    if (text == "lefttrigger") return pad_left_trigger;
    if (text == "righttrigger") return pad_right_trigger;
    // "none" takes this path too: it is no SDL button name, so SDL answers -1, which equals
    // pad_none.
    return SDL_GetGamepadButtonFromString(text.c_str());
}

} // namespace

void read_bindings(player_bindings& b, const settings_map& keys, int player) {
    const std::string p = prefix(player);
    const auto take = [&keys](const std::string& key, s32& field, s32 (*value)(const std::string&)) {
        // A line that is present but has an unknown name still overwrites the field, with the
        // unbound value.
        if (const auto it = keys.find(key); it != keys.end()) field = value(it->second);
    };
    for (int a = 0; a < control_action_count; ++a) {
        const std::string name = control_actions[a].name;
        take(p + "key_" + name, b.key[a], key_value);
        take(p + "pad_" + name, b.pad[a], pad_value);
        take(p + "key2_" + name, b.key2[a], key_value);
        take(p + "pad2_" + name, b.pad2[a], pad_value);
    }
    if (const auto it = keys.find(p + "pad"); it != keys.end()) b.pad_id = it->second;
}

void write_bindings(const player_bindings& b, std::string& out, int player) {
    const std::string p = prefix(player);
    put_setting(out, p + "pad", b.pad_id);
    for (int a = 0; a < control_action_count; ++a)
        put_setting(out, p + "key_" + control_actions[a].name, key_text(b.key[a]));
    for (int a = first_pad_line; a < control_action_count; ++a)
        put_setting(out, p + "pad_" + control_actions[a].name, pad_text(b.pad[a]));
    // Unset second bindings are left out, unlike first ones, which are written as "none". Reading
    // the text back therefore clears a first binding but can't clear a second one already set in
    // the target.
    for (int a = 0; a < control_action_count; ++a)
        if (b.key2[a] != key_none) put_setting(out, p + "key2_" + control_actions[a].name, key_text(b.key2[a]));
    for (int a = first_pad_line; a < control_action_count; ++a)
        if (b.pad2[a] != pad_none) put_setting(out, p + "pad2_" + control_actions[a].name, pad_text(b.pad2[a]));
}
