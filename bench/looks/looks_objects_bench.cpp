// Object building with the looks, against without: the boot program's looks
// variant on the looks tests' fixture, the board on the CPU at scale 2. The
// variant rebuilds its scene every frame from both players' records (player 1
// carrying a built look, player 2 the reference look, so the hooks recolour
// one and gild the other). After 30 frames the scene is steady; each
// iteration counts one frame on and draws its list again, timing the
// display-list pass: the walk, every object's building (the looks' hooks
// asked when on) and the quads' sort.
//   looks_objects/looks:L/raster:0: the rasteriser is handed an empty
//     rectangle, so it draws nothing: the object building on its own.
//   looks_objects/looks:L/raster:1: the same pass drawing the whole picture,
//     for the share the building has of it.
//   looks_hooks_fill: the part of the pass that does not grow with the
//     scene, the board filling the hooks' view once per list.
// Run with QK_THREADS=1 so that the rasteriser's rows are drawn on the timed
// thread.

#include <benchmark/benchmark.h>

#include <memory>

#include "looks_board.h"

namespace {

using namespace looks_fixture;

std::unique_ptr<kestrel> variant_board(bool looks) {
    static const table_set f = looks_tables();
    auto b = looks_bench::looks_board(f, looks);
    b->set_scale(2);
    // Past the looks' first builds and their build-up frames.
    for (int i = 0; i < 30; ++i) b->run_frame();
    return b;
}

void looks_objects(benchmark::State& state) {
    auto b = variant_board(state.range(0) != 0);
    bitmap_rgb32& bitmap = b->frame_bitmap;
    const rectangle whole{0, bitmap.width - 1, 0, bitmap.height - 1};
    const rectangle rect = state.range(1) != 0 ? whole : rectangle{0, -1, 0, -1};
    for (auto _ : state) {
        ++b->frame_counter;
        b->video3d.quad_count = 0;  // as the frame's drawing starts it
        b->run_display_list(bitmap, rect, 0);
        benchmark::DoNotOptimize(b->video3d.scene.quads.data());
    }
    state.counters["objects"] = static_cast<double>(b->video3d.object_count);
    state.counters["quads"] = static_cast<double>(b->video3d.quad_count);
}
BENCHMARK(looks_objects)
    ->ArgNames({"looks", "raster"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

/// The pass's fixed share: the board filling the hooks' view of the looks once per list.
void looks_hooks_fill(benchmark::State& state) {
    auto b = variant_board(true);
    for (auto _ : state) {
        b->fill_looks_hooks();
        benchmark::DoNotOptimize(b->video3d.looks.hooks.reference_bits);
    }
}
BENCHMARK(looks_hooks_fill)->Unit(benchmark::kMicrosecond);

} // namespace
