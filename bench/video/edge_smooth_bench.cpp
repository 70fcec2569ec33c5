// Edge smoothing over the 5,000-quad scene drawn on the tile scene, plain (the
// background marked) and as parts (the 3D alone over empty pixels, the tiles
// behind it as a part), at 2x and 4x, with one mark_before_3d pass over the
// same picture as the yardstick. QK_THREADS sets the worker pool.

#include <benchmark/benchmark.h>

#include <vector>

#include "core/video/edge_smooth.h"
#include "core/video/frame_draw.h"
#include "core/video/picture_parts.h"
#include "core/video/raster.h"
#include "core/video/tile_support.h"
#include "quad_scene.h"

namespace {
namespace bench_edge_smooth {

using namespace kestrel_video;

/// The frame before smoothing, plain and as parts.
struct smooth_scene {
    bitmap_rgb32 tiles_1x;
    bitmap_rgb32 plain;
    bitmap_rgb32 parts_frame;
    gpu_parts parts;
    row_range dirty;

    explicit smooth_scene(s32 scale) {
        tile_layers tiles;
        tile_test::scene(tiles);
        const std::vector<u32> palette = tile_test::test_palette();
        tiles.refresh(palette.data());
        tiles_1x.allocate(496, 384);
        std::fill(tiles_1x.pixels.begin(), tiles_1x.pixels.end(), pixel_empty);
        for (const int layer : {6, 2, 0}) tiles.draw(tiles_1x, {0, 495, 0, 383}, layer, layer == 6 ? 0x10000 : 0);
        plain.allocate(496 * scale, 384 * scale);
        for (s32 y = 0; y < plain.height; ++y)
            for (s32 x = 0; x < plain.width; ++x) {
                const u32 p = tiles_1x.row(y / scale)[x / scale];
                plain.row(y)[x] = p == pixel_empty ? 0 : p;
            }
        mark_before_3d(plain);
        parts_frame.allocate(plain.width, plain.height);
        std::fill(parts_frame.pixels.begin(), parts_frame.pixels.end(), pixel_empty);
        draw_quads(plain, scale);
        draw_quads(parts_frame, scale);
        add_solid_part(parts, 0, 0, static_cast<f32>(plain.width), static_cast<f32>(plain.height), 0);
        parts.layers[gpu_parts::back_merged] = {tiles_1x.pixels.data(), 496, 384, 496, 1};
        add_layer_rect(parts, gpu_parts::back_merged, 0, 0, 496, 384, 0, 0, static_cast<f32>(plain.width),
                       static_cast<f32>(plain.height));
        parts.layers[gpu_parts::frame] = {parts_frame.pixels.data(), plain.width, plain.height, plain.width, 0};
        add_layer_rect(parts, gpu_parts::frame, 0, 0, static_cast<f32>(plain.width), static_cast<f32>(plain.height),
                       0, 0, static_cast<f32>(plain.width), static_cast<f32>(plain.height));
        dirty = {0, plain.height - 1};
    }

    /// The raster benchmark's 5,000 quads, drawn at the scale.
    static void draw_quads(bitmap_rgb32& bm, s32 scale) {
        bench_video::quad_scene sc(scale);
        view_t view{};
        view.clip_max_x = bm.width - 1;
        view.clip_max_y = bm.height - 1;
        raster_state st;
        st.mode = raster_mode{true, true, 1};
        raster_quads(st, bm, view, sc.list.data(), static_cast<s32>(sc.list.size()));
        resolve_shadows(st, bm, {0, bm.width - 1, 0, bm.height - 1}, nullptr, nullptr);
    }
};

const smooth_scene& scene_at(s32 scale) {
    static const smooth_scene two(2), four(4);
    return scale == 2 ? two : four;
}

void mark_before_3d_pass(benchmark::State& state) {
    bitmap_rgb32 bm = scene_at(static_cast<s32>(state.range(0))).plain;
    for (auto _ : state) {
        mark_before_3d(bm);
        benchmark::DoNotOptimize(bm.pixels.data());
    }
}

void edge_smooth_frame(benchmark::State& state) {
    const smooth_scene& sc = scene_at(static_cast<s32>(state.range(0)));
    const bool as_parts = state.range(1) != 0;
    const bitmap_rgb32& source = as_parts ? sc.parts_frame : sc.plain;
    bitmap_rgb32 bm = source;
    gpu_parts parts = sc.parts;
    parts.layers[gpu_parts::frame].pixels = bm.pixels.data();
    edge_smooth_state smoothing;
    std::size_t changed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(source.pixels.begin(), source.pixels.end(), bm.pixels.begin());
        state.ResumeTiming();
        edge_smooth(smoothing, bm, as_parts ? &parts : nullptr, sc.dirty, row_pool::instance());
        benchmark::DoNotOptimize(bm.pixels.data());
    }
    // The pixels the last call changed (a plain frame's tags aside; a blend may keep its colour).
    const u32 colour_bits = as_parts ? 0xFFFFFFFFu : 0xFFFFFFu;
    for (std::size_t i = 0; i < bm.pixels.size(); ++i)
        changed += (bm.pixels[i] & colour_bits) != (source.pixels[i] & colour_bits);
    state.counters["changed"] = static_cast<double>(changed);
}

BENCHMARK(mark_before_3d_pass)->Arg(2)->Arg(4)->ArgName("scale")->Unit(benchmark::kMicrosecond);
BENCHMARK(edge_smooth_frame)
    ->ArgsProduct({{2, 4}, {0, 1}})
    ->ArgNames({"scale", "parts"})
    ->Unit(benchmark::kMicrosecond);

} // namespace bench_edge_smooth
} // namespace
