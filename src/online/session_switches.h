#pragma once
// The test switches a new match session reads: a desync from a frame on, and
// a window in which every datagram is dropped. Each is per run: the run's
// first session takes it; later sessions play without it.

#include "core/common/types.h"

namespace online_switches {

/// The desync test frame of a new session, from QK1_TEST_DESYNC_AT's value
/// (null or empty: none). sessions counts the run's sessions so far and is
/// raised: only the first gets max(1, value); every other session 0.
u32 desync_test_frame(const char* value, u32& sessions);

/// A drop window of QK1_TEST_NET_DROP, "start,length,sessions" in seconds.
struct DropPlan {
    bool drop = false;
    double start_s = 0;
    double length_s = 0;
};

/// This session's drop window. sessions_left starts at -1 (not read yet): the
/// first set value gives the count (1 by default); each window made takes one.
DropPlan drop_plan(const char* value, s32& sessions_left);

}  // namespace online_switches
