// The board's side of the picture parts: the entry the host draws through,
// and the steps the frame drawing takes while a frame is built as parts.

#include <chrono>

#include "core/board/kestrel.h"
#include "core/common/row_pool.h"

int kestrel::draw_parts(double t, gpu_parts* out, bool mode) {
    if (out) kestrel_video::clear_parts(*out);
    last_parts = nullptr;
    // Parts pay only for a scaled or widened picture.
    if (!out || !capture_drawing || (video.scale == 1 && video.extra == 0)) return draw_between(t, mode) ? 2 : 0;
    parts = out;
    parts_frame.redo = false;
    const bool drew = draw_between(t, mode);
    parts = nullptr;
    if (!drew) return 0;
    if (parts_frame.redo) {
        // Not expressible as parts: the whole picture straight into the frame bitmap.
        kestrel_video::clear_parts(*out);
        video.redrawing = true;
        draw_between(t, mode);
        video.redrawing = false;
        return 2;
    }
    last_parts = out;
    // The host shows what it draws; a picture kept for later (a capture) is
    // not shown, so later frames keep listing their changes from the last
    // shown one.
    if (mode) kestrel_video::parts_shown(parts_frame);
    return 1;
}

u32 kestrel::parts_pixel(int x, int y) const {
    return parts ? kestrel_video::parts_pixel_lookup(*parts, x, y, gpu_parts::frame) : 0;
}

void kestrel::parts_begin(bitmap_rgb32& bitmap) {
    kestrel_video::parts_begin(parts_frame, *parts, video3d.dirty_rows, bitmap, palette_rgb[0], row_pool::instance());
}

void kestrel::parts_end(bitmap_rgb32& bitmap) {
    kestrel_video::parts_end(parts_frame, *parts, video3d.dirty_rows, bitmap, video.edge_smoothing,
                             row_pool::instance());
}

void kestrel::add_layer_part(int layer, const bitmap_rgb32& picture, u64 version, bool stretch, f32 shift_x,
                             f32 shift_y) {
    kestrel_video::add_layer_part(part_layers, *parts, {video.scale, video.extra}, layer, picture, version, stretch,
                                  shift_x, shift_y, row_pool::instance());
}

void kestrel::add_merged_layers(bool front, std::span<const int> numbers) {
    std::array<kestrel_video::merge_source, 4> sources{};
    int count = 0;
    for (const int n : numbers) {
        if (count == static_cast<int>(sources.size()) || tile_skipped(n)) continue;
        kestrel_video::layer_picture& p = prepare_layer(n, 0);
        sources[static_cast<std::size_t>(count++)] = {&p.picture, p.row_first.data(), p.row_end.data(), p.version};
    }
    kestrel_video::merged_layer_picture& m = front ? part_layers.front : part_layers.back;
    const kestrel_video::parts_geometry g{video.scale, video.extra};
    kestrel_video::merge_layers(m, part_layers.generations, g, video.wide, sources.data(), count);
    const s32 index = front ? gpu_parts::front_merged : gpu_parts::back_merged;
    const bitmap_rgb32& pic = m.picture;
    parts->layers[static_cast<std::size_t>(index)] = {pic.pixels.data(), pic.width, pic.height, pic.width, m.counter};
    const f32 s = static_cast<f32>(video.scale);
    kestrel_video::add_layer_rect(*parts, index, 0, 0, static_cast<f32>(pic.width), kestrel_video::layer_height, 0,
                                  0, static_cast<f32>(pic.width) * s, kestrel_video::layer_height * s);
}

void kestrel::edge_smooth(bitmap_rgb32& bitmap, bool parts_present) {
    const auto start = std::chrono::steady_clock::now();
    kestrel_video::edge_smooth(smoothing, bitmap, parts_present ? parts : nullptr, video3d.dirty_rows,
                               row_pool::instance());
    video.stats.smooth_ns += static_cast<u64>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}
