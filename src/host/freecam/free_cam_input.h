#pragma once
// The free camera's input record filled from SDL: the keyboard's state
// array and modifiers, the window's focus, the tick and the two players' pads.

#include <SDL3/SDL.h>

#include "host/controls/read_controls.h"
#include "host/freecam/free_cam_control.h"

/// The keys from a scancode state array and the modifier state.
void read_free_cam_keys(free_cam_input& in, const bool* keys, SDL_Keymod mod);
/// One pad's buttons and axes; absent for null.
free_cam_pad_input read_free_cam_pad(SDL_Gamepad* pad);
/// The whole record for this pass.
free_cam_input read_free_cam_input(SDL_Window* window, const pad_pair& pads);
