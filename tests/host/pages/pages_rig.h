#pragma once
// The pause menu's pages on a loaded menu: a board from the synthetic ROM set
// with a valid EEPROM image and the game's ring bytes, the host's settings,
// and a page record whose host operations write what they were asked into a
// list the tests read.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/board/board_fixture.h"
#include "host/controls/controls_host.h"
#include "host/files/settings_file.h"
#include "host/pages/page_context.h"
#include "host/pages/root_page.h"
#include "tr/lookup.h"
#include "menu_rig.h"

namespace pages_test {

/// The ROM bytes the ring size is written to, with their guard.
constexpr u32 ring_offset = 0xFCC9F6;

/// The EEPROM copy the board keeps when the I/O board is simulated: the maker's
/// magic, then zeros (every option at its lowest).
inline void put_valid_eeprom(kestrel& b) {
    std::fill(b.eeprom_copy().begin(), b.eeprom_copy().end(), 0);
    const u8 magic[4] = {0x4F, 0x52, 0x42, 0x41};
    std::copy(std::begin(magic), std::end(magic), b.eeprom_copy().begin());
}

inline void put_ring_bytes(kestrel& b) {
    const u8 bytes[12] = {75, 70, 65, 60, 0xDC, 0x00, 0xC8, 0x00, 0xB4, 0x00, 0xA0, 0x00};
    std::copy(std::begin(bytes), std::end(bytes), b.maincpu.begin() + ring_offset);
}

/// The board's ring step (value / 20) as the ROM holds it now.
inline int ring_step(const kestrel& b) { return b.maincpu[ring_offset]; }

/// One row's step in a page's table: the start, the step (0: Enter), and what
/// the row shows, what changed and which host operations ran after it.
struct step_case {
    const char* name;
    int row;
    std::function<void()> start;  ///< from default settings
    int d;
    std::string value;            ///< the row's value text after the step
    std::function<bool()> check;  ///< the setting and the board as they should be
    std::string calls;            ///< the host operations called, in order
    bool changed = true;          ///< the settings are marked for writing
};

class PagesTest : public menu_test::MenuTest {
protected:
    explicit PagesTest(menu_test::font_set fonts = menu_test::font_set::latin) : MenuTest(fonts) {}

    void SetUp() override {
        MenuTest::SetUp();
        board = board_test::make_board();
        put_valid_eeprom(*board);
        put_ring_bytes(*board);
        c = std::make_unique<page_context>(page_context{*menu, settings, *board, audio});
        const auto note = [this](std::string what) { calls.push_back(std::move(what)); };
        c->borderless = [this] { return borderless; };
        c->render_scale = [this] { return render_scale; };
        c->gpu_draws_3d = [this] { return gpu; };
        c->display_refresh = [this] { return refresh_hz; };
        c->colour_note = [this] { return colour_note; };
        c->apply_scale = [note](int s) { note("apply_scale " + std::to_string(s)); };
        c->apply_picture_shape = [note] { note("apply_picture_shape"); };
        c->set_fullscreen = [note](bool on) { note(std::string("set_fullscreen ") + (on ? "1" : "0")); };
        c->step_window_size = [note](int d) { note("step_window_size " + std::to_string(d)); };
        c->apply_vsync = [note](bool on) { note(std::string("apply_vsync ") + (on ? "1" : "0")); };
        c->step_frame_limit = [note](int d) { note("step_frame_limit " + std::to_string(d)); };
        c->step_renderer_3d = [note](int d) { note("step_renderer_3d " + std::to_string(d)); };
        c->renderer_3d_text = [] { return std::string("Auto (GPU)"); };
        c->forget_gpu_crash = [note] { note("forget_gpu_crash"); };
        c->log_render_state = [note](const char* why) { note(std::string("log_render_state ") + why); };
        c->redraw_paused = [note] { note("redraw_paused"); };
        c->set_smooth_off = [note](bool off) { note(std::string("set_smooth_off ") + (off ? "1" : "0")); };
        c->set_sky_smooth = [note](bool on) { note(std::string("set_sky_smooth ") + (on ? "1" : "0")); };
        c->set_boss_colour = [note](int v) { note("set_boss_colour " + std::to_string(v)); };
        c->publish_match_volumes = [note](u32 w) { note("volumes " + std::to_string(w)); };
        c->restart_game = [note](bool keep) { note(std::string("restart_game ") + (keep ? "1" : "0")); };
        c->switch_play_style = [note] { note("switch_play_style"); };
        c->request_service_menu = [note] { note("service_menu"); };
        c->free_cam_switch = &free_cam_switch;
        c->free_cam_locked = [this] { return free_cam_lock; };
        // The controls' view: the settings' bindings, the pads the test opens, the menu's captures and toasts.
        controls_ops = menu_operations(menu);
        c->controls = [this] {
            return controls_host{controls, pads, {&settings.p1, &settings.p2}, settings.pad_mapping, settings.changed,
                                 &controls_ops};
        };
        c->is_look_name = [this](const std::string& name) {
            for (const std::string& n : looks)
                if (n == name) return true;
            return false;
        };
        calls.clear();
    }

    /// Opens the menu on a page built now.
    void open(menu_page&& page) {
        menu->open(std::move(page));
        frame();
    }
    const menu_page& top() const { return menu->stack.back(); }
    const menu_item& row(int i) const { return top().rows.at(static_cast<std::size_t>(i)); }
    std::string value(int i) const { return row(i).value ? row(i).value() : std::string(); }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const menu_item& r : top().rows) out.push_back(r.label);
        return out;
    }
    /// Selects a row and steps it as Left (-1) or Right (+1) would.
    void step(int i, int d) {
        menu->select(i);
        menu->change(d);
    }
    /// Selects a row and presses Enter on it.
    void enter(int i) {
        menu->select(i);
        menu->activate();
    }
    /// Each case on a fresh page from default settings.
    void run_cases(menu_page (*build)(page_context&), const std::vector<step_case>& cases) {
        for (const step_case& k : cases) {
            SCOPED_TRACE(k.name);
            settings = user_settings{};
            if (k.start) k.start();
            open(build(*c));
            calls.clear();
            if (k.d == 0) enter(k.row);
            else step(k.row, k.d);
            ASSERT_TRUE(menu->shown);
            EXPECT_EQ(value(k.row), k.value);
            if (k.check) {
                EXPECT_TRUE(k.check());
            }
            EXPECT_EQ(take_calls(), k.calls);
            EXPECT_EQ(settings.changed, k.changed);
            menu->close();
        }
    }
    std::string take_calls() {
        std::string out;
        for (const std::string& s : calls) out += (out.empty() ? "" : "; ") + s;
        calls.clear();
        return out;
    }

    std::unique_ptr<kestrel> board;
    user_settings settings;
    SDL_AudioStream* audio = nullptr;
    std::unique_ptr<page_context> c;
    controls_state controls;
    pad_pair pads{};
    controls_menu controls_ops;
    std::vector<std::string> calls;
    std::vector<std::string> looks{"KAROSHI", "ZENITH"};
    bool borderless = false, gpu = false;
    bool free_cam_switch = false, free_cam_lock = false;  ///< the free camera's switch and online lock
    int render_scale = 1;
    float refresh_hz = 60.0f;
    std::string colour_note;
};

} // namespace pages_test

