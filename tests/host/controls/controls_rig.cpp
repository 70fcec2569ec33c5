/*
 * Feeds made-up input to a live SDL and lets a test see it as the board's input bytes. Virtual
 * joysticks are moved through SDL itself, while keys travel as X events from a second display
 * connection to the hidden window until SDL's keyboard state agrees. A test moves a pad or key,
 * calls the read, then looks at the board's ports, where a pressed input is a 0 bit. SetUp has to
 * come first, since the joystick and key calls need a running SDL.
 */
#include "controls_rig.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>

namespace controls_test {

namespace {

// Letters and digits go by offset because both code sets run in order: SDL_SCANCODE_C gives XK_a +
// 2, which is XK_c. 0 is left out, as SDL places it after 9 but X places it before 1.
KeySym keysym_of(SDL_Scancode sc) {
    switch (sc) {
    case SDL_SCANCODE_UP: return XK_Up;
    case SDL_SCANCODE_DOWN: return XK_Down;
    case SDL_SCANCODE_LEFT: return XK_Left;
    case SDL_SCANCODE_RIGHT: return XK_Right;
    case SDL_SCANCODE_F2: return XK_F2;
    case SDL_SCANCODE_SPACE: return XK_space;
    default: break;
    }
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return XK_a + (sc - SDL_SCANCODE_A);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return XK_1 + (sc - SDL_SCANCODE_1);
    ADD_FAILURE() << "no X key for scancode " << sc;
    return NoSymbol;
}

} // namespace


virtual_stick::virtual_stick(const stick_shape& shape) {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = static_cast<Uint16>(shape.type);
    desc.vendor_id = shape.vendor;
    desc.product_id = shape.product;
    desc.naxes = static_cast<Uint16>(shape.axes);
    desc.nbuttons = static_cast<Uint16>(shape.buttons);
    desc.nhats = static_cast<Uint16>(shape.hats);
    desc.name = shape.name.c_str();
    m_id = SDL_AttachVirtualJoystick(&desc);
    EXPECT_NE(m_id, 0u) << SDL_GetError();
    m_stick = SDL_OpenJoystick(m_id);
    EXPECT_NE(m_stick, nullptr) << SDL_GetError();
}

// After unplug() the id is 0, so only the handle is left to close.
virtual_stick::~virtual_stick() {
    if (m_stick) SDL_CloseJoystick(m_stick);
    if (m_id) SDL_DetachVirtualJoystick(m_id);
}

std::string virtual_stick::guid() const {
    char text[64] = {};
    SDL_GUIDToString(SDL_GetJoystickGUIDForID(m_id), text, sizeof text);
    return text;
}

void virtual_stick::button(int b, bool down) {
    SDL_SetJoystickVirtualButton(m_stick, b, down);
    // SDL applies a virtual input at the next joystick update, so without this call a read could
    // still see the old state.
    SDL_UpdateJoysticks();
}

void virtual_stick::hat(int h, u8 value) {
    SDL_SetJoystickVirtualHat(m_stick, h, value);
    SDL_UpdateJoysticks();
}

void virtual_stick::axis(int a, s16 value) {
    SDL_SetJoystickVirtualAxis(m_stick, a, value);
    SDL_UpdateJoysticks();
}

void virtual_stick::unplug() {
    SDL_DetachVirtualJoystick(m_id);
    m_id = 0;
    SDL_UpdateJoysticks();
}

namespace {

// One joystick button and axis per gamepad constant, so those constants serve directly as raw
// indices in button() and axis().
stick_shape gamepad_shape() {
    stick_shape s;
    s.name = "test pad";
    s.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    s.buttons = SDL_GAMEPAD_BUTTON_COUNT;
    s.axes = SDL_GAMEPAD_AXIS_COUNT;
    s.hats = 0;
    s.vendor = 0;
    s.product = 0;
    return s;
}

} // namespace

virtual_pad::virtual_pad() : m_stick(gamepad_shape()) {
    m_pad = SDL_OpenGamepad(m_stick.id());
    EXPECT_NE(m_pad, nullptr) << SDL_GetError();
    // Triggers rest at the bottom of their travel.
    m_stick.axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, -32768);
    // A raw 0 would read as a half-pulled trigger, since the raw range -32768..32767 becomes
    // 0..32767.
    m_stick.axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -32768);
}

