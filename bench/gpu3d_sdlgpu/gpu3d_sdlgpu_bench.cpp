// The SDL GPU renderer: the merge of a downloaded 1984 x 1536 picture on the
// worker pool beside one thread copying the same bytes, and, for information,
// the self-test scene drawn by the renderer beside raster_quads on the pool at
// 2x and 4x. On a software driver the "GPU" is the CPU; without a device the
// drawing benchmark reports an error and the others still run (run it under a
// display, e.g. xvfb-run).

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/gpu3d_sdlgpu/gpu3d_sdlgpu.h"
#include "core/video/gpu3d_draw.h"
#include "core/video/gpu3d_self_test.h"

namespace {
namespace bench_gpu3d_sdlgpu {

using namespace kestrel_video;
using kestrel_video::quad_t;  // the C library has a quad_t of its own

constexpr s32 merge_w = 1984, merge_h = 1536;

/// A downloaded picture: colours and kind words, every pixel drawn (all = true)
/// or three groups in four with a shadow now and then.
struct download {
    std::vector<u32> res, kind, out;
    explicit download(bool all) {
        const std::size_t groups = (merge_w + 3) / 4;
        res.resize(static_cast<std::size_t>(merge_w) * merge_h);
        kind.resize(groups * merge_h);
        out.assign(res.size(), 0x00102030u);
        for (std::size_t i = 0; i < res.size(); ++i) res[i] = static_cast<u32>(i * 2654435761u) & 0xFFFFFFu;
        for (std::size_t g = 0; g < kind.size(); ++g)
            kind[g] = all ? 0x01010101u : (g % 4 == 0 ? 0u : (g % 23 == 0 ? 0x02020202u : 0x01010101u));
    }
};

void gpu3d_merge_1984x1536(benchmark::State& state) {
    download d(state.range(0) != 0);
    for (auto _ : state) {
        gpu3d_merge_rows(d.res.data(), d.kind.data(), d.out.data(), merge_w, 0, merge_h);
        benchmark::DoNotOptimize(d.out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<s64>(d.res.size() * 4));
}
BENCHMARK(gpu3d_merge_1984x1536)->Arg(1)->Arg(0)->ArgName("all_drawn")->Unit(benchmark::kMillisecond);

/// The baseline: one thread copying the picture's bytes.
void copy_1984x1536_one_thread(benchmark::State& state) {
    download d(true);
    for (auto _ : state) {
        std::memcpy(d.out.data(), d.res.data(), d.res.size() * 4);
        benchmark::DoNotOptimize(d.out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<s64>(d.res.size() * 4));
}
BENCHMARK(copy_1984x1536_one_thread)->Unit(benchmark::kMillisecond);

/// The self-test scene at a scale, as the board draws it.
struct scene_frame {
    s32 w, h;
    std::vector<owned_quad> scene;
    std::vector<quad_t*> list;
    bitmap_rgb32 picture;
    view_t view{};
    raster_state raster;
    explicit scene_frame(s32 scale) : w(496 * scale), h(384 * scale), scene(self_test_scene(w, h)) {
        for (owned_quad& q : scene) list.push_back(q.link());
        picture.allocate(w, h);
        view.clip_max_x = w - 1;
        view.clip_max_y = h - 1;
        raster.mode = {true, true, 1};
    }
};

void raster_quads_self_test_scene(benchmark::State& state) {
    scene_frame f(static_cast<s32>(state.range(0)));
    for (auto _ : state) {
        std::fill(f.picture.pixels.begin(), f.picture.pixels.end(), pixel_empty);
        raster_quads(f.raster, f.picture, f.view, f.list.data(), static_cast<s32>(f.list.size()));
        benchmark::DoNotOptimize(f.picture.pixels.data());
    }
}
BENCHMARK(raster_quads_self_test_scene)->Arg(2)->Arg(4)->ArgName("scale")->Unit(benchmark::kMillisecond);

void gpu3d_sdlgpu_draw_self_test_scene(benchmark::State& state) {
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        state.SkipWithError("no video");
        return;
    }
    std::unique_ptr<gpu3d_sdlgpu> r = gpu3d_sdlgpu_create(nullptr);
    if (!r) {
        state.SkipWithError("no GPU device");
        return;
    }
    scene_frame f(static_cast<s32>(state.range(0)));
    gpu3d_frame frame;
    gpu3d_begin_frame(frame, f.picture);
    submit_gpu3d(frame, f.raster, f.view, f.list.data(), static_cast<s32>(f.list.size()), 0);
    const u64 bytes = static_cast<u64>(f.picture.pixels.size()) * 4;
    for (auto _ : state) {
        std::fill(f.picture.pixels.begin(), f.picture.pixels.end(), pixel_empty);
        r->draw(frame.polys.data(), frame.polys.size(), frame.spans.data(), frame.spans.size(), frame.slots(),
                f.picture.pixels.data(), bytes, f.w, f.h, frame.span_rows.first, frame.span_rows.last, nullptr);
        benchmark::DoNotOptimize(f.picture.pixels.data());
    }
    r.reset();
    SDL_Quit();
}
BENCHMARK(gpu3d_sdlgpu_draw_self_test_scene)->Arg(2)->Arg(4)->ArgName("scale")->Unit(benchmark::kMillisecond);

} // namespace bench_gpu3d_sdlgpu
} // namespace
