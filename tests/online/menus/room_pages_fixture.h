#pragma once
// What the room pages' tests share: a live menu over a client whose lobby
// nobody answers (a start goes out and waits), the top page's rows and
// screen, and a press of a row by its label or its key.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/board/boot_program.h"
#include "menu_rig.h"
#include "online/menus/screen_texts.h"
#include "online/online.h"
#include "online/room2.h"

namespace rooms_test {

using strings = std::vector<std::string>;

struct RoomPages : menu_test::MenuTest {
    explicit RoomPages(menu_test::font_set fonts = menu_test::font_set::latin) : MenuTest(fonts) {}

    kestrel board{boot_program::regions()};
    Online online{board, true};
    OnlineSettings settings;
    int changes = 0;

    void SetUp() override {
        MenuTest::SetUp();
        settings.lobby = "http://127.0.0.1:9";
        online.lobby = settings.lobby;
        online.identity.game_id = "0123456789abcdef";
        online.now_ms = 100000;
        online_menu::copied_until = 0;  // no COPIED mark left over from an earlier page
    }
    void TearDown() override {
        online.room2->member.reset();
        MenuTest::TearDown();
    }
    std::function<void()> counted() {
        return [this] { ++changes; };
    }
    strings labels() const { return of_rows([](const menu_item& r) { return r.label; }); }
    strings keys() const { return of_rows([](const menu_item& r) { return r.key; }); }
    strings titles() const {
        strings out;
        for (const menu_page& p : menu->stack) out.push_back(p.title);
        return out;
    }
    std::string screen() const { return menu->stack.back().screen(menu->selected, menu->pad_mode); }
    /// The row of the top page with that label or key; -1 when none.
    int row_of(const std::string& label_or_key) const {
        const std::vector<menu_item>& rows = menu->stack.back().rows;
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const menu_item& r) {
            return r.label == label_or_key || (!r.key.empty() && r.key == label_or_key);
        });
        return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
    }
    void press(const std::string& label_or_key) {
        const int row = row_of(label_or_key);
        ASSERT_GE(row, 0) << label_or_key;
        menu->select(row);
        menu->activate();
    }
    static bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }
    static int count(const std::string& s, const std::string& part) {
        int n = 0;
        for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
        return n;
    }

private:
    template <typename F>
    strings of_rows(F f) const {
        strings out;
        for (const menu_item& r : menu->stack.back().rows) out.push_back(f(r));
        return out;
    }
};

}  // namespace rooms_test
