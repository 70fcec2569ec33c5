// Stand-ins for the fighter looks' board steps, until the looks land: the
// switch and the players' look assignments are kept, but nothing builds or
// writes a look, so the steps have nothing to do.

#include "core/board/kestrel.h"

void kestrel::patch_hud_tiles() {}

void kestrel::write_ziraved_names(const std::string* first, const std::string* second) {
    static_cast<void>(first);
    static_cast<void>(second);
}

void kestrel::track_ranking_names() {}
