// The board's work as rollback spends it, on the synthetic boot program:
// frames with drawing off (as rollback and the netplay adapter run them),
// and one rollback (a state load and eight undrawn frames). Each runs three
// ways: on the interpreter; as native code made with the shipped code map;
// and as native code made with the map the code-map tool makes from a run of
// the same program, with the entries the run time notes on a first start
// added, as a player's second start would have it. Times in milliseconds.

#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <vector>

#include "core/board/boot_program.h"
#include "core/board/kestrel.h"
#include "core/rec/native_code.h"
#include "core/rec/run_trace.h"
#include "core/rec/runtime.h"
#include "core/rec/tool/run_recorder.h"
#include "core/rec/varediile_game.h"

namespace {
namespace bench_board_rollback {

enum class way { interpreted, shipped_map, tool_map };

constexpr int rollback_frames = 8;

/// The map a player's second start would use: the tool's run of the
/// program (as qk_map_tool makes it) and the entries the run time noted
/// while the first start ran on the shipped map.
rec::code_map second_start_map();

/// A booted board, drawing off, run by the given way.
struct bench_board {
    std::unique_ptr<kestrel> board = std::make_unique<kestrel>(boot_program::regions());
    bool native = false;
    bool made = true;

    explicit bench_board(way w) {
        board->reset();
        board->draw_enabled = false;
        if (w != way::interpreted) {
            // Made first: making it runs boards of its own on the run time.
            const rec::code_map map = w == way::tool_map ? second_start_map() : rec::code_map{};
            native = true;
            board->run_hook = [](int cycles) { rec::run(cycles); };
            rec::attach(board->cpu);
            rec::follow_code_changes(*board);
            made = w == way::shipped_map ? rec::varediile_game(*board, QK_ASSETS_FOLDER)
                                         : rec::varediile(rec::game_image(board->maincpu), map, nullptr);
        }
        for (int i = 0; i < 3; ++i) board->run_frame();  // past the boot code
    }
    ~bench_board() {
        if (native) rec::fall_back(*board);
    }
    bench_board(const bench_board&) = delete;
    bench_board& operator=(const bench_board&) = delete;
};

rec::code_map second_start_map() {
    static const rec::code_map map = [] {
        rec::run_trace trace;
        {
            kestrel board(boot_program::regions());
            board.reset();
            board.draw_enabled = false;
            rec_tool::run_recorder recorder(board);
            for (int i = 0; i < 5; ++i) board.run_frame();
            trace = recorder.trace();
        }
        // The first start: what the run time interprets on the shipped map.
        std::set<u32> noted_before = std::exchange(rec::noted_entries, {});
        std::set<u32> noted;
        {
            bench_board first(way::shipped_map);
            for (int i = 0; i < 5; ++i) first.board->run_frame();
            noted = rec::noted_entries;
        }
        rec::noted_entries.merge(noted_before);
        rec::code_map m = rec::make_code_map(trace);
        m.entries.insert(noted.begin(), noted.end());
        return m;
    }();
    return map;
}

// The timed work, out of line so that a profiler can count it alone
// (callgrind --toggle-collect=frame_work, --toggle-collect=rollback_work).
[[gnu::noinline]] void frame_work(kestrel& board) {
    board.run_frame();
    benchmark::DoNotOptimize(board.ram_b.data());
}

[[gnu::noinline]] bool rollback_work(kestrel& board, const std::vector<u8>& saved, const std::vector<u8>* stack) {
    if (!board.load_state(saved.data(), saved.size())) return false;
    if (stack && !rec::load_stack(stack->data(), stack->size())) return false;
    for (int i = 0; i < rollback_frames; ++i) board.run_frame();
    benchmark::DoNotOptimize(board.ram_b.data());
    return true;
}

void undrawn_frame(benchmark::State& state, way w) {
    bench_board b(w);
    if (!b.made) {
        state.SkipWithError("the native code could not be made");
        return;
    }
    for (auto _ : state) frame_work(*b.board);
}

void rollback(benchmark::State& state, way w) {
    bench_board b(w);
    if (!b.made) {
        state.SkipWithError("the native code could not be made");
        return;
    }
    std::vector<u8> saved, stack;
    b.board->save_state(saved);
    if (b.native) rec::save_stack(stack);
    for (auto _ : state) {
        if (!rollback_work(*b.board, saved, b.native ? &stack : nullptr)) {
            state.SkipWithError("the state was not taken");
            break;
        }
    }
}

BENCHMARK_CAPTURE(undrawn_frame, interpreted, way::interpreted)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(undrawn_frame, shipped_map, way::shipped_map)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(undrawn_frame, tool_map, way::tool_map)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rollback, interpreted, way::interpreted)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rollback, shipped_map, way::shipped_map)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rollback, tool_map, way::tool_map)->Unit(benchmark::kMillisecond);

} // namespace bench_board_rollback
} // namespace
