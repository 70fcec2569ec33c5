#pragma once
// The frame loop's own state: whether it runs, its passes and their times,
// the pacing and its clock, the hold of smooth motion, the player's pause and
// fast forward, and how the run ends. The run holds one; the loop's steps
// read and write it, no other concern keeps any of it.

#include "core/common/types.h"
#include "host/frame/frame_pacing.h"
#include "host/frame/hold_record.h"
#include "host/frame/keyboard_focus.h"
#include "host/frame/pass_clock.h"
#include "host/frame/pass_measures.h"

struct loop_state {
    bool running = false;
    u64 pass_counter = 0;
    u64 loop_start_ns = 0;
    u64 pass_start_ns = 0;
    frame_pacing pacing;
    pass_clock* clock = &sdl_clock();  ///< the loop's time and sleeps
    hold_record hold;
    keyboard_focus keyboard;  ///< the first passes' keyboard check
    bool key_paused = false;   ///< the P key's pause
    bool tab_held = false;     ///< fast forward
    bool record_set = false;   ///< QK_RECORD names a folder: the stream is never fed
    bool no_game_thread = false;  ///< QK_NO_GAME_THREAD: every frame inline
    pass_measures measures;  ///< this pass's times and facts for the trace and the statistics
    bool menu_shown_at_pass_start = false;
    bool replayed = false;     ///< an online frame ran without drawing
    bool core_stopped = false; ///< the V60 met a fatal core error; reported once
    int exit_code = 0;
};
