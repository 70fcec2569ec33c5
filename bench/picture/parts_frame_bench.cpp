// The frame bitmap's side of a parts frame at 4x (1984 x 1536): the clear by
// row spans and the end of the frame, which finds each row's drawn columns and
// lists the rectangles that differ from the shown frame. The 3D is a block
// over half the picture, the same every frame (nothing to list) or moved by
// a pixel each frame (all of it to list). Drawing it is outside the timing.

#include <benchmark/benchmark.h>

#include <algorithm>

#include "core/common/row_pool.h"
#include "core/video/picture_parts.h"

namespace {
namespace bench_parts_frame {

using namespace kestrel_video;

void parts_frame_4x(benchmark::State& state) {
    const bool moving = state.range(0) != 0;
    bitmap_rgb32 bm;
    bm.allocate(1984, 1536);
    parts_frame_state frame;
    gpu_parts parts;
    row_range dirty;
    s32 shift = 0;
    std::size_t listed = 0, frames = 0;
    for (auto _ : state) {
        clear_parts(parts);
        parts_begin(frame, parts, dirty, bm, 0, row_pool::instance());
        state.PauseTiming();
        if (moving) shift = (shift + 1) % 8;
        for (s32 y = 288; y < 1248; ++y)
            for (s32 x = 192 + shift; x < 1792 + shift; ++x) bm.row(y)[x] = 0x00102030u + static_cast<u32>(x ^ y);
        dirty.widen(0, 1535);
        state.ResumeTiming();
        parts_end(frame, parts, dirty, bm, false, row_pool::instance());
        parts_shown(frame);
        for (const gpu_parts::rect& r : parts.changed)
            listed += static_cast<std::size_t>(r.x1 - r.x0) * static_cast<std::size_t>(r.y1 - r.y0);
        ++frames;
    }
    state.counters["listed_share"] =
        static_cast<double>(listed) / (static_cast<double>(frames) * static_cast<double>(bm.pixels.size()));
}
BENCHMARK(parts_frame_4x)->ArgName("moving")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace bench_parts_frame
} // namespace
