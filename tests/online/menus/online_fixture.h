#pragma once
// A live menu with an online client on the test program's board and the
// player's settings, counting the pages' calls of on_change.

#include <functional>
#include <string>

#include "core/board/boot_program.h"
#include "menu_rig.h"
#include "online/online.h"

namespace menus_test {

struct OnlineMenuTest : menu_test::MenuTest {
    explicit OnlineMenuTest(menu_test::font_set fonts = menu_test::font_set::latin) : MenuTest(fonts) {}
    kestrel board{boot_program::regions()};
    Online online{board, true};
    OnlineSettings settings;
    int changes = 0;

    std::function<void()> counted() {
        return [this] { ++changes; };
    }
    /// The markup holds this text.
    static bool has(const std::string& markup, const std::string& part) { return markup.find(part) != std::string::npos; }
};

}  // namespace menus_test
