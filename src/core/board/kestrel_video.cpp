// The board's side of the video renderer: the order of one picture, the
// list choice and the vertical-blank step, the render scale's modes. The
// drawing itself lives in core/video.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/board/kestrel.h"
#include "core/common/byte_order.h"
#include "core/common/row_pool.h"

namespace {

using namespace kestrel_video;

bool env_once_no_polys() {
    static const bool on = std::getenv("QK_NO_POLYS") != nullptr;
    return on;
}

bool env_once_log_scroll() {
    static const bool on = std::getenv("QK_LOG_SCROLL") != nullptr;
    return on;
}

bool env_once_log_wide() {
    static const bool on = std::getenv("QK_LOG_WIDE") != nullptr;
    return on;
}

/// QK_TILE_SKIP: a hexadecimal number; bit n hides layer n.
u32 env_once_tile_skip() {
    static const u32 bits = [] {
        const char* v = std::getenv("QK_TILE_SKIP");
        return v ? static_cast<u32>(std::strtoul(v, nullptr, 16)) : 0u;
    }();
    return bits;
}

/// Sub-pixel scrolls beyond this many layer pixels are not shown.
constexpr f32 max_backdrop_offset = 24.0f;

/// The scene word at RAM B 0x17F0: 0x5020F0 while a stage is shown.
constexpr u32 scene_word_offset = 0x17F0;
constexpr u32 scene_stage = 0x5020F0;
/// RAM B byte that holds 9 while the HUD may be hidden.
constexpr u32 hud_byte_offset = 0x1138;

} // namespace

void kestrel::init_3d() {
    video3d.scene.init();
    video3d.scene.view.scale = 1.0f;
    list_control = {};
}

bool kestrel::lists_enabled() const { return (list_control[1] & 0x1F) == 0x1F; }

kestrel_video::list_memory kestrel::list_memory_of(u32 list) const {
    return {lists[list & 1], palette_ram, colour_table, palette_rgb[0], polygons, frame_counter};
}

void kestrel::draw_tiles(bitmap_rgb32& bitmap, const rectangle& rect, int layer, u32 flags) {
    if ((env_once_tile_skip() >> (layer & 7)) & 1) return;
    const s32 scale = video.scale;
    const s32 extra = video.extra;
    // TODO: free camera: layer 4 goes through its picture while the free camera is active.
    if (scale == 1 && extra == 0) {
        tiles.x_offset = 0;
        tiles.draw(bitmap, rect, layer, flags);
        return;
    }
    const bool opaque = (flags & tile_layers::opaque) != 0;
    layer_copy copy;
    copy.scale = scale;
    copy.extra = extra;
    copy.wide = video.wide;
    if ((layer & 7) == 4 && opaque) {
        // The stage backdrop.
        // TODO: backdrop art: its mode once the backdrop registry holds entries, the lock and the art drawn in place.
        const bool art = false;
        prepare_backdrop(layers, tiles, flags, frame_counter, extra, art);
        copy.picture = &layers.backdrop.picture;
        copy.stretch = extra > 0 && video.wide;
        smooth_scroll_offset(copy.x, copy.y);
        if (std::fabs(copy.x) > max_backdrop_offset || std::fabs(copy.y) > max_backdrop_offset) copy.x = copy.y = 0;
    } else {
        layer_picture& p = prepare_layer(layer, flags);
        copy.picture = &p.picture;
        copy.row_first = p.row_first.data();
        copy.row_end = p.row_end.data();
        copy.stretch = extra > 0 && opaque && video.wide;
    }
    // TODO: picture parts: a frame built as parts takes the layer as a part.
    copy_layer_picture(bitmap, copy, layers, row_pool::instance());
}

void kestrel::prepare_layers() {
    const s32 n = kestrel_video::prepare_layers(layers, tiles, frame_counter, video.scale, video.extra,
                                                row_pool::instance());
    video.stats.layers_prepared += static_cast<u64>(n);
}

kestrel_video::layer_picture& kestrel::prepare_layer(int layer, u32 flags) {
    return kestrel_video::prepare_layer(layers, tiles, layer, flags, frame_counter, video.extra);
}

