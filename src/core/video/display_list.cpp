// The display-list walk. Bounds (the lists are untrusted): a walk ends after
// one lap of the ring (0x8000 words walked), so a list that never ends, or a
// command whose length runs past a lap, stops there; a table command writes
// at most the entries one lap can hold (16381) and drops each entry outside
// its table (object table 0xC0000 words, polygon RAM 0x400000 words, 256
// lighting entries); the pools drop what does not fit.

#include "core/video/display_list.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>

namespace kestrel_video {

namespace {

constexpr u32 ring = display_state::ring_words;
/// Entries of a table command that fit in one lap after its 6-word head.
constexpr u64 lap_entries = (ring - 6) / 2;

void write_object_table(scene_3d& scene, const list_reader& list, u32 n) {
    const u32 address = list.dword(n + 2);
    const u32 entries = list.dword(n + 4) + 1;  // count + 1 words; wraps to 0 for 0xFFFFFFFF
    const u64 limit = std::min<u64>(entries, lap_entries);
    for (u64 i = 0; i < limit; ++i) {
        const u32 index = address - 0x40000u + static_cast<u32>(i);
        if (index < scene.object_table.size())
            scene.object_table[index] = static_cast<u16>(list.dword(n + 6 + 2 * static_cast<u32>(i)));
    }
}

void write_polygon_ram(scene_3d& scene, const list_reader& list, u32 n) {
    const u32 address = list.dword(n + 2);
    const u64 limit = std::min<u64>(list.dword(n + 4), lap_entries);
    for (u64 i = 0; i < limit; ++i) {
        const u32 index = address - 0x800000u + static_cast<u32>(i);
        if (index < scene.polygon_ram.size()) scene.polygon_ram[index] = list.dword(n + 6 + 2 * static_cast<u32>(i));
    }
}

void write_lighting(scene_3d& scene, const list_reader& list, u32 n) {
    const u32 first = list.dword(n + 2);
    const u64 limit = std::min<u64>(list.dword(n + 4), lap_entries);
    for (u64 i = 0; i < limit; ++i) {
        const u32 index = first + static_cast<u32>(i);
        if (index >= scene.view.lighting.size()) continue;
        const u32 v = list.dword(n + 6 + 2 * static_cast<u32>(i));
        light_entry& e = scene.view.lighting[index];
        e.ambient = static_cast<f32>((v >> 8) & 0xFF) / 255.0f;
        e.diffuse = static_cast<f32>(v & 0xFF) / 255.0f;
        e.specular = static_cast<f32>((v >> 16) & 0xFF) / 255.0f;
        e.power = static_cast<s32>(v >> 24);
    }
}

/// Writes a table command (4, 5, 6).
void table_command(scene_3d& scene, const list_reader& list, u32 n, u32 code) {
    if (code == 4) write_object_table(scene, list, n);
    else if (list.dword(n + 4) > 0) (code == 5 ? write_polygon_ram : write_lighting)(scene, list, n);
}

void set_identity(std::array<f32, 12>& m) {
    m = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
}

} // namespace

f32 list_reader::real(u32 n) const { return std::bit_cast<f32>(dword(n)); }

u64 command_words(const list_reader& list, u32 n, u32 code) {
    switch (code) {
    case 0: return 2;
    case 1:
    case 0x41:
    case 10: return 8;
    case 2: return skip_strip(list, n);
    case 3: return 16;
    case 4: return 2 * static_cast<u64>(list.dword(n + 4)) + 8;
    case 5:
    case 6: return 2 * static_cast<u64>(list.dword(n + 4)) + 6;
    case 7:
    case 8: return 4;
    case 9:
    case 12: return 6;
    case 11: return 26;
    default: return 0;
    }
}

bool smooth_matrix(smooth_draw& smooth, std::array<f32, 12>& out) {
    if (smooth.draw_previous && !smooth.previous_blended) return false;
    const s32 slot = smooth.object_slot;
    if (slot < 0 || static_cast<std::size_t>(slot) >= smooth.blend_valid.size() ||
        static_cast<std::size_t>(slot) >= smooth.blend_matrix.size() || smooth.blend_valid[slot] == 0)
        return false;
    const std::size_t i = static_cast<std::size_t>(slot);
    out = smooth.blend_matrix[i];
    // The tables of an extrapolated older list have no shading pair to blend.
    if (smooth.previous_blended || i >= smooth.blend_from.size() || i >= smooth.blend_to.size() ||
        i >= smooth.blend_light.size()) {
        smooth.clear_current();
    } else {
        smooth.current_from = &smooth.blend_from[i];
        smooth.current_to = &smooth.blend_to[i];
        smooth.current_light = &smooth.blend_light[i];
    }
    return true;
}

bool quad_order(const quad_t* a, const quad_t* b) {
    // NaN depths go after every number (among themselves by address), so that
    // this stays a strict weak order whatever the list holds.
    const bool a_nan = std::isnan(a->z), b_nan = std::isnan(b->z);
    if (a_nan != b_nan) return b_nan;
    if (!a_nan) {
        if (a->z > b->z) return true;
        if (b->z > a->z) return false;
    }
    return a < b;
}

void sort_quads(scene_3d& scene) {
    for (std::size_t i = 0; i < scene.quad_end; ++i) scene.sorted[i] = &scene.quads[i];
    std::sort(scene.sorted.data(), scene.sorted.data() + scene.quad_end, quad_order);
}

void flush_quads(display_state& state, bitmap_rgb32& bitmap, const rectangle& rect) {
    scene_3d& scene = state.scene;
    const s32 count = static_cast<s32>(scene.quad_end);
    if (count > 0) {
        sort_quads(scene);
        state.quad_count += count;
        view_t& view = scene.view;
        state.dirty_rows.widen(std::max(rect.min_y, view.clip_min_y), std::min(rect.max_y, view.clip_max_y));
        const view_t kept = view;
        view.clip_min_x = std::max(view.clip_min_x, rect.min_x);
        view.clip_max_x = std::min(view.clip_max_x, rect.max_x);
        view.clip_min_y = std::max(view.clip_min_y, rect.min_y);
        view.clip_max_y = std::min(view.clip_max_y, rect.max_y);
        gpu3d_frame& gpu = state.gpu;
        if (!gpu.active ||
            !submit_gpu3d(gpu, state.raster, view, scene.sorted.data(), count, state.raster.frame_counter)) {
            const auto start = std::chrono::steady_clock::now();
            // A GPU frame that outgrew its bounds goes on on the CPU.
            if (gpu.active) gpu3d_frame_to_cpu(gpu, state.raster, bitmap);
            raster_quads(state.raster, bitmap, view, scene.sorted.data(), count);
            const std::chrono::duration<f64, std::milli> took = std::chrono::steady_clock::now() - start;
            state.cpu_raster_ms += took.count();
        }
        view.clip_min_x = kept.clip_min_x;
        view.clip_max_x = kept.clip_max_x;
        view.clip_min_y = kept.clip_min_y;
        view.clip_max_y = kept.clip_max_y;
    }
    scene.empty_pools();
}

void run_display_list(display_state& state, const list_memory& mem, bitmap_rgb32& bitmap, const rectangle& rect,
                      int pass) {
    state.interpreter_ran = true;
    // Pass 1 draws the same list's remaining objects: one frame's list is one
    // count of draws for the looks and one neck measurement.
    if (pass == 0) looks_pass_start(state, mem);
    smooth_draw& smooth = state.smooth;
    // While blending, the capture's copy of the list is drawn and the live
    // tables stay as they are (commands 4 and 5 are skipped).
    const bool blending = smooth.blending;
    const std::span<const u16> words = blending ? smooth.list : mem.list;
    if (words.size() < ring) return;
    const list_reader list{words};
    list_memory drawn = mem;
    drawn.list = words;
    scene_3d& scene = state.scene;
    view_t& view = scene.view;
    set_identity(view.matrix);
    state.full_screen_viewport = false;
    if (pass == 0) state.object_count = 0;
    if (blending) smooth.object_slot = 0;
    f32 depth = 0.0f;
    const bool own = state.raster.mode.own_rasteriser;

    walk_list(list, [&](u32 code, u32 n) {
        switch (code) {
        case 1:
            if (pass == 0) {
                ++state.object_count;
                const std::size_t before = scene.quad_end;
                const u32 b = list.dword(n + 4);
                // The free camera sees only objects of a full-screen view.
                state.object_free_cam = state.free_cam_applied && state.full_screen_viewport;
                std::array<f32, 12> blended;
                if (blending && smooth_matrix(smooth, blended)) {
                    const std::array<f32, 12> kept = view.matrix;
                    view.matrix = blended;
                    build_object(state, drawn, list.dword(n + 2), b, list.dword(n + 6), depth);
                    view.matrix = kept;
                    smooth.clear_current();
                } else {
                    build_object(state, drawn, list.dword(n + 2), b, list.dword(n + 6), depth);
                }
                state.object_free_cam = false;
                for (std::size_t i = before; i < scene.quad_end; ++i) scene.quads[i].id = b;
            }
            break;
        case 2:
            if (pass == 0) draw_strip(state, drawn, n);
            break;
        case 3: {
            flush_quads(state, bitmap, rect);
            const s32 cx = sext16(list.dword(n + 4)), cy = sext16(list.dword(n + 6));
            const s32 x0 = sext16(list.dword(n + 8)), ya = sext16(list.dword(n + 10));
            const s32 x1 = sext16(list.dword(n + 12)), yb = sext16(list.dword(n + 14));
            const s32 top = 422 - yb, bottom = 422 - ya;
            set_viewport(view, static_cast<f32>(cx), static_cast<f32>(422 - cy), static_cast<f32>(x0),
                         static_cast<f32>(x1), static_cast<f32>(top), static_cast<f32>(bottom));
            update_clip_slopes(view, own);
            state.full_screen_viewport =
                x0 <= 1 && x1 > 493 && std::min(top, bottom) <= 1 && std::max(top, bottom) >= 382;
            break;
        }
        case 4:
        case 5:
            if (!blending) table_command(scene, list, n, code);
            break;
        case 6: table_command(scene, list, n, code); break;
        case 7: view.lighting_on = (list.word(n + 2) & 1) != 0; break;
        case 9:
            state.game_proj_x = list.real(n + 2) * 4.0f;
            state.game_proj_y = list.real(n + 4) * 4.0f;
            if (state.free_cam_applied && state.free_cam_focal[0] > 0) {
                view.proj_x = state.free_cam_focal[0];
                view.proj_y = state.free_cam_focal[1];
            } else {
                view.proj_x = state.game_proj_x;
                view.proj_y = state.game_proj_y;
            }
            update_clip_slopes(view, own);
            break;
        case 10: set_light_vector(view, list.real(n + 2), list.real(n + 4), list.real(n + 6)); break;
        case 11:
            for (u32 i = 0; i < 12; ++i) view.matrix[i] = list.real(n + 2 + 2 * i);
            if (blending) ++smooth.object_slot;
            break;
        case 12:
            view.centre_offset_x = list.real(n + 2);
            view.centre_offset_y = list.real(n + 4);
            update_clip_slopes(view, own);
            break;
        case 0x41:
            state.second_pass = true;
            if (pass == 0) ++state.object_count;
            else build_object(state, drawn, list.dword(n + 2), list.dword(n + 4), list.dword(n + 6), depth);
            break;
        default: break;  // 0 and 8
        }
        return true;
    });
    // The list's end, an unknown code or a lap walked.
    flush_quads(state, bitmap, rect);
}

void replay_list_tables(display_state& state, const list_memory& mem) {
    if (mem.list.size() < ring) return;
    const list_reader list{mem.list};
    walk_list(list, [&](u32 code, u32 n) {
        if (code >= 4 && code <= 6) table_command(state.scene, list, n, code);
        return true;
    });
}

} // namespace kestrel_video
