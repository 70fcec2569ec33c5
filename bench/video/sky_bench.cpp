// The backdrop art: scaling a 47-row panorama (2048 x 376) to the render
// scale, nearest and softened cubic, and a 4096 x 512 host picture, split as
// the scaling job splits it and on the worker pool; and drawing the scaled
// picture into a 16:9 frame against copying layer 4's picture there.

#include <benchmark/benchmark.h>

#include <vector>

#include "core/common/row_pool.h"
#include "core/video/layer_pictures.h"
#include "core/video/sky_scaling.h"

namespace {
namespace bench_sky {

using namespace kestrel_video;

constexpr s32 rows = 47;

u32 noise(s32 x, s32 y) { return static_cast<u32>((x * 2654435761u) ^ (y * 40503u)) & 0xFFFFFF; }

/// kind 0: rendered from tiles, 1: the same smoothed, 2: a 4096 x 512 host picture.
sky_art backdrop(int kind) {
    sky_art a;
    a.rows = rows;
    a.from_tiles = kind != 2;
    a.width = kind == 2 ? 4096 : 2048;
    a.height = kind == 2 ? 512 : 8 * rows;
    a.pixels.resize(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height));
    for (s32 y = 0; y < a.height; ++y)
        for (s32 x = 0; x < a.width; ++x) a.pixels[static_cast<std::size_t>(y) * a.width + static_cast<std::size_t>(x)] = noise(x / 8, y / 8);
    return a;
}

void scale_sky(benchmark::State& state) {
    const s32 s = static_cast<s32>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    const sky_art a = backdrop(kind);
    const sky_parallel fn = state.range(2) ? pool_parallel(row_pool::instance()) : sky_parallel(sky_job_parallel);
    std::vector<u32> out;
    for (auto _ : state) {
        scale_sky_px(a, s, kind == 1, out, fn);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(scale_sky)
    ->ArgsProduct({{3, 6}, {0, 1, 2}, {0, 1}})
    ->ArgNames({"scale", "kind", "pool"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/// A 16:9 frame at scale 3 with layer 4 drawn over all of it from tile map 2.
struct sky_frame {
    static constexpr s32 scale = 3;
    static constexpr s32 extra = 83;
    layer_set set;
    std::vector<u32> source;
    bitmap_rgb32 frame;
    sky_frame() {
        bitmap_rgb32& b = set.backdrop.picture;
        b.allocate(496 + 2 * extra, 384);
        source.resize(b.pixels.size());
        for (s32 y = 0; y < 384; ++y)
            for (s32 x = 0; x < b.width; ++x) {
                b.row(y)[x] = noise(x, y);
                source[static_cast<std::size_t>(y) * b.width + static_cast<std::size_t>(x)] = 2u << 18 | static_cast<u32>(y) << 9 | static_cast<u32>(x);
            }
        frame.allocate(scale * b.width, scale * 384);
    }
};

void draw_sky(benchmark::State& state) {
    sky_frame f;
    sky_scaling k;
    const sky_art a = backdrop(0);
    scale_sky_px(a, sky_frame::scale, false, k.scaled, pool_parallel(row_pool::instance()));
    const sky_target at{&f.set.backdrop.picture, f.source, sky_frame::extra, sky_frame::scale, 700, false};
    sky_placement p;
    if (!place_sky(at, rows, 0.25f, 0.5f, p)) state.SkipWithError("no anchor row");
    for (auto _ : state) {
        draw_sky_rows(k, a, f.frame, at, p, row_pool::instance());
        benchmark::DoNotOptimize(f.frame.pixels.data());
    }
}
BENCHMARK(draw_sky)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(50);

void copy_layer_four(benchmark::State& state) {
    sky_frame f;
    layer_copy c;
    c.picture = &f.set.backdrop.picture;
    c.scale = sky_frame::scale;
    c.extra = sky_frame::extra;
    c.wide = true;
    c.stretch = true;
    for (auto _ : state) {
        copy_layer_picture(f.frame, c, f.set, row_pool::instance());
        benchmark::DoNotOptimize(f.frame.pixels.data());
    }
}
BENCHMARK(copy_layer_four)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(50);

} // namespace bench_sky
} // namespace
