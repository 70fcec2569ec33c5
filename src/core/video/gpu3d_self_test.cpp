/*
 * Builds a fixed scene of quads and draws it repeatedly into one picture, by the CPU rasteriser
 * and by the submission and drawing that GPU frames go through, to time both and count the pixels
 * that differ. Each drawing clears the picture and links the quads to their points afresh. The run
 * borrows the display state's raster state and GPU frame, so it belongs between frames: opening
 * the test's frame empties the lists of one still open.
 */
#include "core/video/gpu3d_self_test.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace kestrel_video {

namespace {

using clock = std::chrono::steady_clock;

/// The scene's generator: s' = 1664525 s + 1013904223 (mod 2^32).
u32 next(u32 s) { return 1664525u * s + 1013904223u; }
/// A float in [0, 1) from the top 24 bits.
f32 unit(u32 s) { return static_cast<f32>(s >> 8) * 0x1p-24f; }

// Sorts the caller's vector in place; an even count gives the upper of the two middle values, so
// 1, 2, 3, 4 gives 3. The vector must not be empty.
f64 median(std::vector<f64>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

// The corners go round the outline and the skew moves only the bottom two. The quad's point
// pointers stay unset, because the quad still has to move into the scene's vector and they would
// be left pointing at the old points; link() sets them afterwards.
owned_quad test_quad(f32 x, f32 y, f32 w, f32 h, f32 skew, u32 colour, u32 id) {
    owned_quad o;
    const f32 xs[4] = {x, x + w, x + w + skew, x + skew};
    const f32 ys[4] = {y, y, y + h, y + h};
    for (int i = 0; i < 4; ++i) {
        point_t& p = o.points[static_cast<std::size_t>(i)];
        p.fx = xs[i];
        p.fy = ys[i];
        p.sx = f32_to_s32(xs[i]);
        p.sy = f32_to_s32(ys[i]);
    }
    o.quad.z = 0;
    o.quad.colour = colour;
    o.quad.id = id;
    o.quad.unused = 0;
    return o;
}

std::vector<owned_quad> self_test_scene(s32 width, s32 height) {
    const f32 W = static_cast<f32>(width), H = static_cast<f32>(height);
    std::vector<owned_quad> scene;
    // 60 wide quads, 8 x 8 parallelograms, 16 shadows and 1000 small quads.
    scene.reserve(1140);
    u32 s = 0x01234567u;
    for (int i = 0; i < 60; ++i) {
        const u32 s1 = next(s), s2 = next(s1), s3 = next(s2), s4 = next(s3);
        scene.push_back(test_quad(unit(s4) * W, unit(s3) * H * 0.2f + H * 0.2f, (unit(s2) * 0.1f + 0.05f) * W,
                                  unit(s1) * (H * 0.1f) + 4.0f, 0.0f, s & 0x7F7F7Fu, 0x10000));
        s = s4;
    }
    for (int r = 0; r < 8; ++r) {
        for (int i = -4; i < 4; ++i) {
            const f32 fr = static_cast<f32>(r), fi = static_cast<f32>(i);
            // Neighbouring columns share a top corner but slant by different amounts. At W = 1000
            // the top edge of column -4 runs from x -200 to -20, left of the picture, and that of
            // column -3 from -20 to 160, across its border. The cast of a negative i wraps, so the
            // sum subtracts: 0x405064 with -4 gives 0x405060.
            scene.push_back(test_quad(static_cast<f32>(i + 4) * W * 0.18f - W * 0.2f, fr * H * 0.075f + 0.4f * H,
                                      W * 0.18f, 0.075f * H, W * 0.02f * fi,
                                      0x405064u + 0x010101u * static_cast<u32>(r) + static_cast<u32>(i), 0x10000));
        }
    }
    for (int i = 0; i < 16; ++i) {
        const u32 s1 = next(s), s2 = next(s1);
        scene.push_back(test_quad(unit(s2) * W * 0.4f + 0.3f * W, unit(s1) * H * 0.05f + 0.78f * H, 0.03f * W,
                                  H * 0.02f, 0.0f, 0x01202020u, 0x90000));
        s = s2;
    }
    for (int n = 0; n < 1000; ++n) {
        const u32 s1 = next(s), s2 = next(s1), s3 = next(s2), s4 = next(s3), s5 = next(s4);
        const f32 side = (n & 1) ? 0.4f * W : 0.6f * W;
        scene.push_back(test_quad((unit(s5) - 0.5f) * W * 0.12f + side, unit(s4) * H * 0.55f + 0.25f * H,
                                  (unit(s3) * 0.012f + 0.004f) * W, (unit(s2) * 0.02f + 0.006f) * H,
                                  (unit(s1) - 0.5f) * 6.0f, s & 0x7F7F7Fu, 0x90000));
        s = s5;
    }
    return scene;
}

bool gpu3d_self_test(display_state& state, gpu3d_drawing& d, const gpu3d_frame_context& ctx, s32 w, s32 h,
                     s32 repetitions, f64* cpu_ms, f64* gpu_ms, u64* count) {
    if (!d.renderer) return false;
    raster_state& raster = state.raster;
    gpu3d_frame& frame = state.gpu;
    bitmap_rgb32 picture;
    picture.allocate(w, h);
    std::vector<owned_quad> scene = self_test_scene(w, h);
    std::vector<quad_t*> list;
    list.reserve(scene.size());
    const s32 n = static_cast<s32>(scene.size());
    view_t view{};
    view.clip_max_x = w - 1;
    view.clip_max_y = h - 1;
    const s32 kept_first = raster.shaded_first, kept_last = raster.shaded_last;
    const gpu3d_stats kept_stats = d.stats;

    const auto prepare = [&] {
        std::fill(picture.pixels.begin(), picture.pixels.end(), pixel_empty);
        list.clear();
        for (owned_quad& q : scene) list.push_back(q.link());
    };
    const auto cpu_drawing = [&] {
        prepare();
        raster_quads(raster, picture, view, list.data(), n);
    };
    // The test is no frame of the game: no check, no texture, not counted.
    const auto gpu_drawing = [&] {
        prepare();
        gpu3d_begin_frame(frame, picture);
        if (!submit_gpu3d(frame, raster, view, list.data(), n, ctx.frame_counter)) {
            // The frame is open but will not reach draw_gpu3d, which would close it.
            frame.active = false;
            return false;
        }
        const s32 period = d.check_period, countdown = d.check_countdown;
        const u64 failures = d.stats.failures;
        d.check_period = 0;
        d.check_countdown = 0;
        gpu3d_frame_context test_ctx = ctx;
        // With no target the GPU's picture lands in the bitmap, where it can be compared.
        test_ctx.target_3d = nullptr;
        draw_gpu3d(d, frame, raster, picture, test_ctx);
        d.check_period = period;
        d.check_countdown = countdown;
        return d.frame.by_gpu && d.stats.failures == failures;
    };

    // An untimed drawing first: if the GPU cannot take the scene, the timed loop and the
    // comparison are skipped.
    bool ok = gpu_drawing();
    std::vector<f64> cpu_times, gpu_times;
    for (s32 r = 0; ok && r < repetitions; ++r) {
        auto t = clock::now();
        cpu_drawing();
        cpu_times.push_back(ms_since(t));
        t = clock::now();
        ok = gpu_drawing();
        gpu_times.push_back(ms_since(t));
    }
    if (ok && count) {
        cpu_drawing();
        // A copy, since the GPU's drawing clears and reuses the same picture.
        const std::vector<u32, picture_allocator<u32>> cpu = picture.pixels;
        ok = gpu_drawing();
        if (ok) {
            const u64 pixels = static_cast<u64>(w) * static_cast<u64>(h);
            d.self_test = compare_pictures(cpu.data(), picture.pixels.data(), pixels);
            add_test_diff(d.self_test, pixels);
            *count = d.self_test.differing;
        }
    }

    raster.shaded_first = kept_first;
    raster.shaded_last = kept_last;
    d.stats = kept_stats;
    d.frame = {};
    // On failure the caller's outputs are not written, but the counters above are already back.
    if (!ok) return false;
    if (cpu_ms && !cpu_times.empty()) *cpu_ms = median(cpu_times);
    if (gpu_ms && !gpu_times.empty()) *gpu_ms = median(gpu_times);
    return true;
}

} // namespace kestrel_video
