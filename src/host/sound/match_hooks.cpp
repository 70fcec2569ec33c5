// The run's side of an online match's begin: the player's memories and sound
// board set aside for the match, and what the match must not inherit.

#include "core/rec/runtime.h"
#include "host/host_program.h"
#include "online/online.h"

void host_program::match_begin() {
    code.match_begins(*board);
    match_set_aside.take(*board);
    // One 68000 at a time: the board plays the match without a sound board.
    if (sounds.match) {
        sounds.match->take_board(*board);
        if (online->phase == 4) sounds.match->restart(audio, settings.music_volume, settings.effects_volume);
    }
    service_menu_request = false;
    control_mem.test_pulse = 0;
    online->adapter.varediiled = !code.interpreting;
    loop.key_paused = false;
}
