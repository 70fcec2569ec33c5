// A watcher's catch-up: bursts of unseen frames against their 8 ms budget,
// on a fast fake game and on the boot program's board interpreted. Each
// iteration is one display frame's call; the counters give the frames run a
// second of catching up and the longest call.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/board/boot_program.h"
#include "core/board/kestrel.h"
#include "net/watch_player.h"
#include "netgame/adapter.h"
#include "netgame/blobs.h"

namespace {
namespace bench_watch_player {

namespace w = qknet::watch;
using Clock = std::chrono::steady_clock;

/// A game whose frame costs next to nothing: the player's own cost shows.
class Fast : public qknet::Game {
public:
    std::vector<unsigned char> state = std::vector<unsigned char>(4096, 0);
    bool begin(const std::vector<unsigned char>&) override { return true; }
    void save(std::vector<unsigned char>& out) override { out = state; }
    bool load(const std::vector<unsigned char>& s) override {
        state = s;
        return true;
    }
    void step(const std::uint16_t inputs[2], bool, const qknet::Session&) override {
        state[inputs[0] % state.size()] += 1;
    }
};

/// A relayed record of frames [first, first + n) of match 1, the lobby holding held.
w::RelayedFrames frames(u32 first, u32 n, u32 held) {
    w::RelayedFrames r;
    r.match = 1;
    r.held = held;
    r.frames.match = 1;
    r.frames.first = first;
    for (u32 f = first; f < first + n; ++f) {
        r.frames.inputs.push_back(static_cast<u16>(f & 0xFF));
        r.frames.inputs.push_back(static_cast<u16>((f >> 3) & 0xFF));
    }
    return r;
}

/// Catch-up calls of 8 ms on a player that has total frames to run.
void catch_up(benchmark::State& state, qknet::Game& game, const std::vector<u8>& start_bytes, u32 total) {
    double frames_run = 0, seconds = 0, longest_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w::Player player(game, w::Timing{});
        w::Start start;
        start.match = 1;
        start.start_bytes = start_bytes;
        if (!player.start(start)) {
            state.SkipWithError("the start didn't load");
            return;
        }
        for (u32 f = 0; f < total; f += w::max_relayed_frames)
            player.add_frames(frames(f, std::min(w::max_relayed_frames, total - f), total), -1);
        state.ResumeTiming();
        // One display frame's call, timed alone.
        const auto begun = Clock::now();
        const int ran = player.frames_due(nullptr, 8);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
        frames_run += ran;
        seconds += ms / 1000;
        longest_ms = std::max(longest_ms, ms);
    }
    state.counters["frames_per_s"] = seconds > 0 ? frames_run / seconds : 0;
    state.counters["longest_ms"] = longest_ms;
}

void watch_catch_up_fast_game(benchmark::State& state) {
    Fast game;
    catch_up(state, game, {}, 20000);
}

void watch_catch_up_interpreted_board(benchmark::State& state) {
    boot_program::extras more;
    more.default_options = true;
    more.flags_in_loop = true;
    more.input_sum = true;
    kestrel board(boot_program::regions(boot_program::main_image(0x1000000, more)));
    board.reset();
    qk1net::Adapter adapter(board, false);
    const std::vector<u8> blob = qk1net::host_settings(adapter);
    adapter.watching = true;
    catch_up(state, adapter, qk1net::wrap_start(blob, ""), 4000);
}

}  // namespace bench_watch_player
}  // namespace

BENCHMARK(bench_watch_player::watch_catch_up_fast_game)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(bench_watch_player::watch_catch_up_interpreted_board)->Unit(benchmark::kMillisecond)->Iterations(5);
