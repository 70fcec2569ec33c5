// Stand-ins for the fighter looks' board steps, until the looks land: the
// looks are never switched on, so these have nothing to do.

#include "core/board/kestrel.h"

void kestrel::looks_frame() {}

bool kestrel::select_screen_shown() { return false; }

void kestrel::patch_hud_tiles() {}

void kestrel::write_ziraved_names(const std::string* first, const std::string* second) {
    static_cast<void>(first);
    static_cast<void>(second);
}

void kestrel::track_ranking_names() {}

// TODO: fighter looks: their code patches. Until they land there are none to
// install, so the image never changes here.
bool kestrel::patch_looks_code(bool on, int slot) {
    static_cast<void>(on);
    static_cast<void>(slot);
    return false;
}
