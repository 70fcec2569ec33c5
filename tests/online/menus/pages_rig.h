#pragma once
// A live menu with an online client of its own on the boot program's board,
// the player's settings and a count of the settings-changed calls: what the
// tests of the online pages that change settings build on.

#include <functional>

#include "core/board/boot_program.h"
#include "menu_rig.h"
#include "online/online.h"

namespace menus_test {

struct PagesTest : menu_test::MenuTest {
    explicit PagesTest(menu_test::font_set fonts = menu_test::font_set::latin) : MenuTest(fonts) {}

    kestrel board{boot_program::regions()};
    Online online{board, true};
    OnlineSettings settings;
    int changes = 0;  ///< on_change calls

    std::function<void()> on_change() {
        return [this] { ++changes; };
    }
    /// Selects a row of the top page and activates it.
    void press(int row) {
        menu->select(row);
        menu->activate();
    }
    const menu_page& top() const { return menu->stack.back(); }
};

}  // namespace menus_test
