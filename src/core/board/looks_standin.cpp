// Stand-ins for the fighter looks' board steps, until the looks land: the
// switch and the players' look assignments are kept, but nothing builds or
// writes a look, so the steps have nothing to do.

#include "core/board/kestrel.h"

void kestrel::looks_frame() {}

bool kestrel::select_screen_shown() { return false; }

void kestrel::rebuild_opponent_looks() {}

// TODO: fighter looks: the switches' work on the image and the players'
// records.
void kestrel::set_looks_enabled(bool on, bool mix, bool opponents) {
    looks_on = on;
    looks_mix = mix;
    opponent_looks = opponents;
    select_seen = false;
}

void kestrel::looks_clear() {
    select_seen = false;
    select_frame = -1;
}
