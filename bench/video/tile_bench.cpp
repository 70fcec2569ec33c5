// The tile layers of one frame at scale 3 on a 21:9 picture: a full rebuild of
// the pen caches plus the layer pictures drawn ahead (on the worker pool, and on
// a pool without workers as the baseline), and the copies into the frame.

#include <benchmark/benchmark.h>

#include "core/video/layer_pictures.h"
#include "core/video/tile_support.h"

namespace {
namespace bench_tile {

using namespace kestrel_video;

struct tile_frame {
    tile_layers tiles;
    std::vector<u32> palette = tile_test::test_palette();
    layer_set set;
    u64 frame = 0;
    static constexpr s32 scale = 3;
    const s32 extra = extra_columns(21.0f / 9.0f);

    tile_frame() { tile_test::scene(tiles); }
};

void refresh_and_prepare(benchmark::State& state) {
    tile_frame f;
    row_pool serial(0);
    row_pool& pool = state.range(0) ? row_pool::instance() : serial;
    for (auto _ : state) {
        f.tiles.full_refresh = true;
        f.tiles.refresh(f.palette.data());
        benchmark::DoNotOptimize(prepare_layers(f.set, f.tiles, ++f.frame, tile_frame::scale, f.extra, pool));
    }
}
BENCHMARK(refresh_and_prepare)->Arg(0)->Arg(1)->ArgName("pool")->Unit(benchmark::kMillisecond);

/// The two halves apart: the full rebuild alone, and the layer pictures alone.
void full_refresh(benchmark::State& state) {
    tile_frame f;
    for (auto _ : state) {
        f.tiles.full_refresh = true;
        f.tiles.refresh(f.palette.data());
        benchmark::DoNotOptimize(f.tiles.pixmaps[0].data());
    }
}
BENCHMARK(full_refresh)->Unit(benchmark::kMillisecond);

void prepare_only(benchmark::State& state) {
    tile_frame f;
    f.tiles.refresh(f.palette.data());
    row_pool serial(0);
    row_pool& pool = state.range(0) ? row_pool::instance() : serial;
    for (auto _ : state)
        benchmark::DoNotOptimize(prepare_layers(f.set, f.tiles, ++f.frame, tile_frame::scale, f.extra, pool));
}
BENCHMARK(prepare_only)->Arg(0)->Arg(1)->ArgName("pool")->Unit(benchmark::kMillisecond);

void copy_layers_into_frame(benchmark::State& state) {
    tile_frame f;
    f.tiles.refresh(f.palette.data());
    prepare_layers(f.set, f.tiles, 1, tile_frame::scale, f.extra, row_pool::instance());
    prepare_layer(f.set, f.tiles, 4, 0, 1, f.extra);
    bitmap_rgb32 frame;
    frame.allocate(tile_frame::scale * (496 + 2 * f.extra), tile_frame::scale * 384);
    for (auto _ : state) {
        for (const int layer : {6, 4, 2, 0, 7, 5, 3, 1}) {
            const layer_picture& p = f.set.layers[static_cast<std::size_t>(layer)];
            layer_copy c;
            c.picture = &p.picture;
            c.row_first = p.row_first.data();
            c.row_end = p.row_end.data();
            c.scale = tile_frame::scale;
            c.extra = f.extra;
            c.wide = true;
            c.stretch = layer == 6;
            copy_layer_picture(frame, c, f.set, row_pool::instance());
        }
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}
BENCHMARK(copy_layers_into_frame)->Unit(benchmark::kMillisecond);

} // namespace bench_tile
} // namespace
