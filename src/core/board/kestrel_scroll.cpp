// Sub-pixel scrolling, the board's side: each write of a layer scroll
// register is checked against the game's camera words (a match keeps the
// sub-pixel remainder behind the whole-pixel register), each frame's end keeps
// a sample, and an in-between picture shifts tile map 2 by the position at
// its display time. The emulated machine is never written.

#include <cmath>

#include "core/board/kestrel.h"
#include "core/board/kestrel_words.h"
#include "core/common/byte_order.h"

namespace {

using kestrel_words::x_scroll_word;
using kestrel_words::y_scroll_word;
/// RAM B: the camera words X0, Y0, X1, Y1 and the byte whose bit 0 selects between them.
constexpr u32 camera_words_offset = 0x8004;
constexpr u32 selection_offset = 0x0501;
/// Offsets beyond this many layer pixels on either axis are not shown.
constexpr f32 max_offset = 160.0f;

} // namespace

kestrel_motion::camera_words kestrel::camera_words() const {
    const u8* p = ram_b.data() + camera_words_offset;
    return {load_le16(p), load_le16(p + 2), load_le16(p + 4), load_le16(p + 6)};
}

kestrel_motion::camera_position kestrel::camera_scroll(bool selection) const {
    return kestrel_motion::camera_scroll(camera_words(), selection);
}

bool kestrel::camera_scroll_near(const kestrel_motion::scroll_sample& sample) const {
    // A backdrop picture drawn in place of the layer hides a larger disagreement.
    return kestrel_motion::camera_scroll_near(sample, sky.lock.shown >= 0 ? 160 : 24);
}

void kestrel::on_scroll_write(u32 address) {
    scroll.selection = (ram_b[selection_offset] & 1) != 0;
    const kestrel_motion::camera_position c = camera_scroll(scroll.selection);
    if (address == 0x70A004) {
        scroll.x_matched = c.x_register == tiles.tile_ram[x_scroll_word];
        scroll.x_remainder = scroll.x_matched ? c.exact_x - static_cast<f32>(c.x_register & 0x1FF) : 0.0f;
    } else {
        scroll.y_matched = c.y_register == tiles.tile_ram[y_scroll_word];
        scroll.y_remainder = scroll.y_matched ? c.exact_y - static_cast<f32>(c.y_register & 0x3FF) : 0.0f;
    }
    scroll.write_frame = frame_counter;
}

void kestrel::record_scroll_sample() {
    const u16 x = tiles.tile_ram[x_scroll_word], y = tiles.tile_ram[y_scroll_word];
    const kestrel_motion::camera_words w = camera_words();
    kestrel_motion::scroll_sample& s = scroll_ring[frame_counter & 15];
    s = {};
    s.frame = static_cast<s32>(trunc32(frame_counter));
    s.registers = static_cast<u32>(y) << 16 | x;
    s.x = static_cast<f32>(x & 0x1FF) + scroll.x_remainder;
    s.y = static_cast<f32>(y & 0x3FF) + scroll.y_remainder;
    s.camera_x = (w.x0 >> 5) & 0x1FF;
    s.camera_y = static_cast<u16>(w.y0 + 33) & 0x3FF;
    if (scroll.write_frame == frame_counter && scroll.x_matched && scroll.y_matched) {
        // Where the other selection puts the camera: the next frame's position.
        const kestrel_motion::camera_position next = camera_scroll(!scroll.selection);
        s.next_x = next.exact_x;
        s.next_y = next.exact_y;
        s.next_known = true;
    }
}

f64 kestrel::scroll_at(kestrel_motion::scroll_axis axis) const {
    return kestrel_motion::scroll_at(scroll_ring, static_cast<s64>(frame_counter) - 1, picture_time + 2, axis);
}

bool kestrel::exact_scroll(f64& x, f64& y) const {
    if (!video3d.smooth.blending || frame_counter == 0) return false;
    const u64 last = frame_counter - 1;
    const kestrel_motion::scroll_sample& s = scroll_ring[last & 15];
    if (s.frame != static_cast<s32>(trunc32(last))) return false;
    if (scroll_from_camera) {
        x = s.camera_x;
        y = s.camera_y;
    } else {
        x = s.x + scroll_at(kestrel_motion::scroll_axis::x);
        y = s.y + scroll_at(kestrel_motion::scroll_axis::y);
    }
    return true;
}

void kestrel::smooth_scroll_offset(f32& dx, f32& dy) const {
    dx = dy = 0;
    f64 x = 0, y = 0;
    if (!exact_scroll(x, y)) return;
    const f64 rx = tiles.tile_ram[x_scroll_word] & 0x1FF, ry = tiles.tile_ram[y_scroll_word] & 0x3FF;
    const f32 ox = static_cast<f32>(kestrel_motion::wrap_scroll(rx - x, 512));
    const f32 oy = static_cast<f32>(kestrel_motion::wrap_scroll(y - ry, 1024));
    if (!(std::fabs(ox) <= max_offset) || !(std::fabs(oy) <= max_offset)) return;
    dx = ox;
    dy = oy;
}
