/*
 * Keeps moving averages of the time between presents and the time each takes, and about once a
 * second judges from them whether the display shows just every second or third picture. A lower
 * rate is taken up after two judgements in a row and dropped when presents come at full rate again
 * or pacing ends.
 */
#include "host/frame/screen_rate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

void screen_rate::presented(u64 before_ns, u64 now_ns, double rate, bool paced) {
    const double interval = static_cast<double>(now_ns - last_present_ns) / 1e9;
    last_present_ns = now_ns;
    // Gaps of a quarter second or more, such as a stall or the first call, would distort the
    // averages.
    if (paced && interval < 0.25) {
        present_interval += (interval - present_interval) * 0.05;
        present_duration += (static_cast<double>(now_ns - before_ns) / 1e9 - present_duration) * 0.05;
    }
    if (frozen || now_ns - last_judgement_ns < 1'000'000'000) return;
    last_judgement_ns = now_ns;

    if (paced && present_interval > 0.0 && rate > 0.0) {
        // Refreshes per picture: presents 16.7 ms apart at 120 Hz give 2, so 60 pictures a second.
        const double f = std::max(1.0, std::round(present_interval * rate));
        const double pictures = rate / f;
        // A present that blocks for a good part of its interval waits for
        // the display: the display shows fewer pictures than it reports.
        const bool blocks = present_duration > 0.4 * present_interval;
        if (judged_rate > 0.0) {
            // Below 1.3 refreshes apart the full rate is back. The 30 s of trust keep the next
            // judgements from lowering it again at once.
            if (present_interval * rate < 1.3) {
                judged_rate = 0.0;
                trust_until_ns = now_ns + 30'000'000'000ull;
                std::fprintf(stderr, "screen: takes a picture each refresh again (%.0f Hz): its rate trusted 30 s\n",
                             rate);
            } else if (pictures != judged_rate && blocks) {
                judged_rate = pictures;
                std::fprintf(stderr, "screen: takes %.0f pictures a second\n", pictures);
            }
            return;
        }
        if (f >= 2.0 && blocks && now_ns >= trust_until_ns) {
            if (++confirmations >= 2) {
                judged_rate = pictures;
                confirmations = 0;
                std::fprintf(stderr,
                             "screen: takes %.0f pictures a second, not %.0f (presents %.1f ms apart): a picture a "
                             "frame\n",
                             pictures, rate, present_interval * 1000.0);
            }
        } else {
            // One judgement that doesn't agree starts the count over.
            confirmations = 0;
        }
        return;
    }
    if (judged_rate > 0.0) std::fprintf(stderr, "screen: no vsync pacing, its own rate (%.0f Hz) again\n", rate);
    judged_rate = 0.0;
}
