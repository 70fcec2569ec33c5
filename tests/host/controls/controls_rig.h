#pragma once
// A live SDL for the controls tests: a hidden window that receives key
// events sent straight to it on the X display (no focus needed, so tests in
// parallel cannot take each other's keys), virtual gamepads, and a board
// whose input bytes the read fills.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "core/board/boot_program.h"
#include "core/board/kestrel.h"
#include "host/controls/read_controls.h"

namespace controls_test {

/// The start button's action.
inline constexpr int a_start = action_index(control_action::start);

/// The shape of a virtual joystick SDL doesn't know as a gamepad.
struct stick_shape {
    std::string name = "test stick";
    int buttons = 10;
    int hats = 1;
    int axes = 2;
    SDL_JoystickType type = SDL_JOYSTICK_TYPE_UNKNOWN;
    u16 vendor = 0x1234;
    u16 product = 0x0001;
};

/// An SDL virtual joystick of a given shape, held open so the test can move it.
class virtual_stick {
public:
    explicit virtual_stick(const stick_shape& shape = {});
    ~virtual_stick();
    virtual_stick(const virtual_stick&) = delete;
    virtual_stick& operator=(const virtual_stick&) = delete;

    SDL_JoystickID id() const { return m_id; }
    SDL_Joystick* handle() const { return m_stick; }
    std::string guid() const;
    void button(int b, bool down);
    void hat(int h, u8 value);
    void axis(int a, s16 value);
    /// The stick goes away; its handle stays open until the stick is destroyed.
    void unplug();

private:
    SDL_JoystickID m_id = 0;
    SDL_Joystick* m_stick = nullptr;
};

/// An SDL virtual joystick with every gamepad button and axis, opened as a gamepad.
class virtual_pad {
public:
    virtual_pad();
    ~virtual_pad();
    virtual_pad(const virtual_pad&) = delete;
    virtual_pad& operator=(const virtual_pad&) = delete;

    SDL_Gamepad* pad() const { return m_pad; }
    void button(SDL_GamepadButton b, bool down) { m_stick.button(b, down); }
    /// Sets the joystick axis and returns the value the gamepad reports.
    s16 axis(SDL_GamepadAxis a, s16 value);
    /// Sets a trigger so that the gamepad reports exactly this value.
    void trigger(SDL_GamepadAxis a, s16 value);
    /// The pad goes away; the gamepad handle stays open, as the host's does until it reassigns.
    void unplug() { m_stick.unplug(); }

private:
    virtual_stick m_stick;
    SDL_Gamepad* m_pad = nullptr;
};

/// SDL with video and gamepads, the read's program-wide state cleared, and a board.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Presses or releases a key, by SDL scancode, and waits until SDL's keyboard state shows it.
    void key(SDL_Scancode sc, bool down);
    /// One read; the hotkey it returned.
    int read();
    u8 system() const { return static_cast<u8>(~board->input_ports[0]); }
    u8 player(int p) const { return static_cast<u8>(~board->input_ports[1 + p]); }
    /// n reads; after each, whether any of the system byte's mask bits was set.
    std::string pulses(int n, u8 mask);

    std::unique_ptr<kestrel> board;
    std::array<player_input_state, 2> states{};
    std::array<player_bindings, 2> bindings{default_bindings(0), default_bindings(1)};
    pad_pair pads{};

private:
    SDL_Window* m_window = nullptr;
    void* m_display = nullptr;
};

} // namespace controls_test
