#pragma once
// What the online pages' tests share: a live menu with an online client on
// the test program's board and the player's settings, a count of the pages'
// calls of on_change, the top page's rows and screen, a press of a row by its
// index, label or key, and for the pictures a page laid out in every language
// at the window sizes a test asks for.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/board/boot_program.h"
#include "menu_rig.h"
#include "menus_support.h"
#include "online/menus/screen_texts.h"
#include "online/online.h"
#include "online/room2.h"
#include "tr/language.h"
#include "tr/lookup.h"

namespace menus_test {

using strings = std::vector<std::string>;

struct OnlineMenuTest : menu_test::MenuTest {
    explicit OnlineMenuTest(menu_test::font_set fonts = menu_test::font_set::latin) : MenuTest(fonts) {}

    kestrel board{boot_program::regions()};
    Online online{board, true};
    OnlineSettings settings;
    int changes = 0;  ///< on_change calls

    void TearDown() override {
        online.room2->member.reset();
        MenuTest::TearDown();
    }
    /// The on_change the pages get: counted.
    std::function<void()> counted() {
        return [this] { ++changes; };
    }
    /// A lobby nobody answers (a start goes out and waits) and a client past its first opening.
    void quiet_lobby() {
        settings.lobby = "http://127.0.0.1:9";
        online.lobby = settings.lobby;
        online.identity.game_id = "0123456789abcdef";
    }

    const menu_page& top() const { return menu->stack.back(); }
    std::string screen() const { return top().screen(menu->selected, menu->pad_mode); }
    strings labels() const { return of_rows([](const menu_item& r) { return r.label; }); }
    strings keys() const { return of_rows([](const menu_item& r) { return r.key; }); }
    strings titles() const {
        strings out;
        for (const menu_page& p : menu->stack) out.push_back(p.title);
        return out;
    }
    /// The row of the top page with that label or key; -1 when none.
    int row_of(const std::string& label_or_key) const {
        const std::vector<menu_item>& rows = top().rows;
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const menu_item& r) {
            return r.label == label_or_key || (!r.key.empty() && r.key == label_or_key);
        });
        return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
    }
    /// Selects a row of the top page and activates it.
    void press(int row) {
        menu->select(row);
        menu->activate();
    }
    void press(const std::string& label_or_key) {
        const int row = row_of(label_or_key);
        ASSERT_GE(row, 0) << label_or_key;
        press(row);
    }
    /// The markup holds this text.
    static bool has(const std::string& markup, const std::string& part) { return markup.find(part) != std::string::npos; }
    static int count(const std::string& s, const std::string& part) {
        int n = 0;
        for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
        return n;
    }

    /// Opens the menu on the pause menu's root in pad or keyboard mode, lets `open` put the pages on it
    /// and lays them out as a frame would; adds to `found` the layout checks' reports, the UI library's
    /// log and a markup problem of the top page's screen, each after `where`.
    void lay_out(const std::function<void()>& open, const std::string& where, bool pad, strings& found) {
        testing::internal::CaptureStderr();
        if (menu->shown) menu->close();
        menu->open(menu_test::plain_page("Pause", 3));
        menu->pad_mode = pad;
        open();
        for (std::string& r : reports(where)) found.push_back(std::move(r));
        frame();
        const std::string log = testing::internal::GetCapturedStderr();
        if (!log.empty()) found.push_back(where + ": the library said: " + log);
        if (top().screen)
            if (const std::string x = xml_problem(top().screen(menu->selected, pad)); !x.empty())
                found.push_back(where + ": " + x);
    }
    /// Runs `each` with the language's code in every language (or only those named) at each window
    /// size, the language applied and the target resized; English again after.
    void every_language(const std::vector<std::pair<int, int>>& sizes,
                        const std::function<void(const std::string& code, int w, int h)>& each,
                        const strings& only = {}) {
        for (int language = 0; language < 13; ++language) {
            const std::string code = tr::language_code(language);
            if (!only.empty() && std::find(only.begin(), only.end(), code) == only.end()) continue;
            tr::set_language(language);
            menu->apply_language();
            for (const auto& [w, h] : sizes) {
                sdl->resize(w, h);
                each(code, w, h);
            }
        }
        tr::set_language(0);
        menu->apply_language();
    }
    /// How a shot is named in the reports: "de 800x600 name suffix".
    static std::string where_of(const std::string& code, int w, int h, const std::string& name) {
        return code + " " + std::to_string(w) + "x" + std::to_string(h) + " " + name;
    }

private:
    template <typename F>
    strings of_rows(F f) const {
        strings out;
        for (const menu_item& r : top().rows) out.push_back(f(r));
        return out;
    }
};

/// The room pages' rig: a lobby nobody answers, the client's clock at 100 s,
/// no COPIED mark left over from an earlier page, and a member to put in a room.
struct RoomPages : OnlineMenuTest {
    explicit RoomPages(menu_test::font_set fonts = menu_test::font_set::latin) : OnlineMenuTest(fonts) {}

    void SetUp() override {
        OnlineMenuTest::SetUp();
        quiet_lobby();
        online.now_ms = 100000;
        online_menu::copied_until = 0;
    }
    /// A member in the room DEN with both seats taken, ANN holding seat a: at the table (place 0),
    /// in the line of CID, DAN (away) and EVE (1..), or a watcher (-1).
    Online::Room2& member(int place, bool owner = false) {
        online.room2->member = std::make_unique<Online::Room2>();
        Online::Room2& m = *online.room2->member;
        m.code = online.code = "KXQ4M7";
        m.mid = "1a2b";
        m.mkey = std::string(32, 'b');
        if (owner) m.owner_key = std::string(32, 'c');
        m.state_applied = true;
        m.room_name = "DEN";
        m.place = place;
        m.watcher = place < 0;
        m.seats[0] = {"ANN", "DE", true};
        m.seats[1] = {"BOB", "PL", true};
        m.seat_present[0] = m.seat_present[1] = true;
        m.holder = "a";
        m.line = {{"CID", "FR", true}, {"DAN", "", false}, {"EVE", "IT", true}};
        return m;
    }
};

}  // namespace menus_test
