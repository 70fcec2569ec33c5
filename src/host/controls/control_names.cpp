/*
 * Turns action indexes and stored binding values into text the player reads. The two binding
 * functions pick a slot from the player's bindings and pass its value to key_name or
 * pad_button_name, which know nothing of players. start_control_name uses the same helpers but
 * also looks at the open pad, as the label depends on its kind. Nothing is cached here, so a
 * changed binding shows at the next call.
 */
#include "host/controls/control_names.h"

#include <SDL3/SDL.h>

#include "host/controls/controls_host.h"
#include "tr/lookup.h"

// Indexed by action number, so an entry out of order mislabels its action. Too few entries still
// compile, so a new action needs its label added here by hand.
const std::array<tr::text, control_action_count> control_label{
    tr::CTL_UP,          tr::CTL_DOWN,       tr::CTL_LEFT,      tr::CTL_RIGHT,     tr::CTL_GUARD,
    tr::CTL_PUNCH,       tr::CTL_KICK,       tr::CTL_GUARD_PUNCH, tr::CTL_PUNCH_KICK, tr::CTL_GUARD_KICK,
    tr::CTL_ALL_THREE,   tr::CTL_START,      tr::CTL_COIN,      tr::CTL_MENU,
};

namespace {

/// The binding in a slot; the caller passes a valid action.
s32 slot_value(const std::array<s32, control_action_count>& first, const std::array<s32, control_action_count>& second,
               int slot, int action) {
    return (slot == 0 ? first : second)[static_cast<std::size_t>(action)];
}

bool valid_action(int action) { return action >= 0 && action < control_action_count; }

// Only ASCII a to z change: "Left Shift" becomes "LEFT SHIFT", while the bytes of a UTF-8 letter
// such as "é" pass through whole.
std::string capitals(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

} // namespace

SDL_Keycode current_layout(SDL_Scancode place) { return SDL_GetKeyFromScancode(place, SDL_KMOD_NONE, false); }

std::string key_name(s32 scancode, layout_lookup layout) {
    // Bindings keep the key's place on the keyboard; the player reads the name
    // their own layout prints there (the US "Z" is "Y" on a German keyboard).
    const auto code = static_cast<SDL_Scancode>(scancode);
    // The layout is asked only for a place strictly between SDL's unknown and count markers; other
    // values go straight to the fallback.
    const SDL_Keycode key = code > SDL_SCANCODE_UNKNOWN && code < SDL_SCANCODE_COUNT ? layout(code) : SDLK_UNKNOWN;
    const char* name = key != SDLK_UNKNOWN ? SDL_GetKeyName(key) : "";
    // A key that SDL can't name gives an empty string here, so the place's name stands in.
    return name && *name ? name : SDL_GetScancodeName(code);
}

std::string control_label_text(int action) {
    return valid_action(action) ? tr::get(control_label[static_cast<std::size_t>(action)]) : std::string();
}

// Letters go by position, whatever the pad prints: the south button is "A" on every kind. The
// triggers and "none" are values outside SDL's button enum, hence the plain int.
std::string pad_button_name(int value) {
    switch (value) {
    case SDL_GAMEPAD_BUTTON_SOUTH: return "A";
    case SDL_GAMEPAD_BUTTON_EAST: return "B";
    case SDL_GAMEPAD_BUTTON_WEST: return "X";
    case SDL_GAMEPAD_BUTTON_NORTH: return "Y";
    case SDL_GAMEPAD_BUTTON_BACK: return "View";
    case SDL_GAMEPAD_BUTTON_GUIDE: return "Guide";
    case SDL_GAMEPAD_BUTTON_START: return "Start";
    case SDL_GAMEPAD_BUTTON_LEFT_STICK: return "Left stick press";
    case SDL_GAMEPAD_BUTTON_RIGHT_STICK: return "Right stick press";
    case SDL_GAMEPAD_BUTTON_LEFT_SHOULDER: return "LB";
    case SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER: return "RB";
    case SDL_GAMEPAD_BUTTON_DPAD_UP: return "D-pad up";
    case SDL_GAMEPAD_BUTTON_DPAD_DOWN: return "D-pad down";
    case SDL_GAMEPAD_BUTTON_DPAD_LEFT: return "D-pad left";
    case SDL_GAMEPAD_BUTTON_DPAD_RIGHT: return "D-pad right";
    case SDL_GAMEPAD_BUTTON_TOUCHPAD: return "Touchpad click";
    case pad_left_trigger: return "LT";
    case pad_right_trigger: return "RT";
    case pad_none: return "-";
    default: break;
    }
    // Paddles and misc buttons by SDL's own names.
    const char* sdl = value >= 0 && value < SDL_GAMEPAD_BUTTON_COUNT
                          ? SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(value))
                          : nullptr;
    // The null check covers both a value outside SDL's range and a button SDL has no string for.
    return sdl ? sdl : "?";
}

