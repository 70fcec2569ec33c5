/*
 * Holds the loop back by sleeping, at a pass's end to a fixed rate or a least gap, and after a
 * present to the next simulated refresh.
 */
#include "host/frame/pass_clock.h"

#include <SDL3/SDL.h>

namespace {

struct sdl_pass_clock final : pass_clock {
    u64 now_ns() override { return SDL_GetTicksNS(); }
    void sleep_ns(u64 ns) override { SDL_DelayNS(ns); }
};

} // namespace

pass_clock& sdl_clock() {
    static sdl_pass_clock clock;
    return clock;
}

void pass_spacing::space(pass_clock& clock) {
    const u64 now = clock.now_ns();
    if (!m_hidden) {
        // A pass that ends 0.5 ms after the last one sleeps 1.5 ms.
        if (m_spaced && now - m_spaced_ns < 2'000'000) clock.sleep_ns(2'000'000 - (now - m_spaced_ns));
        m_spaced_ns = clock.now_ns();
        m_spaced = true;
        return;
    }
    const u64 period = static_cast<u64>(1e9 / m_hz);
    // Counting from the last tick rather than from now lets a sleep that overran shorten the next
    // one, so the rate doesn't drift.
    m_tick_ns = m_ticking ? m_tick_ns + period : now;
    m_ticking = true;
    if (m_tick_ns > now) clock.sleep_ns(m_tick_ns - now);
    else m_tick_ns = now;  // late: the tick comes to now, no burst of short passes follows
}

void simulated_display::presented(pass_clock& clock) {
    const u64 now = clock.now_ns();
    const u64 period = static_cast<u64>(1e9 / m_hz);
    if (!m_started) {
        m_tick_ns = now;
        m_started = true;
    }
    // With the tick at 0, a period of 10 ms and now at 25 ms, the tick moves by (2 + 1) * 10 to 30
    // ms.
    if (m_tick_ns <= now) m_tick_ns += ((now - m_tick_ns) / period + 1) * period;  // whole periods
    if (m_tick_ns - now < 1'000'000'000) clock.sleep_ns(m_tick_ns - now);
}
