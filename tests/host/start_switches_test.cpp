// The environment switches start-up reads: the four lists the frame loop's
// tests use, the numbers as atoi reads them (saturating, not overflowing),
// and the switches whose values are turned into something else on the way.
#include <gtest/gtest.h>

#include <climits>

#include "host/startup/start_switches.h"
#include "scoped_env.h"

namespace {

// Leading blanks are skipped and reading stops at the first character that doesn't fit, so "  -7x"
// gives -7. 99999999999 is too big for a 32-bit int but fits in 64 bits, while the 23-digit text
// fits in neither, so the clamp has to hold at both widths.
TEST(StartSwitches, NumbersReadAsAtoiWithoutOverflow) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"12", 12}, {"  -7x", -7}, {"abc", 0}, {"", 0}, {"+3", 3},
        {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"99999999999999999999999", INT_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(switch_int(c.text), c.value) << c.text;
    EXPECT_EQ(switch_int(nullptr), 0);
    EXPECT_EQ(switch_int64("9223372036854775807000"), INT64_MAX);
}

TEST(StartSwitches, MenuKeysAreTheNonEmptyPieces) {
    EXPECT_EQ(parse_menu_keys("down,,enter,"), (std::vector<std::string>{"down", "enter"}));
    EXPECT_TRUE(parse_menu_keys("").empty());
    EXPECT_TRUE(parse_menu_keys(",,,").empty());
}

TEST(StartSwitches, TheVirtualStickListTakesPiecesWithAnAtSign) {
    // x and p have no '@' and the lone '@' has no letter before it, so these pieces are dropped
    // without ending the list. b@5 leaves out its number, which becomes 0, and the value after q7@
    // clamps to INT64_MAX.
    const std::vector<vjoy_entry> list = parse_vjoy_list("a12@30,b@5,x,@,s-3@-2,p,q7@99999999999999999999");
    const std::vector<vjoy_entry> want = {
        {'a', 12, 30}, {'b', 0, 5}, {'s', -3, -2}, {'q', 7, INT64_MAX},
    };
    EXPECT_EQ(list, want);
}

TEST(StartSwitches, FreeCameraEventsStopAtTheFirstEntryThatDoesNotMatch) {
    const struct {
        const char* name;
        const char* value;
        std::vector<freecam_event> events;
    } cases[] = {
        {"a move keeps three numbers; the fourth begins an entry that does not match",
         "move@10=1,2,3,4,zoom@20=5", {{10, "move", {1, 2, 3}}}},
        {"one number for other names, then the next entry", "zoom@20=0.5,,on@30",
         {{20, "zoom", {0.5, 0, 0}}, {30, "on", {}}}},
        {"a move with fewer numbers", "move@1=7,off@2", {{1, "move", {7, 0, 0}}, {2, "off", {}}}},
        {"upper case stops", "on@1,Off@2,on@3", {{1, "on", {}}}},
        {"no frame stops", "on@,off@2", {}},
        {"a name of 16 letters stops", "abcdefghijklmnop@1", {}},
        {"a name of 15 letters", "abcdefghijklmno@1", {{1, "abcdefghijklmno", {}}}},
        {"negative frames", "on@-4", {{-4, "on", {}}}},
    };
    // The comma separates numbers as well as entries, so a move takes numbers only while the next
    // piece is one: in move@1=7,off@2 it stops after 7 and off begins an entry. Entries read
    // before a mismatch are kept and those after it are lost, like zoom@20 behind the surplus 4.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_freecam_events(c.value), c.events);
    }
}

TEST(StartSwitches, TheStoryTakesPiecesWithAColon) {
    // Seconds become whole milliseconds, cut and not rounded: 1.5 gives 1500, and 0.0015 below
    // gives 1. The empty piece and x have no colon and are passed over.
    EXPECT_EQ(parse_story_list("1.5:hello,,x,3:bye"), (std::vector<story_entry>{{1500, "hello"}, {3000, "bye"}}));
    // Times that have no milliseconds to give are 0, never an undefined conversion.
    EXPECT_EQ(parse_story_list("-2:a,nan:b,1e30:c,0.0015:d"),
              (std::vector<story_entry>{{0, "a"}, {0, "b"}, {~0ull, "c"}, {1, "d"}}));
    // Only the first colon splits a piece; a later one belongs to the text.
    EXPECT_EQ(parse_story_list("2:a:b"), (std::vector<story_entry>{{2000, "a:b"}}));
}

