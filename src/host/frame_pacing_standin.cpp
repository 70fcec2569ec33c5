/*
 * Turns elapsed time into the number of board frames a pass must run, and sleeps between passes.
 * frames_due adds the time since the last pass, counted in frames, to schedule and returns how far
 * that is past frames_done. The caller runs them, which raises frames_done, then calls frames_ran
 * and lastly space_pass. start comes first, or the first gap would be measured from zero.
 */
#include "host/frame_pacing_standin.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

void frame_pacing::start(u64 now_ns) {
    if (const char* v = std::getenv("QK_STEP_HZ")) step_hz = std::atof(v);
    hidden = std::getenv("QK_HIDDEN") != nullptr;
    if (const char* v = std::getenv("QK_HZ"); v && std::atof(v) > 0) hz = std::atof(v);
    last_pass_ns = now_ns;
}

int frame_pacing::frames_due(u64 now_ns) {
    double elapsed = step_hz > 0 ? 1.0 / step_hz : static_cast<double>(now_ns - last_pass_ns) / 1e9;
    // A gap over 2 s is not caught up: the schedule falls back to frames_done and the pass counts
    // as 0.017384 s, about one frame.
    if (step_hz <= 0 && elapsed > 2.0) {
        if (gap_messages < 5) std::fprintf(stderr, "a %.1f s gap (asleep?): the pacing starts again\n", elapsed);
        ++gap_messages;
        schedule = static_cast<double>(frames_done);
        elapsed = 0.017384;
        frame_time = 1.0 / 120.0;
    }
    last_pass_ns = now_ns;
    pass_interval += (elapsed - pass_interval) * 0.05;

    schedule += board_hz * elapsed;
    frame_time += (std::min(elapsed, 0.1) - frame_time) * 0.05;
    // The catch-up limit grows with slow passes: a frame_time of 1/120 s gives ceil(0.48 + 0.25) =
    // 1, and 0.1 s gives ceil(5.75 + 0.25) = 7.
    const int max = std::max(1, static_cast<int>(std::ceil(board_hz * frame_time + 0.25)));
    const s32 behind = static_cast<s32>(static_cast<s64>(std::floor(schedule)) - static_cast<s64>(frames_done));
    int due;
    if (behind > max) {
        schedule = static_cast<double>(frames_done) + max + (schedule - std::floor(schedule));
        due = max;
    } else {
        due = std::max(behind, 0);
    }
    schedule = std::max(schedule, static_cast<double>(frames_done + static_cast<u64>(due)));
    return due;
}

void frame_pacing::frames_ran() { schedule = std::min(schedule, static_cast<double>(frames_done) + 0.999); }

void frame_pacing::space_pass() {
    const u64 now = SDL_GetTicksNS();
    if (!hidden) {
        if (spaced_ns && now - spaced_ns < 2'000'000) SDL_DelayNS(2'000'000 - (now - spaced_ns));
        spaced_ns = SDL_GetTicksNS();
        return;
    }
    const u64 period = static_cast<u64>(1e9 / hz);
    // Ticks follow the last tick, not the wake-up, so sleep errors don't add up; a late pass
    // restarts the clock from now.
    tick_ns = tick_ns ? tick_ns + period : now;
    if (tick_ns > now) SDL_DelayNS(tick_ns - now);
    else tick_ns = now;
}
