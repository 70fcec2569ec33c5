// The looks' end-of-frame step on a whole board: the boot program on the
// looks tests' fixture, the looks on, both players carrying looks.
//   looks_frame/0: the select screen stays up, both players picking (the
//     picking, the parameter row and the select screen's tiles each frame).
//   looks_frame/1: in play on Orvek's records (the players' looks and the
//     opponent tracking each frame).
//   board_frame_looks_off: the same board's whole frame with the looks off,
//     the baseline: looks_frame's share of a frame is its time over this
//     one's, and over the 17.38 ms a frame lasts.

#include <benchmark/benchmark.h>

#include <memory>

#include "looks_board.h"

namespace {
namespace bench_looks_frame {

using namespace looks_fixture;

std::unique_ptr<kestrel> boot_board(bool looks) {
    static const table_set f = boot_tables();
    auto b = looks_bench::looks_board(f, looks);
    for (int i = 0; i < 10; ++i) b->run_frame();
    return b;
}

void player(kestrel& b, u32 p, u8 status, u8 character, u32 record) {
    b.ram_a[0x7483 + 0x80 * p] = status;
    b.ram_a[0x6B5 + 0x1800 * p] = character;
    ram32(b.ram_a, 0x6B0 + 0x1800 * p, record);
}

void looks_frame(benchmark::State& state) {
    auto b = boot_board(true);
    const bool select = state.range(0) == 0;
    for (const auto [index, value] : {std::pair<u32, u16>{0x120, 0xB080}, {0x121, 0xB081}, {0x120 + 64, 0xB087}})
        b->tiles.tile_ram[index] = select ? value : 0;
    if (select) {
        player(*b, 0, 0x98, 0, 0);
        player(*b, 1, 0x98, 3, 0);
    } else {
        player(*b, 0, 0x08, 0, kestrel_looks::orvek_second);
        player(*b, 1, 0x08, 9, kestrel_looks::orvek_first);
    }
    b->looks_frame();  // the first frame's assignment and builds are not the steady state
    for (auto _ : state) {
        b->looks_frame();
        ++b->frame_counter;
        benchmark::DoNotOptimize(b->ram_a.data());
    }
    state.counters["looks"] = static_cast<double>(b->look_names.size());
}
BENCHMARK(looks_frame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void board_frame_looks_off(benchmark::State& state) {
    auto b = boot_board(false);
    for (auto _ : state) b->run_frame();
}
BENCHMARK(board_frame_looks_off)->Unit(benchmark::kMicrosecond);

} // namespace bench_looks_frame
} // namespace