std::string key_binding_text(const controls_host& h, int player, int slot, int action) {
    if (!valid_action(action)) return "-";
    const player_bindings& b = h.bindings(player);
    const s32 k = slot_value(b.key, b.key2, slot, action);
    if (k == key_none) return "-";
    return key_name(k);
}

std::string pad_binding_text(const controls_host& h, int player, int slot, int action) {
    if (!valid_action(action)) return "-";
    const player_bindings& b = h.bindings(player);
    const s32 v = slot_value(b.pad, b.pad2, slot, action);
    // Values not listed, pad_none among them, fall to pad_button_name, so the "-" of an empty slot
    // comes from there.
    switch (v) {
    case SDL_GAMEPAD_BUTTON_LEFT_STICK: return tr::get(tr::PAD_LEFT_STICK);
    case SDL_GAMEPAD_BUTTON_RIGHT_STICK: return tr::get(tr::PAD_RIGHT_STICK);
    case SDL_GAMEPAD_BUTTON_DPAD_UP: return tr::get(tr::PAD_DPAD_UP);
    case SDL_GAMEPAD_BUTTON_DPAD_DOWN: return tr::get(tr::PAD_DPAD_DOWN);
    case SDL_GAMEPAD_BUTTON_DPAD_LEFT: return tr::get(tr::PAD_DPAD_LEFT);
    case SDL_GAMEPAD_BUTTON_DPAD_RIGHT: return tr::get(tr::PAD_DPAD_RIGHT);
    case SDL_GAMEPAD_BUTTON_TOUCHPAD: return tr::get(tr::PAD_TOUCHPAD);
    default: return pad_button_name(v);
    }
}

std::string start_control_name(const controls_host& h) {
    constexpr std::size_t start = action_index(control_action::start);
    const player_bindings& b = h.bindings(0);
    SDL_Gamepad* pad = h.pads[0];
    // Only first slots count: a Start bound in pad2 or key2 alone isn't named.
    const s32 v = b.pad[start];
    if (pad && v != pad_none) {
        if (v != SDL_GAMEPAD_BUTTON_START) return capitals(pad_button_name(v));
        // START under the label the pad itself prints on it.
        const char* name = SDL_GetGamepadName(pad);
        // Tested before the type, which could otherwise pick another label.
        if (name && std::string_view(name).find("Steam Deck") != std::string_view::npos) return "MENU";
        switch (SDL_GetGamepadType(pad)) {
        case SDL_GAMEPAD_TYPE_XBOXONE: return "MENU";
        case SDL_GAMEPAD_TYPE_PS3:
        case SDL_GAMEPAD_TYPE_PS4:
        case SDL_GAMEPAD_TYPE_PS5: return "OPTIONS";
        case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO:
        case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_LEFT:
        case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT:
        case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR: return "+";
        default: return "START";
        }
    }
    // Reached with no pad open or its first slot empty. An unbound or nameless key leaves the text
    // empty, and the cap reads START.
    const s32 k = b.key[start];
    const std::string key = k == key_none ? std::string() : capitals(key_name(k));
    return key.empty() ? "START" : key;
}
