// Stand-ins for smooth motion's board hooks, until smooth motion lands: the
// scroll hook only counts the writes, nothing is captured or kept, and a
// reset clears the two flags the board carries for it.

#include "core/board/kestrel.h"

void kestrel::on_scroll_write(u32 address) {
    static_cast<void>(address);
    ++scroll_writes;
}

void kestrel::take_snapshot() {}

void kestrel::smooth_capture() {
    // A capture draws the list the board would draw.
    list_to_draw();
}

void kestrel::enable_captures(bool on) { captures_on = on; }

void kestrel::forget_smooth_boot_state() {
    snapshot_requested = false;
    smooth_between = false;
}
