// Stand-ins for the video renderer's board operations, until the renderer
// lands: no 3D state, no drawing, and of the vertical-blank work only the
// board's own list flip.

#include "core/board/kestrel.h"

void kestrel::init_3d() {}

void kestrel::screen_update(bitmap_rgb32& bitmap, const rectangle& rect) {
    static_cast<void>(bitmap);
    static_cast<void>(rect);
}

void kestrel::list_vblank(bool vblank) {
    if (!vblank) return;
    // The board flip: bit 0x40 turns over at the vertical blank of every odd
    // frame counted from the last reset.
    if ((list_control[0] & 0x04) && ((frame_counter - static_cast<u64>(boot_frame)) & 1))
        list_control[0] = static_cast<u16>(list_control[0] ^ 0x40);
}

void kestrel::resize_frame() { frame_bitmap.allocate(496, 384); }
