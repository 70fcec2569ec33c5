// The looks' per-frame ROM and work RAM steps, and the table writes made at
// each pick and select screen, on a board built from the looks tests'
// synthetic ROM with the code patches in and the looks on.
//   looks_frame_steps: update_kind_bytes and patch_object_tasks, as once per
//     frame, over a 64 KiB work RAM holding 16 tasks with chains.
//   looks_table_writes: write_model_records and write_slot_tables.

#include <benchmark/benchmark.h>

#include "core/looks/object_tasks.h"
#include "core/looks/rom_tables_fixture.h"

namespace {
namespace bench_looks_rom {

using namespace looks_fixture;

struct looks_board {
    table_set f = build_tables();
    std::unique_ptr<kestrel> board = make_board(f.b);
    looks_board() {
        kestrel& b = *board;
        b.patch_looks_code(true);
        b.looks_on = true;
        for (u32 r : {kestrel_looks::orvek_second, kestrel_looks::orvek_first, 0xFD2F45u, 0xFD46CDu})
            b.look_names[r] = "LOOK";
        b.write_model_records();
        b.write_slot_tables();
        std::vector<u8> ram(b.ram_a.begin(), b.ram_a.end());
        set_player(ram, 0, 0xFD2F45, 0, 0x08);
        set_player(ram, 1, 0xFD46CD, 1, 0x00);
        // 16 tasks, 8 a player, each with its row's two chain entries moving.
        for (u32 i = 0; i < 16; ++i) {
            const u32 o = 0x3000 + 0x200 * i;
            const bool second = (i & 1) != 0;
            set_task(ram, o, kestrel_looks::task_with_chains, chain_row(second ? 1 : 0), second);
            for (u32 j = 0; j < 4; ++j)
                set_point(ram, o, j, {static_cast<f32>(j), static_cast<f32>(i), 0.0f}, {0.0f, 0.1f, 0.0f});
        }
        std::copy(ram.begin(), ram.end(), b.ram_a.begin());
    }
};

void looks_frame_steps(benchmark::State& state) {
    looks_board l;
    for (auto _ : state) {
        l.board->update_kind_bytes();
        l.board->patch_object_tasks();
        benchmark::DoNotOptimize(l.board->ram_a.data());
    }
}
BENCHMARK(looks_frame_steps)->Unit(benchmark::kMicrosecond);

void looks_table_writes(benchmark::State& state) {
    looks_board l;
    for (auto _ : state) {
        l.board->write_model_records();
        l.board->write_slot_tables();
        benchmark::DoNotOptimize(l.board->maincpu.data());
    }
}
BENCHMARK(looks_table_writes)->Unit(benchmark::kMicrosecond);

} // namespace bench_looks_rom
} // namespace
