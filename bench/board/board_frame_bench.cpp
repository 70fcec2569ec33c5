// Whole board frames on the synthetic boot program: the V60 (interpreted, or
// as the game's native code) through the board's memory map, the timers, the
// I/O substitute, the sound link and the coprocessor simulation, as the frame
// runner drives them. One iteration is one frame; the time is in milliseconds
// per frame.

#include <benchmark/benchmark.h>

#include "core/board/boot_program.h"
#include "core/board/kestrel.h"
#include "core/rec/runtime.h"
#include "core/rec/varediile_game.h"

namespace {
namespace bench_board_frame {

void board_run_frame(benchmark::State& state) {
    kestrel board(boot_program::regions());
    board.reset();
    board.run_frame(); // past the boot code
    for (auto _ : state) {
        board.run_frame();
        benchmark::DoNotOptimize(board.ram_b.data());
    }
}

BENCHMARK(board_run_frame)->Unit(benchmark::kMillisecond);

/// The same frames as native code made with the shipped code map.
void board_run_frame_varediiled(benchmark::State& state) {
    kestrel board(boot_program::regions());
    board.reset();
    board.run_hook = [](int cycles) { rec::run(cycles); };
    rec::attach(board.cpu);
    if (!rec::varediile_game(board, QK_ASSETS_FOLDER)) {
        rec::fall_back(board);
        state.SkipWithError("the game's native code could not be made");
        return;
    }
    board.run_frame();
    for (auto _ : state) {
        board.run_frame();
        benchmark::DoNotOptimize(board.ram_b.data());
    }
    rec::fall_back(board);
}

BENCHMARK(board_run_frame_varediiled)->Unit(benchmark::kMillisecond);

} // namespace bench_board_frame
} // namespace
