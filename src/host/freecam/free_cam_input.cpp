/*
 * Copies SDL's present keyboard, window and gamepad state into the plain record that the free
 * camera's poll reads, so the camera code itself makes no SDL calls. It takes a snapshot and waits
 * for nothing, so the caller's event loop must have pumped SDL's events first for the values to be
 * current.
 */
#include "host/freecam/free_cam_input.h"

void read_free_cam_keys(free_cam_input& in, const bool* keys, SDL_Keymod mod) {
    in.w = keys[SDL_SCANCODE_W];
    in.a = keys[SDL_SCANCODE_A];
    in.s = keys[SDL_SCANCODE_S];
    in.d = keys[SDL_SCANCODE_D];
    in.e = keys[SDL_SCANCODE_E];
    in.q = keys[SDL_SCANCODE_Q];
    in.space = keys[SDL_SCANCODE_SPACE];
    in.left = keys[SDL_SCANCODE_LEFT];
    in.right = keys[SDL_SCANCODE_RIGHT];
    in.up = keys[SDL_SCANCODE_UP];
    in.down = keys[SDL_SCANCODE_DOWN];
    // The masks cover both the left and the right key of each modifier.
    in.ctrl = (mod & SDL_KMOD_CTRL) != 0;
    in.shift = (mod & SDL_KMOD_SHIFT) != 0;
    in.alt = (mod & SDL_KMOD_ALT) != 0;
}

free_cam_pad_input read_free_cam_pad(SDL_Gamepad* pad) {
    free_cam_pad_input p;
    // The record stays at its defaults, with present false, and poll skips it.
    if (!pad) return p;
    p.present = true;
    p.back = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_BACK);
    p.north = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_NORTH);
    p.left_stick = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_LEFT_STICK);
    p.right_stick = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_RIGHT_STICK);
    p.left_shoulder = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER);
    p.right_shoulder = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER);
    // The order is a contract with free_cam_pad_input::axes: poll picks the sticks and triggers by
    // index.
    const SDL_GamepadAxis axes[] = {SDL_GAMEPAD_AXIS_LEFTX,  SDL_GAMEPAD_AXIS_LEFTY,        SDL_GAMEPAD_AXIS_RIGHTX,
                                    SDL_GAMEPAD_AXIS_RIGHTY, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER};
    for (std::size_t i = 0; i < p.axes.size(); ++i) p.axes[i] = SDL_GetGamepadAxis(pad, axes[i]);
    return p;
}

free_cam_input read_free_cam_input(SDL_Window* window, const pad_pair& pads) {
    free_cam_input in;
    int count = 0;
    const bool* keys = SDL_GetKeyboardState(&count);
    // Up has the highest scancode read, so this one check covers every key lookup; if it fails all
    // keys and modifiers read as released.
    if (keys && count > SDL_SCANCODE_UP) read_free_cam_keys(in, keys, SDL_GetModState());
    in.focus = window && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
    in.tick_ns = SDL_GetTicksNS();
    for (std::size_t i = 0; i < pads.size(); ++i) in.pads[i] = read_free_cam_pad(pads[i]);
    return in;
}
