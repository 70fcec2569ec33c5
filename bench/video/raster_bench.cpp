// raster_quads with 5,000 quads of a fixed random scene, at scales 1, 2 and 4,
// serial (each quad through draw_quad on this thread) and in row bands on the
// worker pool. Scale 1 is the fixed-point walk, which is always serial.

#include <benchmark/benchmark.h>

#include <deque>
#include <random>
#include <vector>

#include "core/video/raster.h"

namespace {

using namespace kestrel_video;
using kestrel_video::quad_t;

struct scene {
    std::deque<point_t> points;
    std::vector<quad_t> quads;
    std::vector<quad_t*> list;

    explicit scene(s32 scale) {
        std::mt19937 rng(42);
        std::uniform_real_distribution<f32> cx(0, 496), cy(0, 384), size(4, 40);
        std::uniform_int_distribution<u32> colour(0, 0xFFFFFF);
        quads.resize(5000);
        for (quad_t& q : quads) {
            const f32 x = cx(rng), y = cy(rng), w = size(rng), h = size(rng);
            const f32 xy[8] = {x, y, x + w, y + h * 0.2f, x + w * 0.8f, y + h, x - w * 0.1f, y + h * 0.9f};
            for (int i = 0; i < 4; ++i) {
                point_t p{};
                p.fx = xy[2 * i] * static_cast<f32>(scale);
                p.fy = xy[2 * i + 1] * static_cast<f32>(scale);
                p.sx = f32_to_s32(p.fx);
                p.sy = f32_to_s32(p.fy);
                points.push_back(p);
                q.p[static_cast<std::size_t>(i)] = &points.back();
            }
            q.colour = colour(rng) | ((rng() % 10 == 0) ? 0x01000000u : 0u);
            list.push_back(&q);
        }
    }
};

void raster_quads_5000(benchmark::State& state) {
    const s32 scale = static_cast<s32>(state.range(0));
    const bool pooled = state.range(1) != 0;
    scene sc(scale);
    bitmap_rgb32 bm;
    bm.allocate(496 * scale, 384 * scale);
    view_t view{};
    view.clip_max_x = bm.width - 1;
    view.clip_max_y = bm.height - 1;
    raster_state st;
    st.mode = scale < 2 ? raster_mode{false, false, 1} : raster_mode{true, true, 1};
    for (auto _ : state) {
        if (pooled) {
            raster_quads(st, bm, view, sc.list.data(), static_cast<s32>(sc.list.size()));
        } else {
            for (quad_t* q : sc.list) draw_quad(st, bm, view, *q);
        }
        benchmark::DoNotOptimize(bm.pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * 5000);
}

BENCHMARK(raster_quads_5000)
    ->ArgsProduct({{1, 2, 4}, {0, 1}})
    ->ArgNames({"scale", "pool"})
    ->Unit(benchmark::kMillisecond);

} // namespace
