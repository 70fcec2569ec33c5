#pragma once
// The names of controls: each action's label, what a key or pad slot holds,
// the pad buttons' display names, and the name of player 1's Start control
// for the prompts that ask for it.

#include <SDL3/SDL_keyboard.h>

#include <array>
#include <string>

#include "host/controls/bindings.h"
#include "tr/messages.h"

struct controls_host;

/// The message of each action's label, in action order.
extern const std::array<tr::text, control_action_count> control_label;

// control_names.cpp

/// The key a place on the keyboard holds in a layout.
using layout_lookup = SDL_Keycode (*)(SDL_Scancode place);
/// The keyboard's current layout, as SDL reads it from the system.
SDL_Keycode current_layout(SDL_Scancode place);
/// A key's name as the keyboard's layout shows it (SDL's key name for the key
/// at that place), else SDL's name of the place; what settings.ini stores
/// stays the place's name.
std::string key_name(s32 scancode, layout_lookup layout = current_layout);
/// The action's label in the current language; empty for an index outside the actions.
std::string control_label_text(int action);
/// A pad binding's display name: the face buttons by letter, the triggers LT and RT, "-" for none.
std::string pad_button_name(int value);
/// A key slot (slot kind 0 the first key, 1 the second): key_name, "-" for none.
std::string key_binding_text(const controls_host& h, int player, int slot, int action);
/// A pad slot: the sticks, D-pad and touchpad by translated names, else pad_button_name.
std::string pad_binding_text(const controls_host& h, int player, int slot, int action);
/// Player 1's Start control as a key cap: the pad's own label for START, else the button or key in capitals.
std::string start_control_name(const controls_host& h);
