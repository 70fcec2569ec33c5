// Whole board frames on the synthetic boot program: the V60 interpreter through
// the board's memory map, the timers, the I/O substitute, the sound link and
// the coprocessor simulation, as the frame runner drives them. One iteration
// is one frame; the time is in milliseconds per frame.

#include <benchmark/benchmark.h>

#include "core/board/boot_program.h"
#include "core/board/kestrel.h"

namespace {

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

} // namespace
