/*
 * Decides frame by frame whether a hold begins, goes on or ends, from the capture count and
 * backdrop. update shifts the new values in, compares them with earlier ones, and keeps last_count
 * unchanged during a hold as a memory of the scene before.
 */
#include "host/frame/hold_record.h"

#include <cstdlib>

void hold_record::reset(bool start_active) {
    active = start_active;
    steps = start_active ? 1 : 0;
    count = previous_count = 0;
    backdrop = saved_backdrop = -2;
    last_count = saved_count = 0;
}

hold_record::change hold_record::update(int capture_count, int sky) {
    const int c = previous_count;  // the count two frames ago
    previous_count = count;
    count = capture_count;
    if (!enabled) {
        active = false;
        return change::none;
    }
    const int b0 = backdrop;
    backdrop = sky;

    change result = change::none;
    const auto step_on = [&] {
        // Starting from step 1, the twelfth plain step ends the hold.
        if (++steps > 12) result = change::ended;
    };
    if (!active) {
        if (count > 0 && (previous_count == 0 || (b0 != -2 && sky != b0))) {
            active = true;
            steps = 1;
            saved_backdrop = b0;
            saved_count = last_count;
            return change::began;
        }
    } else if (count == 0) {
        result = change::ended;
    } else if (count < 0 || c <= 0) {
        step_on();
    } else {
        // A count of 100 is settled if the count two frames ago was 75 to 125.
        const bool settled = 4 * std::abs(count - c) <= count;
        // Another backdrop but about the count from before the hold: a cut
        // between like scenes, held a little longer once it settles.
        const bool back = (sky < 0 || sky != saved_backdrop) && saved_count > 0 &&
                          8 * std::abs(count - saved_count) <= saved_count;
        if (back && settled) {
            // Steps go 1, 3, 5, 7, 9, 11, so six such frames in a row end it.
            if (steps > 9) result = change::ended;
            else steps += 2;
        } else if (!back && settled) {
            result = change::ended;
        } else {
            step_on();
        }
    }
    if (result == change::ended) active = false;
    if (!active) last_count = count;
    return result;
}
