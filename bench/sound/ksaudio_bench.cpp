// One frame of the sound board (424 slices of 41 microseconds) on the
// synthetic sound program: silent and idle, and with the FM tone and both
// Polywave chips playing. The time is in milliseconds per frame.

#include <benchmark/benchmark.h>

#include "core/sound/sound_rig.h"

namespace {
namespace bench_ksaudio {

using namespace sound_test;

void run_frames(benchmark::State& state, std::initializer_list<u8> commands) {
    sound_board s(m68k_program("sound_program"));
    s.lines(424);
    for (u8 c : commands) {
        s->commands.push_back(c);
        s.lines(32);
    }
    s.lines(424);
    std::vector<s16> out;
    out.reserve(4096);
    for (auto _ : state) {
        out.clear();
        for (int line = 0; line < 424; ++line) s->run(41.0, out);
        benchmark::DoNotOptimize(out.data());
    }
}

void ksaudio_frame_idle(benchmark::State& state) { run_frames(state, {}); }

void ksaudio_frame_playing(benchmark::State& state) { run_frames(state, {0x01, 0x02, 0x03}); }

BENCHMARK(ksaudio_frame_idle)->Unit(benchmark::kMillisecond);
BENCHMARK(ksaudio_frame_playing)->Unit(benchmark::kMillisecond);

} // namespace bench_ksaudio
} // namespace
