// Stand-in for the select-screen tile patch's end-of-frame step, until the
// patch lands: nothing is ever installed, so nothing is applied.

#include "core/board/kestrel.h"

void kestrel::apply_tile_patch() {}
