// The display's judged picture rate, and the sleeps that space passes and
// stand in for a display under test.
#include <gtest/gtest.h>

#include <string>

#include "fake_clock.h"
#include "host/frame/screen_rate.h"

namespace {

/// Presents every interval_ms, each blocking for duration_ms, for seconds.
std::string present_for(screen_rate& s, u64& now, double seconds, double interval_ms, double duration_ms,
                        double rate, bool paced = true) {
    ::testing::internal::CaptureStderr();
    const int presents = static_cast<int>(seconds * 1000.0 / interval_ms);
    for (int i = 0; i < presents; ++i) {
        now += static_cast<u64>(interval_ms * 1e6);
        s.presented(now - static_cast<u64>(duration_ms * 1e6), now, rate, paced);
    }
    return ::testing::internal::GetCapturedStderr();
}

TEST(ScreenRate, ADisplayShowingEverySecondPresentIsJudgedAfterTwoLooks) {
    screen_rate s;
    u64 now = 10'000'000'000;
    // 144 Hz, presents every second refresh but quickly returning: the game's
    // own pace, not the display's; no judgement.
    EXPECT_EQ(present_for(s, now, 5.0, 13.9, 1.0, 144.0), "");
    EXPECT_EQ(s.judged_rate, 0.0);

    // The presents now block for most of their interval: the display takes
    // only every second one. One look is not enough, the second judges.
    screen_rate b;
    now = 10'000'000'000;
    std::string log = present_for(b, now, 1.5, 13.9, 12.0, 144.0);
    EXPECT_EQ(b.judged_rate, 0.0);
    log += present_for(b, now, 1.2, 13.9, 12.0, 144.0);
    EXPECT_EQ(b.judged_rate, 72.0);
    EXPECT_EQ(log, "screen: takes 72 pictures a second, not 144 (presents 13.9 ms apart): a picture a frame\n");

    // Back to a picture each refresh: forgotten, and the rate trusted 30 s.
    log = present_for(b, now, 6.0, 1000.0 / 144.0, 6.0, 144.0);
    EXPECT_EQ(b.judged_rate, 0.0);
    EXPECT_EQ(log, "screen: takes a picture each refresh again (144 Hz): its rate trusted 30 s\n");
    log = present_for(b, now, 20.0, 13.9, 12.0, 144.0);
    EXPECT_EQ(b.judged_rate, 0.0) << "within the 30 s of trust";
    log = present_for(b, now, 15.0, 13.9, 12.0, 144.0);
    EXPECT_EQ(b.judged_rate, 72.0);

    // Unpaced presents forget the judgement.
    log = present_for(b, now, 1.5, 13.9, 12.0, 144.0, false);
    EXPECT_EQ(b.judged_rate, 0.0);
    EXPECT_EQ(log, "screen: no vsync pacing, its own rate (144 Hz) again\n");
}

TEST(ScreenRate, AFrozenJudgementNeverChanges) {
    screen_rate s;
    s.frozen = true;
    u64 now = 10'000'000'000;
    EXPECT_EQ(present_for(s, now, 5.0, 33.3, 30.0, 60.0), "");
    EXPECT_EQ(s.judged_rate, 0.0);
}

TEST(PassSpacing, PassesAreTwoMillisecondsApartOrAtTheHiddenRate) {
    fake_clock clock;
    pass_spacing shown(false, 120.0);
    shown.space(clock);
    EXPECT_TRUE(clock.sleeps.empty()) << "the first pass has nothing to keep apart from";
    clock.advance_ms(0.5);
    shown.space(clock);
    clock.advance_ms(3.0);
    shown.space(clock);
    EXPECT_EQ(clock.sleeps, std::vector<u64>{1'500'000});

    // Hidden at 100 Hz: to the next tick; a late pass moves the tick to now.
    fake_clock hidden_clock;
    pass_spacing hidden(true, 100.0);
    hidden.space(hidden_clock);
    hidden_clock.advance_ms(4.0);
    hidden.space(hidden_clock);
    hidden_clock.advance_ms(25.0);
    hidden.space(hidden_clock);
    hidden_clock.advance_ms(1.0);
    hidden.space(hidden_clock);
    EXPECT_EQ(hidden_clock.sleeps, (std::vector<u64>{6'000'000, 9'000'000}));
}

TEST(PassSpacing, TheTestScreenSleepsToItsNextRefresh) {
    fake_clock clock;
    simulated_display screen(30.0);
    screen.presented(clock);  // the first present starts the ticks
    clock.advance_ms(5.0);
    screen.presented(clock);
    clock.advance_ms(100.0);  // three refreshes missed: to the next whole one
    screen.presented(clock);
    ASSERT_EQ(clock.sleeps.size(), 3u);
    EXPECT_EQ(clock.sleeps[0], 33'333'333u);
    EXPECT_EQ(clock.sleeps[1], 33'333'333u - 5'000'000u);
    EXPECT_EQ(clock.sleeps[2], 4u * 33'333'333u - 100'000'000u);
}

} // namespace
