#pragma once
// The loop's statistics: what the passes did since the last report, long
// passes by what they did, and every 120 passes the window title's summary
// (with frame_timings or QK_PERF) and the trace's.

#include <string>

#include "core/common/types.h"

/// What a pass that took more than 1.5 display periods was doing.
enum class long_pass : u8 { no, with_frame, picture_only, neither };

/// The counts and times since the last report.
struct frame_statistics {
    int passes = 0;
    int sound_dropouts = 0;
    int long_with_frame = 0, long_picture_only = 0, long_neither = 0;
    int frames_during_present = 0;
    u64 game_ns = 0;      ///< running frames: inline, and the game thread's from post to the end of the wait
    u64 longest_ns = 0;   ///< the most of that in one pass
    u64 picture_ns = 0;   ///< in-between pictures, and from the end of the picture step to the end of the pass
    u64 busy_ns = 0;      ///< inline frames, drawing and uploads
    u64 shown = 0;        ///< pictures uploaded or composed
    u64 last_report_ns = 0;

    // statistics.cpp

    /// Counts a long pass of its kind.
    void count(long_pass k);
    /// The counts and times back to 0 at a report made now.
    void reset(u64 now_ns);
};

// statistics.cpp

/// A pass of pass_ns on a display of the rate (0 when unknown: 120 Hz is
/// assumed), that had frames due or drew a picture of the kind.
long_pass classify_pass(u64 pass_ns, double effective_rate, int due, char kind);
/// The window title's statistics over the seconds since the last report.
std::string statistics_title(int scale, double seconds, const frame_statistics& s);
