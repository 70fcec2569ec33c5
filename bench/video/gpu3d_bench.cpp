// The GPU submission of the 5,000 quads of raster_quads_5000 at scales 1, 2 and
// 4: at 1x the spans come from the CPU (the fixed-point walk through the span
// recorder), from 2x the GPU makes them and the submission only copies and
// classifies. Compare with the serial raster_quads_5000 of the same scale.

#include <benchmark/benchmark.h>

#include "core/video/gpu3d_submit.h"
#include "quad_scene.h"

namespace {
namespace bench_gpu3d {

using namespace kestrel_video;

void submit_gpu3d_5000(benchmark::State& state) {
    const s32 scale = static_cast<s32>(state.range(0));
    bench_video::quad_scene sc(scale);
    raster_state raster;
    raster.mode = sc.mode;
    gpu3d_frame frame;
    for (auto _ : state) {
        gpu3d_begin_frame(frame, sc.picture);
        submit_gpu3d(frame, raster, sc.view, sc.list.data(), static_cast<s32>(sc.list.size()), 0);
        benchmark::DoNotOptimize(frame.polys.data());
        benchmark::DoNotOptimize(frame.spans.data());
    }
    state.counters["polys"] = static_cast<double>(frame.polys.size());
    state.counters["spans"] = static_cast<double>(frame.spans.size());
    state.SetItemsProcessed(state.iterations() * 5000);
}

BENCHMARK(submit_gpu3d_5000)->Arg(1)->Arg(2)->Arg(4)->ArgName("scale")->Unit(benchmark::kMillisecond);

} // namespace bench_gpu3d
} // namespace
