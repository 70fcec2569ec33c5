// raster_quads with 5,000 quads of a fixed random scene, at scales 1, 2 and 4,
// serial (each quad through draw_quad on this thread) and in row bands on the
// worker pool. Scale 1 is the fixed-point walk, which is always serial.

#include <benchmark/benchmark.h>

#include "core/video/raster.h"
#include "quad_scene.h"

namespace {
namespace bench_raster {

using namespace kestrel_video;
using kestrel_video::quad_t;
using scene = bench_video::quad_scene;

void raster_quads_5000(benchmark::State& state) {
    const s32 scale = static_cast<s32>(state.range(0));
    const bool pooled = state.range(1) != 0;
    scene sc(scale);
    bitmap_rgb32& bm = sc.picture;
    const view_t& view = sc.view;
    raster_state st;
    st.mode = sc.mode;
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

} // namespace bench_raster
} // namespace