void kestrel::run_display_list(bitmap_rgb32& bitmap, const rectangle& rect, int pass) {
    if (!lists_enabled()) {
        video3d.interpreter_ran = true;
        return;
    }
    video3d.raster.frame_counter = frame_counter;
    kestrel_video::run_display_list(video3d, list_memory_of(list_to_draw()), bitmap, rect, pass);
}

void kestrel::screen_update(bitmap_rgb32& bitmap, const rectangle& rect) {
    using clock = std::chrono::steady_clock;
    const auto since = [](clock::time_point t) {
        return static_cast<u64>(std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - t).count());
    };
    frame_draw_state& f = video;

    // Tile refresh, once per emulated frame.
    if (f.last_refreshed_frame != static_cast<s64>(frame_counter)) {
        const auto t = clock::now();
        tiles.refresh(palette_rgb.data());
        f.last_refreshed_frame = static_cast<s64>(frame_counter);
        ++f.stats.tile_refreshes;
        f.stats.refresh_ns += since(t);
    }
    const u32 background = palette_rgb[0];
    {
        const auto t = clock::now();
        prepare_layers();
        f.stats.prepare_ns += since(t);
    }

    // The game's own scene word decides whether a stage shows; while it is 0
    // the flag keeps its last value.
    // TODO: backdrop art: decide from the stage-backdrop search while the word is 0.
    if (const u32 scene = load_le32(ram_b.data() + 0x17F0); scene != 0) stage_drawn = scene == 0x5020F0;

    fill_rect(bitmap, rect, background);

    if (env_once_log_scroll()) {
        const std::vector<u16>& tr = tiles.tile_ram;
        std::fprintf(stderr, "frame %llu tm2 h %04x v %04x tm3 h %04x v %04x ctrl %04x %04x\n",
                     static_cast<unsigned long long>(frame_counter), tr[0x5002], tr[0x5006], tr[0x5003], tr[0x5007],
                     tr[0x5004], tr[0x5006]);
    }

    // Wide decision: a scene word of 0 keeps the last frame's.
    const u32 scene = load_le32(ram_b.data() + scene_word_offset);
    if (scene != 0) f.wide = scene == scene_stage;
    // TODO: screen art: with extra columns, the side art and the backdrop search decide too.
    if (env_once_log_wide() && f.wide != f.wide_shown)
        std::fprintf(stderr, "frame %llu: %s\n", static_cast<unsigned long long>(frame_counter), f.wide ? "wide" : "4:3");
    f.wide_shown = f.wide;

    draw_tiles(bitmap, rect, 6, 0x10000);
    draw_tiles(bitmap, rect, 4, 0x10000);
    draw_tiles(bitmap, rect, 2, 0);
    draw_tiles(bitmap, rect, 0, 0);

    const bool no_polys = env_once_no_polys();
    video3d.second_pass = false;
    video3d.quad_count = 0;
    video3d.cpu_raster_ms = 0;
    const bool gpu_3d = gpu3d_state.renderer && gpu3d_on && !no_polys;

    if (f.edge_smoothing && !no_polys) mark_before_3d(bitmap);

    if (gpu_3d) {
        gpu3d_begin_frame(bitmap);
        run_display_list(bitmap, rect, 0);
        draw_gpu3d(bitmap);
        const kestrel_video::gpu3d_frame_values& g = gpu3d_state.frame;
        f.stats.gpu_used = g.by_gpu;
        f.stats.gpu_3d_ms = g.by_gpu ? g.time_ms : 0;
        f.stats.cpu_3d_ms = video3d.cpu_raster_ms + (g.by_gpu ? 0 : g.time_ms);
    } else {
        if (!no_polys) run_display_list(bitmap, rect, 0);
        f.stats.cpu_3d_ms = video3d.cpu_raster_ms;
        f.stats.gpu_3d_ms = 0;
        f.stats.gpu_used = false;
    }

    raster_state& raster = video3d.raster;
    if (raster.mode.translucent_shadows) resolve_shadows(raster, bitmap, rect, nullptr, nullptr);
    // TODO: edge smoothing of the 3D's edges.

    const bool hud_hidden = f.hide_hud && ram_b[hud_byte_offset] == 9;
    draw_tiles(bitmap, rect, 7, 0);
    draw_tiles(bitmap, rect, 5, 0);
    if (!hud_hidden) {
        draw_tiles(bitmap, rect, 3, 0);
        draw_tiles(bitmap, rect, 1, 0);
    }

    if (video3d.second_pass && !no_polys) {
        keep_bright_pixels(f, bitmap, rect);
        run_display_list(bitmap, rect, 1);
        restore_bright_pixels(f, bitmap, rect);
    }
    if (raster.mode.translucent_shadows) resolve_shadows(raster, bitmap, rect, nullptr, nullptr);
    f.last_quad_count = video3d.quad_count;

    // A 4:3 frame on a widened picture gets black bands.
    const s32 e = f.extra * f.scale;
    if (f.extra > 0 && !f.wide && e >= 1) {
        const s32 r = std::min(bitmap.width, e + 496 * f.scale);
        fill_rect(bitmap, {rect.min_x, std::min(rect.max_x, e - 1), rect.min_y, rect.max_y}, 0);
        fill_rect(bitmap, {std::max(rect.min_x, r), rect.max_x, rect.min_y, rect.max_y}, 0);
    }
}

