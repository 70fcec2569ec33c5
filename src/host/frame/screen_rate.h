#pragma once
// The display's real picture rate. A display (or compositor) may show only
// every second or third present although it reports its full refresh rate;
// judged from how far apart and how long the presents take, the loop then
// paces to the pictures it really shows.

#include "core/common/types.h"

struct screen_rate {
    double judged_rate = 0.0;     ///< pictures a second; 0 none
    u64 last_present_ns = 0;
    u64 last_judgement_ns = 0;
    u64 trust_until_ns = 0;       ///< the refresh rate is trusted until then
    double present_interval = 0.0;  ///< s, moving average
    double present_duration = 0.0;  ///< s, moving average
    int confirmations = 0;
    bool frozen = false;          ///< QK_TEST_SCREEN_KEEP: the judgement never changes

    // screen_rate.cpp

    /// After a present that began at before_ns and ended at now_ns; rate is
    /// the display's reported refresh rate, paced whether vsync paces the presents.
    void presented(u64 before_ns, u64 now_ns, double rate, bool paced);
    /// Forgets the judgement (a new or no display mode).
    void forget() {
        judged_rate = 0.0;
        confirmations = 0;
    }
};
