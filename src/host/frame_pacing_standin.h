#pragma once
// Stand-in for frame pacing: frames fall due at the board's rate with a
// catch-up limit, QK_STEP_HZ makes every pass count a fixed time, and passes
// are spaced (2 ms apart, or at QK_HZ in hidden runs).
// TODO: frame pacing: the display's rate, even pacing, fast forward, online
// slow-down and the sound-queue rule.

#include "core/common/types.h"

/// The board's frame rate.
inline constexpr double board_hz = 57.52416014726185;

struct frame_pacing {
    double schedule = 0.0;      ///< frames that should have run by now
    u64 frames_done = 0;        ///< frames completed
    u64 last_pass_ns = 0;
    double pass_interval = 0.0;
    double frame_time = 1.0 / 120.0;
    int gap_messages = 0;
    double step_hz = 0.0;       ///< QK_STEP_HZ; 0 unset
    bool hidden = false;        ///< QK_HIDDEN: passes at hz
    double hz = 120.0;          ///< QK_HZ
    u64 tick_ns = 0;            ///< hidden pass clock; 0 before the first pass
    u64 spaced_ns = 0;          ///< when the last pass reached its spacing

    // frame_pacing_standin.cpp

    /// Reads QK_STEP_HZ, QK_HIDDEN and QK_HZ; the first pass counts from now.
    void start(u64 now_ns);
    /// The frames this pass runs.
    int frames_due(u64 now_ns);
    /// After the frames ran: the schedule never more than a frame ahead.
    void frames_ran();
    /// Sleeps to keep passes apart.
    void space_pass();
};
