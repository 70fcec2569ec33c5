// Stand-ins for the video renderer's board operations, until the renderer
// lands: no 3D state, no drawing, and of the vertical-blank work only the
// board's own list flip.

#include "core/board/kestrel.h"

void kestrel::init_3d() {}

void kestrel::screen_update(bitmap_rgb32& bitmap, const rectangle& rect) {
    static_cast<void>(bitmap);
    static_cast<void>(rect);
    // The drawing draws the list the board chooses.
    list_to_draw();
}

void kestrel::list_vblank(bool vblank) {
    if (!vblank) return;
    // TODO: video renderer: replay the current list's table-writing commands.
    list_flip();
}

void kestrel::resize_frame() { frame_bitmap.allocate(496, 384); }

void kestrel::forget_video_boot_state() {}

void kestrel::forget_layer_pictures() {
    // TODO: video renderer: its four layer pictures' and the screen's tile-refresh stamps to -1.
}
