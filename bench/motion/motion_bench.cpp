// Smooth motion's per-frame and per-picture work on fixed synthetic lists:
// the capture at a frame's end (the boot program's list, and a list of 300
// matrix records with objects), and the pairing of two such captures with its
// scene fit. Times are per frame or per pairing; the frame is 17.38 ms.

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <vector>

#include "core/board/boot_program.h"
#include "core/board/kestrel.h"
#include "core/motion/pairing.h"
#include "core/motion/smooth_frame.h"

namespace {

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
        smooth_frame fresh = capture_list(++frame & 1 ? a : b, frame, 0);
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

} // namespace
