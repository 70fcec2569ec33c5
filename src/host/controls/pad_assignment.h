#pragma once
// Which gamepad each player uses: the players' pad choices ("auto", "none" or
// a kind of pad by its GUID text) turned into the two open gamepads, and the
// Controls rows that change them (Pad, Swap pads, Reset to defaults).

#include <SDL3/SDL_joystick.h>

#include <string>

#include "host/controls/read_controls.h"

struct controls_host;

// pad_assignment.cpp

/// Closes both players' pads and opens one for each by their pad choices:
/// chosen kinds first, then free pads, real gamepads before generated stick layouts.
void assign_pads(const controls_host& h);
/// A gamepad connected (SDL's added event): back to the player who waits for
/// it, else to a player without a pad who chose its kind, else to the first
/// player without one (one waiting for another pad takes only a pad new to
/// the run); the other players keep theirs.
void pad_connected(const controls_host& h, SDL_JoystickID id);
/// A gamepad gone (SDL's removed event): its player waits for it; the other keeps theirs.
void pad_disconnected(const controls_host& h, SDL_JoystickID id);
/// The Pad row: the player's choice steps through "auto", each connected pad and "none", wrapping.
void choose_pad(const controls_host& h, int player, int step);
/// The Swap pads row.
void swap_pads(const controls_host& h);
/// The Reset row: the player's default keys and buttons, "auto", and the pad's set-up mapping forgotten.
void reset_player_controls(const controls_host& h, int player);
/// Closes both players' gamepads (at shut-down).
void close_pads(pad_pair& pads);
/// The Pad row's value: the pad's name, or what the choice is while it has none.
std::string pad_choice_text(const controls_host& h, int player);