void kestrel::redraw() {
    const bool ran = video3d.interpreter_ran;
    const s32 last = video.last_quad_count;
    if (!captures_on) screen_update(frame_bitmap, {0, frame_bitmap.width - 1, 0, frame_bitmap.height - 1});
    else std::fill(frame_bitmap.pixels.begin(), frame_bitmap.pixels.end(), 0u);  // TODO: smooth motion's captures
    video3d.interpreter_ran = ran;
    video.last_quad_count = last;
}

void kestrel::list_vblank(bool vblank) {
    if (!vblank) return;
    if (!video3d.interpreter_ran && lists_enabled()) {
        const u32 selected = (list_control_effective() & 0x40) ? 1 : 0;
        replay_list_tables(video3d, list_memory_of(selected));
    }
    video3d.interpreter_ran = false;
    list_flip();
}

void kestrel::set_scale(int s) {
    const int clamped = std::clamp(s, 1, 12);
    video.scale = clamped;
    raster_mode& m = video3d.raster.mode;
    // QK_FIXED_RASTER keeps the fixed-point walk at every scale.
    const bool own = s >= 2 && std::getenv("QK_FIXED_RASTER") == nullptr;
    if (s <= 1) m = {false, false, 1};
    else if (video.arcade_shadows) m = {own, false, clamped};
    else m = {own, true, 1};
    resize_frame();
}

void kestrel::set_arcade_shadows(bool on) {
    if (on == video.arcade_shadows) return;
    video.arcade_shadows = on;
    set_scale(video.scale);
}

void kestrel::set_aspect(float a) {
    video.aspect = kestrel_video::clamp_aspect(a);
    video.extra = kestrel_video::extra_columns(video.aspect);
    resize_frame();
}

void kestrel::resize_frame() {
    const s32 s = video.scale;
    frame_bitmap.allocate(2 * s * (video.extra + 248), 384 * s);
    // TODO: picture parts: the next parts frame clears the whole frame bitmap.
    layers.backdrop.picture.allocate(tile_layers::screen_width + 2 * video.extra, kestrel_video::layer_height);
    layers.backdrop.frame = kestrel_video::never_drawn;
    tiles.x_offset = 0;
    view_t& view = video3d.scene.view;
    const f32 old_extra = view.extra;
    f32 left = view.left, right = view.right;
    if (old_extra > 0 && left < 0) {
        left += old_extra;
        right -= old_extra;
    }
    view.scale = static_cast<f32>(s);
    view.extra = static_cast<f32>(video.extra);
    kestrel_video::set_viewport(view, static_cast<f32>(view.centre_x), static_cast<f32>(view.centre_y), left, right,
                                view.top, view.bottom);
    kestrel_video::update_clip_slopes(view, video3d.raster.mode.own_rasteriser);
    video.bright_mask.clear();
    video.bright_copy.clear();
    video.bright_width = video.bright_height = 0;
}

void kestrel::forget_video_boot_state() { forget_layer_pictures(); }

void kestrel::forget_layer_pictures() {
    // The next draw refreshes the tiles and draws every layer picture again.
    video.last_refreshed_frame = -1;
    for (kestrel_video::layer_picture& p : layers.layers) p.frame = kestrel_video::never_drawn;
    layers.backdrop.frame = kestrel_video::never_drawn;
}
