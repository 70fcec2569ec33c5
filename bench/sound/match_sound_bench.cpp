// The match sound board's costs on the synthetic sound program: one real-time
// frame of the thread (424 slices with their feed), catching up 1200 queued
// frames, a frame pushed into a full queue (one merge), and the coin chime
// every start renders.

#include <benchmark/benchmark.h>

#include "core/sound/chime.h"
#include "core/sound/match_sound_feed.h"
#include "core/sound/match_sound_queue.h"
#include "core/sound/sound_rig.h"

namespace {
namespace bench_match_sound {

using namespace sound_test;

/// A frame of game music: a program change, a volume, a note on and one off.
std::vector<u8> game_frame(u32 n) {
    const u8 note = static_cast<u8>(0x30 + n % 24);
    return {0xC0, static_cast<u8>(n % 8), 0xB0, 0x07, static_cast<u8>(n % 128), 0x90, note, 0x7F, 0x80,
            static_cast<u8>(note - 1), 0x00};
}

void match_sound_real_time_frame(benchmark::State& state) {
    sound_board s(m68k_program("sound_program"));
    s->commands.push_back(0x01);
    s->commands.push_back(0x02);
    s.lines(424);
    match_sound_feed feed;
    std::vector<s16> out;
    out.reserve(4096);
    u32 n = 0;
    for (auto _ : state) {
        const std::vector<u8> bytes = game_frame(n++);
        feed.carry_over.insert(feed.carry_over.end(), bytes.begin(), bytes.end());
        out.clear();
        feed.play_real_time(*s.board, out);
        benchmark::DoNotOptimize(out.data());
    }
}

void match_sound_catch_up_1200(benchmark::State& state) {
    sound_board s(m68k_program("sound_program"));
    std::vector<s16> scratch;
    scratch.reserve(4096);
    for (auto _ : state) {
        state.PauseTiming();
        match_sound_queue q;
        for (u32 f = 0; f < 1200; ++f) q.push_frame(game_frame(f));
        match_sound_feed feed;
        sound_record r;
        state.ResumeTiming();
        while (q.pop(r)) feed.play_silently(*s.board, r, scratch);
        benchmark::DoNotOptimize(scratch.data());
    }
}

void match_sound_push_into_full_queue(benchmark::State& state) {
    match_sound_queue q;
    u32 f = 0;
    for (; f < 1200; ++f) q.push_frame(game_frame(f));
    for (auto _ : state) {
        q.push_frame(game_frame(f++));
        benchmark::DoNotOptimize(q.records.front().extra.data());
    }
    state.counters["merged"] = static_cast<double>(q.frames_caught_up.load());
}

void coin_chime(benchmark::State& state) {
    const std::vector<u8> program = m68k_program("sound_program"), a = samples_a_rom(), b = samples_b_rom();
    for (auto _ : state) {
        std::vector<s16> chime = make_coin_chime(program, a, b);
        benchmark::DoNotOptimize(chime.data());
    }
}

BENCHMARK(match_sound_real_time_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(match_sound_catch_up_1200)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(match_sound_push_into_full_queue)->Unit(benchmark::kMicrosecond);
BENCHMARK(coin_chime)->Unit(benchmark::kMillisecond);

} // namespace bench_match_sound
} // namespace
