// The controls before each board frame: the board's input bytes from the
// keyboard and the players' gamepads, and the gamepad hotkeys acted on.

#include "host/frame_steps_standin.h"
#include "host/host_program.h"

bool host_program::start_frame() {
    if (!before_frame(*board)) return false;
    read_frame_controls();
    return true;
}

void host_program::read_frame_controls() {
    // The read keeps the play style the last reset applied.
    pc_play_style = pc_style;
    switch (static_cast<control_hotkey>(read_controls(*board, player_pads, input_states, settings.p1, settings.p2))) {
    case control_hotkey::none: break;
    case control_hotkey::pause_menu:
        // TODO: menus: open the pause menu, and re-arm input_states when it closes.
        break;
    case control_hotkey::next_window_scale:
        // TODO: render scale: apply it to the picture and the window.
        settings.scale = settings.scale % 4 + 1;
        settings.changed = true;
        break;
    case control_hotkey::next_picture_shape:
        // TODO: picture shape: apply it and refit the window.
        settings.picture_shape = (settings.picture_shape + 1) % 5;
        settings.changed = true;
        break;
    }
}
