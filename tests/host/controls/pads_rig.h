#pragma once
// The gamepad operations on a live SDL: the controls' run state, the
// settings' mapping lines and changed flag, a menu that keeps the capture
// and the toasts, and the view the operations take.

#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "controls_rig.h"
#include "host/controls/controls_host.h"
#include "host/controls/controls_menu.h"
#include "host/controls/pad_assignment.h"

namespace controls_test {

/// The menu as the controls see it: one capture at a time, handed events as
/// the menu's capture hands them, and the toasts shown.
class fake_menu {
public:
    fake_menu() {
        ops.capture = [this](const std::string& text, controls_menu::hook h, std::function<void()> cancel) {
            prompt = text;
            hook = std::move(h);
            on_cancel = std::move(cancel);
        };
        ops.end_capture = [this] { end(); };
        ops.capturing = [this] { return static_cast<bool>(hook); };
        ops.toast = [this](const std::string& text, double seconds) {
            toasts.push_back(text);
            toast_seconds = seconds;
        };
        ops.refresh_if_open = [this] { ++refreshes; };
    }
    fake_menu(const fake_menu&) = delete;
    fake_menu& operator=(const fake_menu&) = delete;

    /// An event during the capture: Esc ends it through its cancel; otherwise the hook's true ends it.
    /// Whether the capture is over afterwards.
    bool offer(const SDL_Event& e) {
        if (!hook) return true;
        if (e.type == SDL_EVENT_KEY_DOWN && e.key.scancode == SDL_SCANCODE_ESCAPE) {
            const std::function<void()> cancel = on_cancel;
            end();
            if (cancel) cancel();
            return true;
        }
        const controls_menu::hook h = hook;
        if (h(e)) end();
        return !hook;
    }
    void end() {
        hook = nullptr;
        on_cancel = nullptr;
        prompt.clear();
    }

    controls_menu ops;
    std::string prompt;
    controls_menu::hook hook;
    std::function<void()> on_cancel;
    std::vector<std::string> toasts;
    double toast_seconds = 0;
    int refreshes = 0;
};

/// The actions the capture and set-up tests bind.
namespace act {
constexpr int guard = action_index(control_action::guard);
constexpr int punch = action_index(control_action::punch);
constexpr int kick = action_index(control_action::kick);
constexpr int start = action_index(control_action::start);
constexpr int coin = action_index(control_action::coin);
constexpr int menu = action_index(control_action::menu);
} // namespace act

/// Events as SDL delivers them.
inline SDL_Event key_down(SDL_Scancode sc) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.scancode = sc;
    e.key.down = true;
    return e;
}
inline SDL_Event pad_button_down(int button) {
    SDL_Event e{};
    e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    e.gbutton.button = static_cast<Uint8>(button);
    e.gbutton.down = true;
    return e;
}
inline SDL_Event pad_axis(SDL_GamepadAxis axis, s16 value) {
    SDL_Event e{};
    e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    e.gaxis.axis = static_cast<Uint8>(axis);
    e.gaxis.value = value;
    return e;
}

class PadsTest : public ControlsTest {
protected:
    void TearDown() override {
        close_pads(pads);
        ControlsTest::TearDown();
    }
    controls_host view() { return {state, pads, {&bindings[0], &bindings[1]}, mappings, changed, &menu.ops}; }
    /// What the call wrote to the log.
    static std::string log_of(const std::function<void()>& call) {
        ::testing::internal::CaptureStderr();
        call();
        return ::testing::internal::GetCapturedStderr();
    }

    controls_state state;
    fake_menu menu;
    std::vector<std::string> mappings;
    bool changed = false;
};

} // namespace controls_test