TEST(StartSwitches, TheThreeDSwitchAndTheTestWindowSize) {
    EXPECT_EQ(renderer_3d_switch("cpu"), 0);
    EXPECT_EQ(renderer_3d_switch("gpu"), 1);
    // The match is exact, so upper case counts as neither name and falls to 2, the same as an
    // empty value.
    EXPECT_EQ(renderer_3d_switch("GPU"), 2);
    EXPECT_EQ(renderer_3d_switch(""), 2);

    const struct {
        const char* value;
        bool read;
        int w, h;
    } sizes[] = {
        {"1280x720", true, 1280, 720}, {" 640x 480", true, 640, 480}, {"1280X720", false, 0, 0},
        {"1280x", false, 0, 0}, {"x720", false, 0, 0}, {"99999999999x5", true, INT_MAX, 5},
        {"-5x-5", true, -5, -5},
    };
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.value);
        const std::optional<window_size_switch> s = parse_window_switch(c.value);
        // This has to be an ASSERT: it leaves the test before s-> could be used on an empty
        // optional.
        ASSERT_EQ(s.has_value(), c.read);
        if (c.read) {
            EXPECT_EQ(std::make_pair(s->w, s->h), std::make_pair(c.w, c.h));
        }
    }
    EXPECT_FALSE(parse_window_switch(nullptr));
}

TEST(StartSwitches, EachGroupReadsItsSwitches) {
    scoped_env quit("QK_QUIT_AFTER", "abc");
    scoped_env save("QK_SAVE", nullptr);
    scoped_env handheld("QK_HANDHELD", "");
    scoped_env three_d("QK_3D", "GPU");
    scoped_env vjoy("QK_TEST_VJOY", "a1@2,p");
    scoped_env regather("QK1_ROOM2_REGATHER_S", "2");
    scoped_env watch_over("QK1_TEST_WATCH_OVER_S", "12");
    scoped_env record_hz("QK_RECORD_HZ", "1000");
    scoped_env record_to("QK_RECORD_TO", nullptr);
    scoped_env screen_hz("QK_TEST_SCREEN_HZ", "1");
    scoped_env load("QK_TEST_LOAD", "0.5:2");

    start_switches s;
    s.read_run();
    EXPECT_TRUE(s.quit_after_set);
    EXPECT_EQ(s.quit_after, 0) << "a value that is no number is a run of no frames";
    EXPECT_FALSE(s.saves_at_exit());
    EXPECT_TRUE(s.handheld);
    EXPECT_EQ(s.renderer_3d, 2);

    s.read_platform();
    EXPECT_TRUE(s.vjoy_set);
    // The stick switch shows at two stages: these flags after read_platform, the parsed list after
    // read_loop. The piece p has no '@', so it counts here but is absent from that list.
    EXPECT_FALSE(s.attach_stick) << "a 'p' anywhere keeps the stick from being attached at start";

    s.read_after_window();
    // 2 s would be 2000 ms, but the result is raised to 5000; the 12 s of the next switch pass
    // through as 12000.
    EXPECT_EQ(s.room2_regather_ms, 5000);
    EXPECT_EQ(s.watch_over_ms, 12000);
    EXPECT_EQ(s.test_load, (std::array<double, 2>{0.5, 2}));

    s.read_loop();
    EXPECT_EQ(s.vjoy_list, (std::vector<vjoy_entry>{{'a', 1, 2}}));

    s.read_late();
    // The rate is held between 1 and 240: 1000 comes down to 240 here, and 0 goes up to 1 further
    // on.
    EXPECT_EQ(s.record_hz, 240);
    EXPECT_EQ(s.record_to, INT64_MAX);
    EXPECT_EQ(s.pacing.test_screen_hz, 0.0) << "a screen rate of 1 counts as unset";

    // The same names are set again and the same record is read again, so each read must replace
    // what the first one left in it.
    scoped_env zero_hz("QK_RECORD_HZ", "0");
    scoped_env huge_regather("QK1_ROOM2_REGATHER_S", "99999999999");
    scoped_env short_watch_over("QK1_TEST_WATCH_OVER_S", "1");
    scoped_env quit_minus("QK_QUIT_AFTER", "-1");
    s.read_late();
    s.read_after_window();
    s.read_run();
    EXPECT_EQ(s.record_hz, 1);
    // Seconds clamped to INT_MAX would still overflow an int when multiplied by 1000, so the clamp
    // has to hold for the milliseconds.
    EXPECT_EQ(s.room2_regather_ms, INT_MAX) << "saturated, not overflowed";
    EXPECT_EQ(s.watch_over_ms, 5000) << "never under 5 s";
    EXPECT_TRUE(s.saves_at_exit()) << "a run with QK_QUIT_AFTER=-1 saves";
}

} // namespace
