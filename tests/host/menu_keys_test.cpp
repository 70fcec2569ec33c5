// QK_MENU_KEYS: the passes its keys fall on, and the key names.
#include <gtest/gtest.h>

#include "host/frame/menu_keys.h"

namespace {

TEST(MenuKeys, AKeyEverySixthPassFromPass29WhileNamesRemain) {
    const struct {
        u64 pass;
        int index;
    } cases[] = {{0, -1}, {28, -1}, {29, 0}, {30, -1}, {34, -1}, {35, 1}, {41, 2}, {47, -1}, {1000000007, -1}};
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
    };
    for (const auto& c : cases) EXPECT_EQ(menu_key_scancode(c.name), c.code) << c.name;
}

} // namespace
