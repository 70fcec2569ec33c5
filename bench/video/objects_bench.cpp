// build_object on a lit 64 x 64 grid model (4096 entries in rows of linked
// quads) seen at an angle, once wholly inside the view and once reaching past
// three of its sides, so that the clipper cuts a fair share of the polygons.

#include <benchmark/benchmark.h>

#include <bit>
#include <vector>

#include "core/video/display_list.h"

namespace {
namespace bench_objects {

using namespace kestrel_video;

/// Rows of linked quads over a 64 x 64 grid in the x-z plane, facing up.
std::vector<u32> grid_model() {
    std::vector<u32> w;
    const auto put = [&w](f32 x, f32 y, f32 z) {
        for (const f32 c : {x, y, z}) w.push_back(std::bit_cast<u32>(c));
    };
    constexpr int n = 64;
    put(0, 0, 1);
    put(0, 0, 0);
    for (int row = 0; row < n; ++row) {
        const f32 z0 = static_cast<f32>(row), z1 = z0 + 1;
        // A hidden entry moves the edge to the row's start; then the row's quads.
        w.push_back(0x0001 | 3 << 10);
        put(0, 1, 0);
        put(0, 0, z1);
        put(0, 0, z0);
        for (int col = 1; col <= n - 1; ++col) {
            const f32 x = static_cast<f32>(col);
            w.push_back(0x0201 | 1 << 10 | (col & 1) << 12 | (col % 3) << 17);
            put(0, 1, 0);
            put(x, 0, z1);
            put(x, 0, z0);
        }
    }
    w.push_back(0);
    return w;
}

void build_grid_object(benchmark::State& state) {
    const bool clipped = state.range(0) != 0;
    display_state ds;
    ds.scene.init();
    view_t& v = ds.scene.view;
    v.scale = 2;
    v.proj_x = v.proj_y = clipped ? 1500.0f : 150.0f;
    set_viewport(v, 248, 192, 0, 495, 0, 383);
    update_clip_slopes(v, true);
    // The grid tilted towards the eye, centred in front of it.
    v.matrix = {1, 0, 0, 0, 0.8f, -0.6f, 0, 0.6f, 0.8f, -32, -8, 80};
    set_light_vector(v, 0.3f, -0.8f, 0.5f);
    v.lighting_on = true;
    for (u32 i = 0; i < 3; ++i) v.lighting[i] = {0.2f, 0.7f, 0.5f, static_cast<s32>(2 * i + 1)};
    const std::vector<u32> model = grid_model();
    std::copy(model.begin(), model.end(), ds.scene.polygon_ram.data());
    for (u32 i = 0; i < 64; ++i) ds.scene.object_table[i] = static_cast<u16>(i);
    std::vector<u16> list(display_state::ring_words, 0), palette(0x2000, 0x1234), colours(0x6000, 0x55);
    const list_memory mem{list, palette, colours, 0, {}, 1};
    std::size_t quads = 0;
    for (auto _ : state) {
        f32 depth = 0;
        build_object(ds, mem, 0x40000, 0x800000, 0, depth);
        quads = ds.scene.quad_end;
        benchmark::DoNotOptimize(ds.scene.quads.data());
        ds.scene.empty_pools();
    }
    state.counters["quads"] = static_cast<double>(quads);
}
BENCHMARK(build_grid_object)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace bench_objects
} // namespace
