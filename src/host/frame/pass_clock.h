#pragma once
// The frame loop's clock: monotonic time and sleeps. The program uses SDL's;
// the tests step a clock of their own, so that no test waits for real time.

#include "core/common/types.h"

struct pass_clock {
    virtual ~pass_clock() = default;
    /// Monotonic time in ns.
    virtual u64 now_ns() = 0;
    /// Sleeps for ns (never a busy wait).
    virtual void sleep_ns(u64 ns) = 0;
};

// pass_clock.cpp

/// SDL's monotonic clock and SDL_DelayNS.
pass_clock& sdl_clock();

/// Spaces the passes at the end of each (the loop's last pacing step).
class pass_spacing {
public:
    /// hidden: passes at hz; otherwise at least 2 ms from one pass's end to the next.
    pass_spacing(bool hidden, double hz) : m_hidden(hidden), m_hz(hz > 0 ? hz : 120.0) {}
    void space(pass_clock& clock);

private:
    bool m_hidden;
    double m_hz;
    u64 m_tick_ns = 0;    ///< the hidden passes' clock; 0 before the first pass
    bool m_ticking = false;
    u64 m_spaced_ns = 0;  ///< when the last pass reached this point
    bool m_spaced = false;
};

/// QK_TEST_SCREEN_HZ: after each present, sleeps to the next refresh of a
/// display of the given real rate.
class simulated_display {
public:
    explicit simulated_display(double hz) : m_hz(hz) {}
    void presented(pass_clock& clock);

private:
    double m_hz;
    u64 m_tick_ns = 0;
    bool m_started = false;
};
