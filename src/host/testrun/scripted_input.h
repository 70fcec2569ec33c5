#pragma once
// Scripted test input: what a test run does in the frame loop without a
// person. Keys and events at given passes, the virtual stick, a window resize
// and its log line, and an artificial load that grows with the picture. The
// lists come from the start switches; nothing here is consumed, so a pass
// that has gone by never acts again.

#include "core/common/types.h"

struct pass_clock;

/// The test load's busy wait for a pass that ran frames: a ms per frame at
/// scale 3, growing with the picture's area.
inline double test_load_ms(double a, int frames, int scale) { return a * frames * scale * scale / 9.0; }

/// Whether a pass's window line is due: every 20th pass, counted from 1.
inline bool window_log_due(u64 pass) { return (pass + 1) % 20 == 0; }

// scripted_input.cpp

/// Spins (never sleeps) until ms have gone by on the clock.
void busy_wait(pass_clock& clock, double ms);
