// Stand-ins for smooth motion's in-between pictures and layer scroll, until
// they land: the scroll hook only counts the writes, a picture "between"
// frames is the newest frame as it stands, and no scroll sample is kept.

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

void kestrel::record_scroll_sample() {
    // TODO: smooth motion: the frame's scroll registers and the exact position behind them.
}
