// The first passes' keyboard check: the window raised every 30th pass while
// it lacks the keyboard, one line when it has it or when the check gives up,
// and nothing after that.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/frame/keyboard_focus.h"

namespace {

struct run_result {
    std::vector<u64> raised;  ///< the passes that raised the window
    std::string log;
    bool running_after = true;
};

/// Passes 0 .. passes - 1 with the keyboard ours from pass focused_from on (never when negative).
run_result run(int passes, long long focused_from) {
    keyboard_focus k;
    run_result r;
    testing::internal::CaptureStderr();
    for (int p = 0; p < passes; ++p) {
        const u64 pass = static_cast<u64>(p);
        k.pass(pass, focused_from >= 0 && p >= focused_from, [&] { r.raised.push_back(pass); });
    }
    r.log = testing::internal::GetCapturedStderr();
    r.running_after = k.running();
    return r;
}

} // namespace

TEST(KeyboardFocus, OursAtOnceSaysSoOnceAndNeverRaises) {
    const run_result r = run(2000, 0);
    EXPECT_EQ(r.log, "keyboard: ours\n");
    EXPECT_TRUE(r.raised.empty());
    EXPECT_FALSE(r.running_after);
}

TEST(KeyboardFocus, WithoutItTheWindowIsRaisedEvery30thPassUntilTheCheckGivesUp) {
    const run_result r = run(2000, -1);
    EXPECT_EQ(r.log, "keyboard: not ours (click the window)\n") << "one line, however long the run";
    // Pass 0 raises too; the 600th pass (599) gives up instead of raising.
    ASSERT_EQ(r.raised.size(), 20u);
    for (std::size_t i = 0; i < r.raised.size(); ++i) EXPECT_EQ(r.raised[i], 30 * i);
    EXPECT_FALSE(r.running_after);
}

TEST(KeyboardFocus, TakenLateItStopsRaisingAndSaysOursOnce) {
    struct row {
        const char* what;
        long long from;
        const char* log;
        std::size_t raises;
    };
    const row rows[] = {
        {"taken at pass 100", 100, "keyboard: ours\n", 4},          // 0, 30, 60, 90
        {"taken at the last pass of the check", 599, "keyboard: ours\n", 20},
        {"taken one pass too late", 600, "keyboard: not ours (click the window)\n", 20},
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.what);
        const run_result r = run(1500, w.from);
        EXPECT_EQ(r.log, w.log);
        EXPECT_EQ(r.raised.size(), w.raises);
    }
}
