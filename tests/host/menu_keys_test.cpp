// QK_MENU_KEYS: the passes its keys fall on, and the key names it shares
// with QK_EVENTS_AT, whose names that do nothing are logged.
#include <gtest/gtest.h>

#include "host/frame/menu_keys.h"
#include "host/startup/start_switches.h"
#include "host/testrun/scripted_input.h"

namespace {

// Checks the scripted input's pure lookups from tables, from pass number to key index and from
// name to scancode or event, and then the log lines for names that match nothing.
TEST(MenuKeys, AKeyEverySixthPassFromPass29WhileNamesRemain) {
    const struct {
        u64 pass;
        int index;
    } cases[] = {{0, -1}, {28, -1}, {29, 0}, {30, -1}, {34, -1}, {35, 1}, {41, 2}, {47, -1}, {1000000007, -1}};
    // Key n falls on pass 29 + 6 * n, so three names use passes 29, 35 and 41. Passes 47 and
    // 1000000007 also fit the spacing but lie past the last name, hence -1.
    for (const auto& c : cases) EXPECT_EQ(menu_key_at(c.pass, 3), c.index) << c.pass;
    EXPECT_EQ(menu_key_at(29, 0), -1);
}

TEST(MenuKeys, NamesMapThroughTheFixedTableThenSdl) {
    const struct {
        const char* name;
        SDL_Scancode code;
    } cases[] = {
        {"esc", SDL_SCANCODE_ESCAPE},     {"up", SDL_SCANCODE_UP},       {"down", SDL_SCANCODE_DOWN},
        {"left", SDL_SCANCODE_LEFT},      {"right", SDL_SCANCODE_RIGHT}, {"enter", SDL_SCANCODE_RETURN},
        {"Delete", SDL_SCANCODE_DELETE},  {"F11", SDL_SCANCODE_F11},     {"no such key", SDL_SCANCODE_UNKNOWN},
        {"return", SDL_SCANCODE_RETURN},  {"p", SDL_SCANCODE_P},
    };
    // "esc" and "enter" need the fixed table, as SDL calls those keys Escape and Return. SDL's own
    // lookup ignores case, which is why "return" and "p" are found.
    for (const auto& c : cases) EXPECT_EQ(menu_key_scancode(c.name), c.code) << c.name;
}

TEST(MenuKeys, TheEventsAtPassesPressKeysByTheSameNames) {
    const struct {
        const char* name;
        test_event event;
    } cases[] = {
        {"sleep", test_event::sleep},   {"stall", test_event::stall}, {"unstall", test_event::unstall},
        {"reset", test_event::reset},   {"targets", test_event::targets},
        {"enter", test_event::key},     {"esc", test_event::key},     {"Return", test_event::key},
        {"F12", test_event::key},       {"Sleep", test_event::key},  // SDL's key of that name, not the event
        {"mark", test_event::unknown},  {"", test_event::unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(test_event_of(c.name), c.event) << c.name;

    ::testing::internal::CaptureStderr();
    // Only "nosuchkey" and "mark" may be logged: "sleep" is an event, and the others are keys,
    // "Down" and "F5" by SDL's names.
    log_unknown_test_names({"enter", "nosuchkey", "Down"}, {{40, "sleep"}, {41, "enter"}, {50, "mark"}, {60, "F5"}});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "test: QK_MENU_KEYS: \"nosuchkey\" is no key's name: it presses nothing\n"
              "test: QK_EVENTS_AT: \"mark\" (at pass 50) is no event's or key's name: it does nothing\n");
}

} // namespace
