/*
 * Sorts slow passes by what they did and formats the counts gathered over 120 passes as the window
 * title.
 */
#include "host/testrun/statistics.h"

#include <cstdio>

#include "host/frame/frame_pacing.h"

void frame_statistics::count(long_pass k) {
    if (k == long_pass::with_frame) ++long_with_frame;
    else if (k == long_pass::picture_only) ++long_picture_only;
    else if (k == long_pass::neither) ++long_neither;
}

void frame_statistics::reset(u64 now_ns) {
    *this = frame_statistics{};
    last_report_ns = now_ns;
}

long_pass classify_pass(u64 pass_ns, double effective_rate, int due, char kind) {
    // At 60 Hz the limit is 25 ms, at the assumed 120 Hz 12.5 ms.
    const double period = effective_rate > 0 ? 1e9 / effective_rate : 8'333'333.0;
    if (static_cast<double>(pass_ns) <= 1.5 * period) return long_pass::no;
    // Due frames outrank the picture's kind, so a pass that had both counts as with_frame.
    if (due > 0) return long_pass::with_frame;
    if (kind == 'N' || kind == 'W') return long_pass::picture_only;
    return long_pass::neither;
}

std::string statistics_title(int scale, double seconds, const frame_statistics& s) {
    // A report in the same instant as the last one says nothing about rates.
    const double t = seconds > 0 ? seconds : 1e-9;
    char text[200];
    // The divisors build in units: 0.5 s busy in 1 s is 5e8 / 1e7 = 50 %, and 1.2e8 is 120 passes
    // times 1e6 ns per ms. Both 120s must match the pass count at which test_run::report calls
    // this.
    std::snprintf(text, sizeof text,
                  "Ringfall  %dx  %.0f passes/s  %.0f shown/s  load %.0f%%  game %.1f ms/frame (max %.1f)  picture "
                  "%.1f ms  sound dropouts %d",
                  scale, 120.0 / t, static_cast<double>(s.shown) / t, static_cast<double>(s.busy_ns) / (t * 1e7),
                  static_cast<double>(s.game_ns) / (t * board_hz) / 1e6, static_cast<double>(s.longest_ns) / 1e6,
                  static_cast<double>(s.picture_ns) / 1.2e8, s.sound_dropouts);
    return text;
}
