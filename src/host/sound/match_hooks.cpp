// The host's side of an online match's sound: the match sound holder and its
// hooks in the netplay adapter, the begin of a match and its end.

#include "core/rec/runtime.h"
#include "host/host_program.h"
#include "online/online.h"

void host_program::install_match_sound() {
    sounds.match = std::make_unique<match_sound>();
    match_sound& m = *sounds.match;
    qk1net::Adapter& a = online->adapter;
    a.sound_start = [this] { match_begin(); };
    a.sound_out = [&m](std::vector<u8>& bytes) { m.take_bytes(bytes); };
    a.watch_sound_out = [&m](std::vector<u8>& bytes) { m.take_frame(bytes); };
    a.sound_played = [&m] { return m.queued_frames(); };
}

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
    key_paused = false;
}

void host_program::match_sound_over() {
    if (sounds.match) sounds.match->give_back(*board);
}
