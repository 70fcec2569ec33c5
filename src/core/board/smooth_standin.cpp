// Stand-ins for smooth motion's board hooks, until smooth motion lands: the
// scroll hook only counts the writes, a picture "between" frames is the
// newest frame as it stands, a capture draws that frame at once (into the
// board's own parts while the host asks for them), and a reset clears the two
// flags the board carries for it.

#include "core/board/kestrel.h"

void kestrel::on_scroll_write(u32 address) {
    static_cast<void>(address);
    ++scroll_writes;
}

void kestrel::smooth_scroll_offset(f32& x, f32& y) const {
    // TODO: smooth motion: the exact scroll of in-between pictures; until
    // then only a test sets one.
    x = test_scroll_offset[0];
    y = test_scroll_offset[1];
}

bool kestrel::draw_between(double t, bool mode) {
    // TODO: smooth motion: the blend of the two captures around t, and the
    // mode's part in it.
    static_cast<void>(mode);
    last_display_time = t;
    screen_update(frame_bitmap, rectangle{0, frame_bitmap.width - 1, 0, frame_bitmap.height - 1});
    return true;
}

void kestrel::take_snapshot() {}

void kestrel::smooth_capture() {
    // Until captures are kept, a captured frame is drawn as an uncaptured one
    // would be, so the host's picture is the board's.
    capture_held = true;
    if (parts_flag) draw_parts(static_cast<double>(frame_counter), &own_parts, false);
    else screen_update(frame_bitmap, rectangle{0, frame_bitmap.width - 1, 0, frame_bitmap.height - 1});
}

void kestrel::enable_captures(bool on) {
    if (on != captures_on) capture_held = false;
    captures_on = on;
}

void kestrel::forget_smooth_boot_state() {
    snapshot_requested = false;
    smooth_between = false;
}
