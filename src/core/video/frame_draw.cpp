/*
 * Helpers that work directly on the rows of a 32-bit picture: cutting and filling rectangles,
 * tagging pixels, and saving bright pixels to put them back later. keep_bright_pixels has to run
 * before the drawing it guards against and restore_bright_pixels after it, with the same
 * rectangle, because the mask and copy in frame_draw_state still hold older pixels outside it.
 */
#include "core/video/frame_draw.h"

#include <algorithm>

#include "core/common/row_pool.h"

namespace kestrel_video {

// Both ends are inclusive: in a picture 320 wide, min_x -5 becomes 0 and max_x 400 becomes 319.
rectangle clip_to(const bitmap_rgb32& bitmap, const rectangle& rect) {
    return {std::max(rect.min_x, 0), std::min(rect.max_x, bitmap.width - 1), std::max(rect.min_y, 0),
            std::min(rect.max_y, bitmap.height - 1)};
}

void fill_rect(bitmap_rgb32& bitmap, const rectangle& rect, u32 colour) {
    const rectangle r = clip_to(bitmap, rect);
    for (s32 y = r.min_y; y <= r.max_y; ++y) std::fill(bitmap.row(y) + r.min_x, bitmap.row(y) + r.max_x + 1, colour);
}

void mark_before_3d(bitmap_rgb32& bitmap) {
    row_pool::instance().run(
        bitmap.height,
        [&bitmap](s32 from, s32 to) {
            for (s32 y = from; y < to; ++y) {
                u32* row = bitmap.row(y);
                for (s32 x = 0; x < bitmap.width; ++x) row[x] |= tag_before_3d;
            }
        },
        1, false);
}

void keep_bright_pixels(frame_draw_state& state, const bitmap_rgb32& bitmap, const rectangle& rect) {
    // A new size needs a fresh zeroed mask, since the index y x width + x would land on other
    // pixels.
    if (state.bright_width != bitmap.width || state.bright_height != bitmap.height) {
        const std::size_t size = static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height);
        state.bright_mask.assign(size, 0);
        state.bright_copy.assign(size, 0);
        state.bright_width = bitmap.width;
        state.bright_height = bitmap.height;
    }
    const rectangle r = clip_to(bitmap, rect);
    for (s32 y = r.min_y; y <= r.max_y; ++y) {
        const u32* row = bitmap.row(y);
        const std::size_t base = static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.width);
        for (s32 x = r.min_x; x <= r.max_x; ++x) {
            const u32 p = row[x];
            state.bright_copy[base + x] = p;
            // One channel above 8 is enough: 0x080808 counts as dark, 0x000900 as bright. The top
            // byte is not tested.
            state.bright_mask[base + x] = ((p & 0xFF) > 8 || ((p >> 8) & 0xFF) > 8 || ((p >> 16) & 0xFF) > 8) ? 1 : 0;
        }
    }
}

void restore_bright_pixels(const frame_draw_state& state, bitmap_rgb32& bitmap, const rectangle& rect) {
    // A mask of another size has indices that don't fit this picture, so nothing is put back.
    if (state.bright_width != bitmap.width || state.bright_height != bitmap.height) return;
    const rectangle r = clip_to(bitmap, rect);
    for (s32 y = r.min_y; y <= r.max_y; ++y) {
        u32* row = bitmap.row(y);
        const std::size_t base = static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.width);
        for (s32 x = r.min_x; x <= r.max_x; ++x)
            if (state.bright_mask[base + x]) row[x] = state.bright_copy[base + x];
    }
}

} // namespace kestrel_video
