#pragma once
// The automatic input delay: turns a session's round trip, jitter and frame
// costs into the delay that just covers the one-way latency the peer cannot
// absorb by rolling back. It raises only after the need has lasted 2 s, lowers
// only after the lower value has been enough for 3 s (a frame a second while
// playing, straight down between rounds), and tries one frame more when this
// side was held back often, keeping it only when that helped.

#include <string>

#include "core/common/types.h"

namespace qknet {

class Session;

/// The owner's tuner; reset to these values whenever a match connects.
struct DelayTuner {
    bool slow = false; ///< set by the owner: a new frame costs more than 7 ms here
    f64 frame_ms = 17.38400004450304;
    std::string log_line; ///< why the newest decision was made
    bool started = false;
    f64 window_at = 0;
    f64 lower_since = -1;
    f64 raise_since = -1;
    f64 hold_until = 0;
    f64 start_at = 0;
    f64 last_lower_log_at = -1000000000;
    s32 raise_target = 0;
    bool prev_many_held = false;
    bool trial = false;
    s32 trial_windows = 0;
    s32 trial_fails = 0;
    u64 baseline_held = 0;
    u64 trial_held = 0;
    f64 no_trial_before = 0;
    u64 held_mark = 0;
    s32 hold_floor = 0;
    s32 trial_base = 0;
    s32 raised_to = -1;
    u32 last_step_frame = 0;

    // delay_tuner.cpp

    /// Frames this machine can run again within one frame, 0..3.
    s32 rollback_budget(const Session& session) const;
    /// The delay to use now, or -1 to keep the current one.
    s32 pick_delay(const Session& session, f64 now, bool between_rounds);
    /// The delay that covers a round trip of p ms with this session's jitter and the peer's budget.
    s32 wanted(const Session& session, f64 p) const;
};

} // namespace qknet
