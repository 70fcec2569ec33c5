/*
 * Plays script entries on an SDL virtual joystick, picking those due by the frame loop's pass
 * number. Each acts through the handle kept in the state; while that is null, only 'p' and 'q'
 * have an effect. SDL reports the new values at its next joystick update.
 */
#include "host/controls/test_stick.h"

#include <SDL3/SDL.h>

#include <cstdio>

#include "host/controls/controls_host.h"
#include "host/controls/pad_mappings.h"

void attach_test_stick(controls_state& state) {
    SDL_VirtualJoystickDesc desc;
    // Zeroes the descriptor and stores its size as the version SDL checks, so it must precede the
    // fields.
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.vendor_id = 0x1234;
    desc.product_id = 0x5678;
    desc.naxes = 2;
    desc.nbuttons = 10;
    desc.nhats = 1;
    desc.name = "QK1 Test Stick";
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    if (id == 0) {
        std::fprintf(stderr, "test: a virtual stick: %s, %s\n", SDL_GetError(), "not a gamepad to SDL");
        return;
    }
    state.test_stick = SDL_OpenJoystick(id);
    std::fprintf(stderr, "test: a virtual stick: %s, %s\n", joystick_guid_text(id).c_str(),
                 SDL_IsGamepad(id) ? "a gamepad to SDL" : "not a gamepad to SDL");
}

void test_stick_entry(controls_state& state, char action, s32 number, s64 pass, bool pressed) {
    SDL_Joystick* j = state.test_stick;
    // Overlapping presses are not counted: button 3 pressed at passes 10 and 14 goes up at 18.
    if (!pressed) {
        if (!j) return;
        if (action == 'h') SDL_SetJoystickVirtualHat(j, 0, SDL_HAT_CENTERED);
        else if (action == 'b') SDL_SetJoystickVirtualButton(j, number, false);
        else if (action == '+' || action == '-') SDL_SetJoystickVirtualAxis(j, number, 0);
        return;
    }
    if (j || action == 'p' || action == 'q')
        std::fprintf(stderr, "test: pass %lld: the virtual stick: %c%d\n", static_cast<long long>(pass), action, number);
    if (action == 'q') {
        SDL_Event quit{};
        quit.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&quit);
        return;
    }
    // With a stick already open, 'p' matches nothing below, so no second one is attached.
    if (!j) {
        if (action == 'p') attach_test_stick(state);
        return;
    }
    // The number is SDL's hat mask: 1 is up, 3 up and right.
    if (action == 'h') SDL_SetJoystickVirtualHat(j, 0, static_cast<Uint8>(number));
    else if (action == 'b') SDL_SetJoystickVirtualButton(j, number, true);
    else if (action == '+') SDL_SetJoystickVirtualAxis(j, number, 32767);
    else if (action == '-') SDL_SetJoystickVirtualAxis(j, number, -32768);
}

void test_stick_pass(controls_state& state, std::span<const vjoy_entry> list, s64 pass) {
    // Compared this way round, a frame near the 64-bit limit cannot overflow.
    for (const vjoy_entry& e : list)
        if (e.frame == pass - test_stick_hold) test_stick_entry(state, static_cast<char>(e.action), e.number, pass, false);
    // Coming after the releases, a press due now wins: entries for one button at 10 and 18 hold it
    // until 26.
    for (const vjoy_entry& e : list)
        if (e.frame == pass) test_stick_entry(state, static_cast<char>(e.action), e.number, pass, true);
}
