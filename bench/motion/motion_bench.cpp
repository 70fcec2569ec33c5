// Smooth motion's per-frame and per-picture work on fixed synthetic lists:
// the capture at a frame's end (the boot program's list, and a list of 300
// matrix records with objects), and the pairing of two such captures with its
// scene fit. Times are per frame or per pairing; the frame is 17.38 ms.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "core/board/boot_program.h"
#include "core/board/kestrel.h"
#include "core/motion/pairing.h"
#include "core/motion/smooth_frame.h"

namespace {
namespace bench_motion {

using namespace kestrel_motion;

/// The boot program's display list as it stands in list 0 after its boot.
std::vector<u16> boot_list() {
    kestrel board(boot_program::regions());
    board.reset();
    board.run_frame();
    return board.lists[0];
}

/// Words of a list: 300 matrix records, each drawing one or two models, in
/// runs of one model among single ones, moved by `step`; every tenth record
/// turned by 30 degrees more in the later list, and a few runs one longer.
std::vector<u16> records_list(f32 step, bool later) {
    std::vector<u16> w(list_words, 0);
    u32 at = 0;
    const auto word = [&](u32 v) { w[at++ & 0x7FFF] = static_cast<u16>(v); };
    const auto dword = [&](u32 v) { word(v & 0xFFFF); word(v >> 16); };
    const auto real = [&](f32 v) { dword(std::bit_cast<u32>(v)); };
    dword(3);
    dword(0);
    for (const u32 v : {248u, 230u, 0u, 39u, 495u, 422u}) dword(v);
    dword(10);
    real(0.3f);
    real(-0.8f);
    real(0.5f);
    int made = 0;
    for (int i = 0; made < 300; ++i) {
        // Runs of three of model 0x800000 + i / 3 for two thirds of the records; the rest single.
        const bool run = i % 9 < 6;
        const u32 model = run ? 0x800000u + static_cast<u32>(i / 9) : 0x810000u + static_cast<u32>(i);
        // Every 45th record is one of a run one longer in the later list: a shifted run.
        const int copies = later && run && i % 45 == 0 ? 2 : 1;
        for (int c = 0; c < copies && made < 300; ++c, ++made) {
            const f64 turn = (later && i % 10 == 0 ? 30.0 : 0.0) * 3.14159265358979 / 180.0;
            const f32 co = static_cast<f32>(std::cos(turn)), si = static_cast<f32>(std::sin(turn));
            dword(11);
            for (const f32 v : {co, 0.0f, -si, 0.0f, 1.0f, 0.0f, si, 0.0f, co}) real(v);
            real(static_cast<f32>(i % 20) * 3 - 30 + step);
            real(static_cast<f32>(i / 20) * 2 - 15);
            real(60 + static_cast<f32>(i % 7));
            dword(1);
            dword(0x40000);
            dword(model);
            dword(0);
            if (i % 4 == 0) {
                dword(1);
                dword(0x40001);
                dword(model + 0x100);
                dword(0);
            }
        }
    }
    dword(0xFFFF);
    return w;
}

/// The capture work of a frame's end (copy, hash, records, the slots moved
/// on), alternating two lists so that none is dropped as a repeat.
void capture(benchmark::State& state, const std::vector<u16>& a, const std::vector<u16>& b) {
    smooth_frame oldest, previous, latest;
    s32 frame = 0;
    for (auto _ : state) {
        ++frame;
        smooth_frame fresh = capture_list(frame & 1 ? a : b, frame, 0);
        add_capture(oldest, previous, latest, std::move(fresh));
        benchmark::DoNotOptimize(latest.records.data());
    }
}

void smooth_capture_boot_list(benchmark::State& state) {
    std::vector<u16> a = boot_list(), b = a;
    b[0x7FFF] ^= 1;  // past the end code: the same records, another hash
    capture(state, a, b);
}
BENCHMARK(smooth_capture_boot_list)->Unit(benchmark::kMicrosecond);

void smooth_capture_300_records(benchmark::State& state) {
    capture(state, records_list(0, false), records_list(0.5f, false));
}
BENCHMARK(smooth_capture_300_records)->Unit(benchmark::kMicrosecond);

/// The board's own end-of-frame capture of the 300 records (with the scroll
/// sample and the flags), lists alternating.
void board_smooth_capture_300_records(benchmark::State& state) {
    kestrel board(boot_program::regions());
    board.list_control = {0x0000, 0x001F};
    board.enable_captures(true);
    const std::vector<u16> a = records_list(0, false), b = records_list(0.5f, false);
    for (auto _ : state) {
        board.lists[0] = ++board.frame_counter & 1 ? a : b;
        board.smooth_capture();
        benchmark::DoNotOptimize(board.smooth_latest.records.data());
    }
}
BENCHMARK(board_smooth_capture_300_records)->Unit(benchmark::kMicrosecond);

/// Two captures of 300 records paired at a half, with the scene fit.
void pair_objects_300_records(benchmark::State& state) {
    const smooth_frame older = capture_list(records_list(0, false), 10, 0);
    const smooth_frame newer = capture_list(records_list(0.5f, true), 11, 0);
    pair_state pairing;
    for (auto _ : state) {
        pairing.count_blended = pairing.count_unmatched = 0;  // as each picture does
        pair_objects(pairing, older, newer, 0.5, {});
        benchmark::DoNotOptimize(pairing.tables.matrix.data());
    }
    state.counters["blended"] = pairing.count_blended;
    state.counters["cut"] = pairing.cut ? 1 : 0;
}
BENCHMARK(pair_objects_300_records)->Unit(benchmark::kMicrosecond);

/// A board at 2x whose two newest captures are the moving program's (the
/// square and the scrolling backdrop) or two lists of 300 records.
struct picture_board {
    std::unique_ptr<kestrel> b;
    explicit picture_board(bool records) {
        b = boot_program::moving_board(2);
        for (int i = 0; i < 12; ++i) b->run_frame();
        if (!records) return;
        // The 300 records' models drawn from polygon RAM: a square at each model address used.
        const std::vector<u16> older = records_list(0, false), newer = records_list(0.5f, true);
        for (const std::vector<u16>* list : {&older, &newer}) {
            b->lists[0] = *list;
            b->smooth_capture();
            ++b->frame_counter;
        }
        const kestrel_motion::smooth_frame& l = b->smooth_latest;
        for (const kestrel_motion::smooth_record& r : l.records)
            for (const u32 model : r.models) {
                const f32 h = 1.0f;
                const std::vector<f32> square{-h, h, 0, -h, -h, 0};
                u32* ram = b->video3d.scene.polygon_ram.data() + (model & 0x3FFFFF);
                for (std::size_t k = 0; k < square.size(); ++k) ram[k] = std::bit_cast<u32>(square[k]);
                ram[6] = 0x0601;
                const f32 entry[9] = {0, 0, -1, h, h, 0, h, -h, 0};
                for (int k = 0; k < 9; ++k) ram[7 + k] = std::bit_cast<u32>(entry[k]);
                ram[16] = 0;
            }
        b->video3d.scene.object_table[0] = 0x0C01;
        b->video3d.scene.object_table[1] = 0x0C02;
    }
    /// The display time half way between the two newest captures.
    double half_way() const {
        return b->smooth_previous.frame + 0.5 * (b->smooth_latest.frame - b->smooth_previous.frame) +
               std::max(2, b->smooth_latest.frame - b->smooth_previous.frame);
    }
};

/// An in-between picture at a fraction of a half, on the CPU at 2x.
void draw_between_half(benchmark::State& state) {
    picture_board p(state.range(0) != 0);
    const double t = p.half_way();
    for (auto _ : state) {
        p.b->draw_between(t, true);
        benchmark::DoNotOptimize(p.b->frame_bitmap.pixels.data());
    }
    state.counters["blended"] = p.b->pairing.count_blended;
}
BENCHMARK(draw_between_half)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

/// The plain frame of the newer list, for comparison: what the in-between picture adds to it.
void screen_update_newer(benchmark::State& state) {
    picture_board p(state.range(0) != 0);
    p.b->lists[0] = p.b->smooth_latest.list;
    for (auto _ : state) {
        p.b->screen_update(p.b->frame_bitmap, {0, p.b->frame_bitmap.width - 1, 0, p.b->frame_bitmap.height - 1});
        benchmark::DoNotOptimize(p.b->frame_bitmap.pixels.data());
    }
}
BENCHMARK(screen_update_newer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

/// A redraw of the remembered picture after the board ran on: the snapshot swapped in and out.
void redraw_through_snapshot(benchmark::State& state) {
    picture_board p(false);
    kestrel& b = *p.b;
    b.draw_between(static_cast<double>(b.frame_counter) - 0.5, true);
    b.run_frame();
    b.run_frame();
    for (auto _ : state) {
        b.redraw();
        benchmark::DoNotOptimize(b.frame_bitmap.pixels.data());
    }
}
BENCHMARK(redraw_through_snapshot)->Unit(benchmark::kMillisecond);

} // namespace bench_motion
} // namespace
