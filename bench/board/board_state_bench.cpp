// The board's save state as rollback uses it: a whole state saved into a
// reused vector, loaded back, and the two together. The board runs the
// synthetic boot program; its state is 1.25 MB.

#include <benchmark/benchmark.h>

#include <vector>

#include "core/board/boot_program.h"
#include "core/board/kestrel.h"

namespace {
namespace bench_board_state {

struct booted {
    kestrel board{boot_program::regions()};
    std::vector<u8> state;
    booted() {
        board.reset();
        for (int i = 0; i < 3; ++i) board.run_frame();
        board.save_state(state);
    }
};

void board_state_save(benchmark::State& s) {
    booted b;
    std::vector<u8> out;
    for (auto _ : s) {
        b.board.save_state(out);
        benchmark::DoNotOptimize(out.data());
    }
    s.SetBytesProcessed(static_cast<s64>(s.iterations()) * static_cast<s64>(b.state.size()));
}

void board_state_load(benchmark::State& s) {
    booted b;
    for (auto _ : s) {
        if (!b.board.load_state(b.state.data(), b.state.size())) s.SkipWithError("state not taken");
    }
    s.SetBytesProcessed(static_cast<s64>(s.iterations()) * static_cast<s64>(b.state.size()));
}

void board_state_rollback_step(benchmark::State& s) {
    booted b;
    std::vector<u8> out;
    for (auto _ : s) {
        b.board.save_state(out);
        if (!b.board.load_state(out.data(), out.size())) s.SkipWithError("state not taken");
    }
}

BENCHMARK(board_state_save)->Unit(benchmark::kMicrosecond);
BENCHMARK(board_state_load)->Unit(benchmark::kMicrosecond);
BENCHMARK(board_state_rollback_step)->Unit(benchmark::kMicrosecond);

} // namespace bench_board_state
} // namespace
