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

struct command_length {
    static u64 table(u32 count, u32 head) { return 2 * static_cast<u64>(count) + head; }
};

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

/// Writes a table command (4, 5, 6); returns its length.
u64 table_command(scene_3d& scene, const list_reader& list, u32 n, u32 code) {
    const u32 count = list.dword(n + 4);
    if (code == 4) {
        write_object_table(scene, list, n);
        return command_length::table(count, 8);
    }
    if (count > 0) {
        if (code == 5) write_polygon_ram(scene, list, n);
        else write_lighting(scene, list, n);
    }
    return command_length::table(count, 6);
}

void set_identity(std::array<f32, 12>& m) {
    m = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
}

} // namespace

f32 list_reader::real(u32 n) const { return std::bit_cast<f32>(dword(n)); }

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
    if (mem.list.size() < ring) return;
    const list_reader list{mem.list};
    scene_3d& scene = state.scene;
    view_t& view = scene.view;
    set_identity(view.matrix);
    state.full_screen_viewport = false;
    f32 depth = 0.0f;
    const bool own = state.raster.mode.own_rasteriser;

    u32 n = 0;
    for (u64 walked = 0;;) {
        if (walked >= ring) {
            flush_quads(state, bitmap, rect);
            return;
        }
        const u32 code = list.dword(n);
        u64 length;
        switch (code) {
        case 0: length = 2; break;
        case 1:
            if (pass == 0) {
                const std::size_t before = scene.quad_end;
                const u32 b = list.dword(n + 4);
                // The free camera sees only objects of a full-screen view.
                state.object_free_cam = state.free_cam_applied && state.full_screen_viewport;
                build_object(state, mem, list.dword(n + 2), b, list.dword(n + 6), depth);
                state.object_free_cam = false;
                for (std::size_t i = before; i < scene.quad_end; ++i) scene.quads[i].id = b;
            }
            length = 8;
            break;
        case 2:
            length = pass == 0 ? draw_strip(state, mem, n) : skip_strip(list, n);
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
            length = 16;
            break;
        }
        case 4:
        case 5:
        case 6: length = table_command(scene, list, n, code); break;
        case 7:
            view.lighting_on = (list.word(n + 2) & 1) != 0;
            length = 4;
            break;
        case 8: length = 4; break;
        case 9:
            state.game_proj_x = list.real(n + 2) * 4.0f;
            state.game_proj_y = list.real(n + 4) * 4.0f;
            view.proj_x = state.game_proj_x;
            view.proj_y = state.game_proj_y;
            update_clip_slopes(view, own);
            length = 6;
            break;
        case 10:
            set_light_vector(view, list.real(n + 2), list.real(n + 4), list.real(n + 6));
            length = 8;
            break;
        case 11:
            for (u32 i = 0; i < 12; ++i) view.matrix[i] = list.real(n + 2 + 2 * i);
            length = 26;
            break;
        case 12:
            view.centre_offset_x = list.real(n + 2);
            view.centre_offset_y = list.real(n + 4);
            update_clip_slopes(view, own);
            length = 6;
            break;
        case 0x41:
            state.second_pass = true;
            if (pass == 1) build_object(state, mem, list.dword(n + 2), list.dword(n + 4), list.dword(n + 6), depth);
            length = 8;
            break;
        default:
            flush_quads(state, bitmap, rect);
            return;
        }
        n = static_cast<u32>((n + length) & (ring - 1));
        walked += length;
    }
}

void replay_list_tables(display_state& state, const list_memory& mem) {
    if (mem.list.size() < ring) return;
    const list_reader list{mem.list};
    u32 n = 0;
    for (u64 walked = 0; walked < ring;) {
        const u32 code = list.dword(n);
        u64 length;
        switch (code) {
        case 0: length = 2; break;
        case 1:
        case 0x41: length = 8; break;
        case 2: length = skip_strip(list, n); break;
        case 3: length = 16; break;
        case 4:
        case 5:
        case 6: length = table_command(state.scene, list, n, code); break;
        case 7:
        case 8: length = 4; break;
        case 9:
        case 12: length = 6; break;
        case 10: length = 8; break;
        case 11: length = 26; break;
        default: return;
        }
        n = static_cast<u32>((n + length) & (ring - 1));
        walked += length;
    }
}

} // namespace kestrel_video
