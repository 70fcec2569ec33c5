// The steps around every board frame the host runs outside online play:
// before it, the controls go into the board and their hotkeys are acted on;
// after it, the frame is counted, the hold of smooth motion kept, the test
// RAM log written and the frame's sound moved on.

#include <SDL3/SDL.h>

#include "core/sound/frame_sound.h"
#include "host/host_program.h"
#include "host/testrun/test_run.h"
#include "online/online.h"

std::atomic<bool> restart_request{false};

int host_program::read_controls_now() {
    // The read keeps the play style the last reset applied.
    pc_play_style = game.pc_style;
    return read_controls(*board, player_pads, input_states, settings.p1, settings.p2);
}

bool host_program::before_frame() {
    if (const int action = read_controls_now(); action != hotkey_none) act_on_hotkey(events_scene(), action);
    // An open menu stops the game, cheats included.
    if (pause.menu_shown()) return false;
    if (settings.infinite_energy != 0 || settings.one_hit_ko || settings.no_time_limit)
        board->apply_cheats(settings.infinite_energy, settings.one_hit_ko != 0, settings.no_time_limit != 0);
    return true;
}

bool host_program::after_frame(bool fast) {
    ++loop.pacing.frames_done;
    tests->ram.write(*board, loop.pacing.frames_done);

    if (restart_request.exchange(false) && game.pc_style) {
        // The game left its attract loop: the PC style starts it afresh.
        game.restart(game_view(), true);
        board->audio_out.clear();
        return false;
    }

    // A hold draws each frame's own picture, so no blend crosses the cut.
    // It is drawn whole, even while the GPU composes: the pass makes no
    // picture during a hold, so parts drawn here would never be put together
    // and the window would keep the last composed one; the whole picture is
    // uploaded by the pass as it is.
    const bool held = loop.hold.active;
    if (board->capture_drawing && held) board->draw_between(static_cast<double>(board->frame_counter), false);

    // The capture count is the frame's objects: a repeated list keeps the count its capture gave.
    const hold_record::change edge = loop.hold.update(board->drawn_objects, board->find_sky());
    if (!loop.hold.active || !loop.hold.enabled) picture.changed = true;
    if (edge == hold_record::change::began) {
        loop.hold.start_frame = board->frame_counter;
    } else if (edge == hold_record::change::ended) {
        f32 fraction = 0;
        s32 previous = -1, newest = -1;
        board->smooth_status(fraction, previous, newest, nullptr);
        if (newest < 0 || static_cast<u64>(newest) + 1 < loop.hold.start_frame) board->smooth_restart();
    }

    // A recording takes every frame's sound once it started; before, the sound is thrown away.
    if (std::optional<recording>& recorder = tests->recorder; recorder && recorder->started()) {
        recorder->add_sound(board->audio_out);
    } else if (audio && !fast && !loop.record_set) {
        if (SDL_GetAudioStreamQueued(audio) == 0) ++tests->stats.sound_dropouts;
        const sound_bytes sound = frame_sound(board->audio_out);
        if (sound.size > 0) SDL_PutAudioStreamData(audio, sound.data, sound.size);
    }
    board->audio_out.clear();
    return true;
}

void host_program::online_frame(bool replaying) {
    // A re-simulated frame is not drawn: its picture would never be shown.
    board->draw_enabled = !replaying;
    board->run_frame();
    board->draw_enabled = true;
    if (replaying) loop.replayed = true;
}

void host_program::online_step_done() {
    // Smooth motion must not blend across frames that ran without drawing.
    if (!loop.replayed) return;
    loop.replayed = false;
    board->smooth_restart();
}
