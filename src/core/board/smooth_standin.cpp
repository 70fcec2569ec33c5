// Stand-ins for smooth motion's board hooks, until smooth motion lands: the
// scroll hook only counts the writes, nothing is captured or kept, and a
// reset clears the two flags the board carries for it.

#include "core/board/kestrel.h"

void kestrel::on_scroll_write(u32 address) {
    static_cast<void>(address);
    ++scroll_writes;
}

void kestrel::smooth_scroll_offset(f32& x, f32& y) const {
    // TODO: smooth motion: the exact scroll of in-between pictures.
    x = 0;
    y = 0;
}

void kestrel::take_snapshot() {}

void kestrel::smooth_capture() {
    // Until captures are kept, a captured frame is drawn as an uncaptured one
    // would be, so the host's picture is the board's.
    screen_update(frame_bitmap, rectangle{0, frame_bitmap.width - 1, 0, frame_bitmap.height - 1});
}

void kestrel::enable_captures(bool on) { captures_on = on; }

void kestrel::forget_smooth_boot_state() {
    snapshot_requested = false;
    smooth_between = false;
}
