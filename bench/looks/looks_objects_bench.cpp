// Object building with the looks, against without: the boot program's looks
// variant on the looks tests' fixture, the board on the CPU at scale 2. The
// variant rebuilds its scene every frame from both players' records (player 1
// carrying a built look, player 2 the reference look, so the hooks recolour
// one and gild the other).
//
// The state measured is play after the looks' build-up: both looks built,
// their build-up ended by the frame step (it forgets a build 100 frames after
// it starts) and no departed look drawn. The set-up runs frames until then.
// Each iteration then counts one frame on, as the frame runner does, and
// draws the list again, timing the display-list pass: the walk, every
// object's building (the looks' hooks asked when on) and the quads' sort.
// In that state nothing the pass reads changes with the frame number, so
// every pass does the same work however long the run. (Timed from 30 frames
// in, the build-up never ended: passes without frames never run the step.)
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

/// Play after the looks' build-up; null when the looks are on and it never ends.
std::unique_ptr<kestrel> variant_board(bool looks) {
    static const table_set f = looks_tables();
    auto b = looks_bench::looks_board(f, looks);
    b->set_scale(2);
    const auto steady = [&] {
        // Without the looks, as many frames as the looks take to get there (110).
        if (!looks) return b->frame_counter >= 120;
        for (std::size_t p = 0; p < 2; ++p)
            if (b->player_builds[p].record == 0 || b->player_builds[p].build_frame >= 0 ||
                b->frame_counter <= b->departed_looks[p].last_frame)
                return false;
        return true;
    };
    for (int i = 0; i < 400 && !steady(); ++i) b->run_frame();
    if (!steady()) return nullptr;
    return b;
}

void looks_objects(benchmark::State& state) {
    auto b = variant_board(state.range(0) != 0);
    if (!b) {
        state.SkipWithError("the looks' build-up never ended");
        return;
    }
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
    if (!b) {
        state.SkipWithError("the looks' build-up never ended");
        return;
    }
    for (auto _ : state) {
        b->fill_looks_hooks();
        benchmark::DoNotOptimize(b->video3d.looks.hooks.reference_bits);
    }
}
BENCHMARK(looks_hooks_fill)->Unit(benchmark::kMicrosecond);

} // namespace
