// QK_TEST_LOAD's busy wait: a ms per frame at 3x, growing with the picture's
// area, only in the loop's first seconds. The clock moves with every look, as
// real time does under a busy wait, so no test waits for real time.
#include <gtest/gtest.h>

#include "host/frame/pass_clock.h"
#include "host/testrun/scripted_input.h"

namespace {

struct ticking_clock final : pass_clock {
    u64 t = 5'000'000'000;
    u64 now_ns() override { return t += 100'000; }  // 0.1 ms a look
    void sleep_ns(u64 ns) override { t += ns; }
};

TEST(TestLoad, WaitsForItsShareInTheFirstSeconds) {
    const struct {
        double a, seconds;
        int scale, frames;
        double since_start_s;
        double wait_ms;
    } cases[] = {
        {9, 10, 3, 1, 0, 9},      // a at 3x for one frame
        {9, 10, 3, 2, 0, 18},     // per frame
        {9, 10, 6, 1, 0, 36},     // the picture's area: 4 times at 6x
        {9, 10, 1, 1, 0, 1},
        {9, 10, 3, 1, 9.5, 9},    // still within the first seconds
        {9, 10, 3, 1, 10.5, 0},   // past them
        {9, 0, 3, 1, 0, 0},       // no seconds: never
        {0, 10, 3, 1, 0, 0},      // unset
        {-4, 10, 3, 1, 0, 0},
        {9, 10, 3, 0, 0, 0},      // a pass that ran no frame
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ":" << c.seconds << " at " << c.scale << "x, " << c.frames
                                        << " frames, " << c.since_start_s << " s in");
        ticking_clock clock;
        const u64 loop_start_ns = clock.t - static_cast<u64>(c.since_start_s * 1e9);
        const u64 before = clock.t;
        test_load_wait(clock, {c.a, c.seconds}, loop_start_ns, c.frames, c.scale);
        const double waited = static_cast<double>(clock.t - before) / 1e6;
        EXPECT_GE(waited, c.wait_ms);
        EXPECT_LE(waited, c.wait_ms + 0.3);
    }
}

} // namespace
