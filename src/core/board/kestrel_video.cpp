// The board's side of the video renderer: the order of one picture, the
// list choice and the vertical-blank step, the render scale's modes. The
// drawing itself lives in core/video.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/board/kestrel.h"
#include "core/board/kestrel_words.h"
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

bool env_once_log_backdrop() {
    static const bool on = std::getenv("QK_LOG_BACKDROP") != nullptr;
    return on;
}

/// The side bands [0, e) and [r, width) of rect's rows: copied out or back in.
void side_copy(bitmap_rgb32& bitmap, const rectangle& rect, s32 e, s32 r, std::vector<u32>& copy, bool back) {
    const rectangle c = clip_to(bitmap, rect);
    if (!back) copy.clear();
    std::size_t at = 0;
    for (s32 y = c.min_y; y <= c.max_y; ++y) {
        u32* row = bitmap.row(y);
        for (const auto& [from, to] : {std::pair{0, std::min(e, bitmap.width)}, std::pair{std::max(r, 0), bitmap.width}}) {
            if (back) {
                std::copy_n(copy.data() + at, to - from, row + from);
                at += static_cast<std::size_t>(to - from);
            } else {
                copy.insert(copy.end(), row + from, row + to);
            }
        }
    }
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

using kestrel_words::scene_word_offset;
/// The scene word while a stage is shown.
constexpr u32 scene_stage = 0x5020F0;
/// RAM B byte that holds 9 while the HUD may be hidden.
constexpr u32 hud_byte_offset = 0x1138;

/// The colour under a shadow over nothing: what the parts behind the 3D show.
u32 parts_under(const void* board, s32 x, s32 y) { return static_cast<const kestrel*>(board)->parts_pixel(x, y); }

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

bool kestrel::tile_skipped(int layer) { return ((env_once_tile_skip() >> (layer & 7)) & 1) != 0; }

void kestrel::draw_tiles(bitmap_rgb32& bitmap, const rectangle& rect, int layer, u32 flags) {
    if (tile_skipped(layer)) return;
    const s32 scale = video.scale;
    const s32 extra = video.extra;
    // The free camera's backdrop shift needs the layer's picture even at 1x.
    const bool shifted_backdrop = (layer & 7) == 4 && free_cam_active();
    if (scale == 1 && extra == 0 && !shifted_backdrop) {
        tiles.x_offset = 0;
        tiles.draw(bitmap, rect, layer, flags);
        return;
    }
    const bool opaque = (flags & tile_layers::opaque) != 0;
    layer_copy copy;
    copy.scale = scale;
    copy.extra = extra;
    copy.wide = video.wide;
    u64 version = 0;
    if ((layer & 7) == 4 && opaque) {
        // The stage backdrop; on a stage, its whole panorama when the art is known.
        build_sky_registry();
        const bool art = !sky.registry.empty() && video.wide;
        prepare_backdrop(layers, tiles, flags, frame_counter, extra, art);
        if (art) lock_sky();
        copy.picture = &layers.backdrop.picture;
        version = layers.backdrop.version;
        copy.stretch = extra > 0 && video.wide;
        smooth_scroll_offset(copy.x, copy.y);
        if (free_cam_active()) {
            copy.x += free_cam.backdrop_shift[0];
            copy.y += free_cam.backdrop_shift[1];
        }
        if (art && sky.lock.shown >= 0 && draw_sky(bitmap, copy.x, copy.y)) return;
        if (std::fabs(copy.x) > max_backdrop_offset || std::fabs(copy.y) > max_backdrop_offset) copy.x = copy.y = 0;
    } else {
        layer_picture& p = prepare_layer(layer, flags);
        copy.picture = &p.picture;
        version = p.version;
        copy.row_first = p.row_first.data();
        copy.row_end = p.row_end.data();
        copy.stretch = extra > 0 && opaque && video.wide;
    }
    if (parts) {
        add_layer_part(layer, *copy.picture, version, copy.stretch, copy.x, copy.y);
        return;
    }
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
    // A captured list is drawn whatever the list control says now.
    if (!video3d.smooth.blending && !lists_enabled()) {
        video3d.interpreter_ran = true;
        return;
    }
    video3d.raster.frame_counter = frame_counter;
    if (pass == 0) fill_looks_hooks();
    kestrel_video::run_display_list(video3d, list_memory_of(list_to_draw()), bitmap, rect, pass);
}

void kestrel::screen_update(bitmap_rgb32& bitmap, const rectangle& rect) {
    using clock = std::chrono::steady_clock;
    const auto since = [](clock::time_point t) {
        return static_cast<u64>(std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - t).count());
    };
    frame_draw_state& f = video;

    // The given names are written for this picture only: the words they
    // replace go back once it is drawn.
    m_name_undo.clear();
    {
        const std::lock_guard lock(names_mutex);
        if (plate_banner || !plate_names[0].empty() || !plate_names[1].empty())
            write_ziraved_names(&plate_names, &m_name_undo);
    }
    if (!m_name_undo.empty()) f.last_refreshed_frame = -1;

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

    // A parts frame keeps only the 3D in the bitmap; a plain one is one whole
    // CPU picture, after which the next parts frame starts from a cleared bitmap.
    redraw_needed = parts != nullptr;
    if (parts) {
        parts_begin(bitmap);
    } else {
        fill_rect(bitmap, rect, background);
        parts_frame.reset = true;
        last_parts = nullptr;
    }

    if (env_once_log_scroll()) {
        const std::vector<u16>& tr = tiles.tile_ram;
        std::fprintf(stderr, "frame %llu tm2 h %04x v %04x tm3 h %04x v %04x ctrl %04x %04x\n",
                     static_cast<unsigned long long>(frame_counter), tr[0x5002], tr[0x5006], tr[0x5003], tr[0x5007],
                     tr[0x5004], tr[0x5006]);
    }

    // Wide decision: a scene word of 0 keeps the last frame's, unless a
    // known 4:3 screen or a known stage backdrop shows.
    const u32 scene = load_le32(ram_b.data() + scene_word_offset);
    if (scene != 0) f.wide = scene == scene_stage;
    // Whether a stage shows: the game's word, or while it is 0 the backdrop search.
    const bool backdrop_known = scene == 0 && find_sky() >= 0;
    stage_drawn = scene != 0 ? scene == scene_stage : backdrop_known;
    const bool log_backdrop = env_once_log_backdrop();
    const u32 key = f.extra > 0 || log_backdrop ? screen_art_key() : 0;
    s32 side_art = -1;
    if (f.extra > 0) {
        side_art = kestrel_video::find_screen_art(screen_arts, key);
        if (side_art >= 0 && scene == 0) f.wide = false;
        else if (scene == 0 && side_art < 0 && !f.wide && backdrop_known) f.wide = true;
    }
    if (env_once_log_wide() && f.wide != f.wide_shown)
        std::fprintf(stderr, "frame %llu: %s\n", static_cast<unsigned long long>(frame_counter), f.wide ? "wide" : "4:3");
    f.wide_shown = f.wide;
    if (log_backdrop && (!f.key_logged || key != f.logged_key)) {
        const u32 tm2_h = tiles.tile_ram[tile_layers::hscroll_base + 2];
        const u32 tm2_v = tiles.tile_ram[tile_layers::vscroll_base + 2];
        std::fprintf(stderr, "frame %llu backdrop %08x scroll %04x %04x cam %02x%02x%02x%02x\n",
                     static_cast<unsigned long long>(frame_counter), key, tm2_h, tm2_v, (scene >> 24) & 0xFF,
                     (scene >> 16) & 0xFF, (scene >> 8) & 0xFF, scene & 0xFF);
        f.key_logged = true;
        f.logged_key = key;
    }
    f.side_art = f.wide ? -1 : side_art;

    free_cam_update();

    draw_tiles(bitmap, rect, 6, 0x10000);
    draw_tiles(bitmap, rect, 4, 0x10000);
    if (parts) {
        // The side bands go under the back layers and again over the 3D, which must not spill into them.
        if (f.side_art >= 0) add_side_parts(bitmap);
        static constexpr int back[] = {2, 0};
        add_merged_layers(false, back);
        kestrel_video::add_layer_rect(*parts, gpu_parts::frame, 0, 0, static_cast<f32>(bitmap.width),
                                      static_cast<f32>(bitmap.height), 0, 0, static_cast<f32>(bitmap.width),
                                      static_cast<f32>(bitmap.height));
        if (f.side_art >= 0) {
            const f32 w = static_cast<f32>(side_bands.picture.width), h = static_cast<f32>(side_bands.picture.height);
            kestrel_video::add_layer_rect(*parts, gpu_parts::side_bands, 0, 0, w, h, 0, 0, w, h);
        }
    } else {
        if (f.side_art >= 0) draw_screen_sides(bitmap);
        draw_tiles(bitmap, rect, 2, 0);
        draw_tiles(bitmap, rect, 0, 0);
    }

    const bool no_polys = env_once_no_polys();
    video3d.second_pass = false;
    video3d.quad_count = 0;
    video3d.object_count = 0;
    video3d.cpu_raster_ms = 0;
    const bool gpu_3d = gpu3d_state.renderer && gpu3d_on && !no_polys;

    if (f.edge_smoothing && !parts && !no_polys) mark_before_3d(bitmap);
    // 3D that would spill into the art's side bands is undone after it (parts cover it with the bands).
    const s32 e = f.extra * f.scale;
    const s32 r = std::min(bitmap.width, e + 496 * f.scale);
    std::vector<u32> sides;
    const bool guard_sides = f.side_art >= 0 && !parts && e >= 1;
    if (guard_sides) side_copy(bitmap, rect, e, r, sides, false);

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
    // A shadow over nothing in a parts frame darkens what the parts behind the 3D show.
    const under_colour under = parts ? parts_under : nullptr;
    if (raster.mode.translucent_shadows) resolve_shadows(raster, bitmap, rect, under, this);

    if (f.edge_smoothing && !no_polys) {
        if (parts && parts->target_3d >= 0) parts->smooth_3d = true;
        else edge_smooth(bitmap, parts != nullptr);
    }
    if (guard_sides) side_copy(bitmap, rect, e, r, sides, true);

    const bool hud_hidden = (f.hide_hud && ram_b[hud_byte_offset] == 9) || free_cam_active();
    if (parts) {
        static constexpr int front[] = {7, 5, 3, 1};
        add_merged_layers(true, std::span<const int>(front, hud_hidden ? 2 : 4));
    } else {
        draw_tiles(bitmap, rect, 7, 0);
        draw_tiles(bitmap, rect, 5, 0);
        if (!hud_hidden) {
            draw_tiles(bitmap, rect, 3, 0);
            draw_tiles(bitmap, rect, 1, 0);
        }
    }

    if (video3d.second_pass) {
        // Pass 1 shows only where the finished picture is dark: parts cannot say that.
        if (parts) parts_frame.redo = true;
        if (!no_polys) {
            keep_bright_pixels(f, bitmap, rect);
            run_display_list(bitmap, rect, 1);
            restore_bright_pixels(f, bitmap, rect);
        }
    }
    if (raster.mode.translucent_shadows) resolve_shadows(raster, bitmap, rect, under, this);
    f.last_quad_count = video3d.quad_count;
    drawn_objects = video3d.object_count;

    // A 4:3 frame on a widened picture without side art gets black bands.
    if (f.extra > 0 && !f.wide && f.side_art < 0 && e >= 1) {
        if (parts) {
            kestrel_video::add_solid_part(*parts, 0, 0, static_cast<f32>(e), static_cast<f32>(bitmap.height), 0);
            kestrel_video::add_solid_part(*parts, static_cast<f32>(r), 0, static_cast<f32>(bitmap.width - r),
                                          static_cast<f32>(bitmap.height), 0);
        } else {
            fill_rect(bitmap, {rect.min_x, std::min(rect.max_x, e - 1), rect.min_y, rect.max_y}, 0);
            fill_rect(bitmap, {std::max(rect.min_x, r), rect.max_x, rect.min_y, rect.max_y}, 0);
        }
    }
    if (parts) parts_end(bitmap);

    if (!m_name_undo.empty()) {
        kestrel_looks::text_layer layer = names_layer();
        kestrel_looks::restore_names(layer, m_name_undo);
        m_name_undo.clear();
        // The layers' pictures still show the names: a redraw of this frame refreshes them.
        f.last_refreshed_frame = -1;
    }
}

void kestrel::redraw() {
    const bool ran = video3d.interpreter_ran;
    const s32 last = video.last_quad_count;
    const s32 objects = drawn_objects;
    // A picture of a frame already run: the backdrop's tile rendering doesn't count it.
    video.redrawing = true;
    if (!capture_drawing) {
        screen_update(frame_bitmap, {0, frame_bitmap.width - 1, 0, frame_bitmap.height - 1});
    } else if (!remembered) {
        std::fill(frame_bitmap.pixels.begin(), frame_bitmap.pixels.end(), 0u);
        redraw_needed = false;
    } else if (remembered_counter == frame_counter || !snapshot.taken || remembered_counter != snapshot.frame_counter) {
        draw_between(remembered_time, true);
    } else {
        // The board ran on since the picture: its video state of that moment is swapped in around it.
        swap_snapshot();
        draw_between(remembered_time, true);
        swap_snapshot();
    }
    video.redrawing = false;
    video3d.interpreter_ran = ran;
    video.last_quad_count = last;
    drawn_objects = objects;
    picture_ready = false;
    parts_ready = false;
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
    parts_frame.reset = true;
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