// This body runs before m_stick is destroyed, so the gamepad closes ahead of its joystick.
virtual_pad::~virtual_pad() {
    if (m_pad) SDL_CloseGamepad(m_pad);
}

s16 virtual_pad::axis(SDL_GamepadAxis a, s16 value) {
    m_stick.axis(a, value);
    return SDL_GetGamepadAxis(m_pad, a);
}

// Climbs from the bottom and stops at the first raw position that reads as value or more. The
// counter is an int because an s16 could not pass 32767 to end the loop.
void virtual_pad::trigger(SDL_GamepadAxis a, s16 value) {
    // The joystick's full axis is spread over the trigger's half range: search for the raw value.
    for (int raw = -32768; raw <= 32767; raw += 1)
        if (axis(a, static_cast<s16>(raw)) >= value) break;
    ASSERT_EQ(SDL_GetGamepadAxis(m_pad, a), value);
}

void ControlsTest::SetUp() {
    if (!std::getenv("DISPLAY")) FAIL() << "needs an X display (run under xvfb-run)";
    // The hints must be set before SDL_Init, which picks the video driver.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
    // The window is hidden and never focused: pads must still report.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) << SDL_GetError();
    m_window = SDL_CreateWindow("controls test", 160, 120, SDL_WINDOW_HIDDEN);
    ASSERT_NE(m_window, nullptr) << SDL_GetError();
    m_display = XOpenDisplay(nullptr);
    ASSERT_NE(m_display, nullptr);

    pc_play_style = true;
    service_menu_request = false;
    left_service_menu = false;
    free_cam_on = false;
    control_mem = {};
    control_mem.test_log = 0;
    test_script.clear();
    test_script_next = 0;
    states[0] = states[1] = player_input_state{};
    board = std::make_unique<kestrel>(boot_program::regions());
}

// Runs even when SetUp failed halfway, hence the null checks.
void ControlsTest::TearDown() {
    if (m_display) XCloseDisplay(static_cast<Display*>(m_display));
    if (m_window) SDL_DestroyWindow(m_window);
    SDL_Quit();
}

void ControlsTest::key(SDL_Scancode sc, bool down) {
    Display* d = static_cast<Display*>(m_display);
    const Window w = static_cast<Window>(
        SDL_GetNumberProperty(SDL_GetWindowProperties(m_window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
    XKeyEvent e{};
    e.type = down ? KeyPress : KeyRelease;
    e.display = d;
    e.window = w;
    e.root = DefaultRootWindow(d);
    e.time = CurrentTime;
    e.same_screen = True;
    e.keycode = XKeysymToKeycode(d, keysym_of(sc));
    XEvent ev{};
    ev.xkey = e;
    XSendEvent(d, w, True, down ? KeyPressMask : KeyReleaseMask, &ev);
    // Pushes the buffered event out to the X server before the wait starts.
    XSync(d, False);
    // Up to 500 tries 2 ms apart, so a lost key fails after about a second.
    for (int i = 0; i < 500; ++i) {
        SDL_PumpEvents();
        if (SDL_GetKeyboardState(nullptr)[sc] == down) return;
        SDL_Delay(2);
    }
    FAIL() << "SDL never saw scancode " << sc << (down ? " down" : " up");
}

int ControlsTest::read() { return read_controls(*board, pads, states, bindings[0], bindings[1]); }

// Port 0 at 0xFD makes system() 0x02, so a mask of 0x02 adds '#' for that read.
std::string ControlsTest::pulses(int n, u8 mask) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        read();
        out += (system() & mask) ? '#' : '.';
    }
    return out;
}

} // namespace controls_test
