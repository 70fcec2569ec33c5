// The hold of smooth motion, frame by frame: when it begins, how long it
// lasts, and what ends it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/frame/hold_record.h"

namespace {

struct frame_in {
    int count;
    int sky;
};

struct hold_case {
    const char* what;
    bool start_active;  ///< after a board reset
    std::vector<frame_in> frames;
    const char* changes;  ///< per frame: b began, e ended, . neither
};

std::vector<frame_in> repeat(frame_in f, int n) { return std::vector<frame_in>(static_cast<std::size_t>(n), f); }

/// Counts that double every frame: never settled.
std::vector<frame_in> growing(int n) {
    std::vector<frame_in> out;
    for (int i = 0; i < n; ++i) out.push_back({10 << i, 1});
    return out;
}

std::vector<frame_in> join(std::vector<frame_in> a, const std::vector<frame_in>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(HoldRecord, BeginsAtACutAndEndsWhenTheCountSettles) {
    const hold_case cases[] = {
        {"a reset with a stable count ends two frames later", true, repeat({100, 3}, 4), "..e."},
        {"captures after none begin a hold", false, join(repeat({0, -1}, 2), repeat({80, -1}, 4)), "..b.e."},
        {"a new backdrop begins one; an unlike count ends it once settled", false,
         join(repeat({80, 1}, 3), repeat({40, 2}, 4)), "b.eb.e."},
        {"the first look at a backdrop is no cut, a change after it is", false,
         join(repeat({80, -2}, 3), {{80, 5}, {80, 6}}), "b.e.b"},
        {"captures vanishing end it", true, {{50, 1}, {0, 1}, {0, 1}}, ".e."},
        {"a count that keeps changing ends it after 12 steps", true, growing(13), "...........e."},
    };
    for (const hold_case& c : cases) {
        SCOPED_TRACE(c.what);
        hold_record h;
        h.reset(c.start_active);
        std::string got;
        bool held = c.start_active;
        for (const frame_in& f : c.frames) {
            const hold_record::change ch = h.update(f.count, f.sky);
            got += ch == hold_record::change::began ? 'b' : ch == hold_record::change::ended ? 'e' : '.';
            if (ch != hold_record::change::none) held = ch == hold_record::change::began;
            EXPECT_EQ(h.active, held);
        }
        EXPECT_EQ(got, c.changes);
    }
}

TEST(HoldRecord, ACutToALikeSceneIsHeldLongerOnceSettled) {
    // A scene of 100 quads under backdrop 1, then a cut to backdrop 2 with
    // about as many: settled frames add two steps until more than nine.
    hold_record h;
    for (int i = 0; i < 3; ++i) h.update(100, 1);
    ASSERT_FALSE(h.active);
    EXPECT_EQ(h.update(98, 2), hold_record::change::began);
    EXPECT_EQ(h.saved_count, 100);
    EXPECT_EQ(h.saved_backdrop, 1);
    std::vector<int> steps;
    hold_record::change ch = hold_record::change::none;
    while (ch != hold_record::change::ended && steps.size() < 20) {
        ch = h.update(99, 2);
        steps.push_back(h.steps);
    }
    // Each settled frame adds two steps; past nine the next one ends the hold.
    EXPECT_EQ(steps, (std::vector<int>{3, 5, 7, 9, 11, 11}));
    EXPECT_EQ(h.last_count, 99);
}

TEST(HoldRecord, DisabledItNeverHoldsAndResetsForget) {
    hold_record h;
    h.enabled = false;
    h.active = true;
    EXPECT_EQ(h.update(0, -1), hold_record::change::none);
    EXPECT_FALSE(h.active);
    EXPECT_EQ(h.update(50, 1), hold_record::change::none);
    EXPECT_FALSE(h.active);

    hold_record r;
    r.update(50, 1);
    r.reset(false);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.backdrop, -2);
    EXPECT_EQ(r.steps, 0);
    r.reset(true);
    EXPECT_TRUE(r.active);
    EXPECT_EQ(r.steps, 1);
}

} // namespace
