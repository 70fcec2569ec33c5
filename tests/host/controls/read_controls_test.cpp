// The read before each frame, frame by frame: keys, cabinet keys, the
// stretched coin and start presses, pad buttons, sticks and triggers, the
// BACK hotkeys, two pads at once, a pad unplugged mid-press, the free camera,
// the service-menu mapping and the test script. Pulse strings show one read
// per character: '#' the bit was set, '.' it was not.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "controls_rig.h"

namespace controls_test {
namespace {

// Each test sets keys, pads or board memory, then calls read() once per frame and checks three
// results: the read's return value (0 nothing, 1 open the menu, 2 and 3 other hotkeys), each
// player's byte and the system byte. In a player's byte guard is 0x04, punch 0x01 and kick 0x02;
// in the system byte coins are 0x01 and 0x02, test 0x04, service 0x08 and starts 0x10 and 0x20.
// Presses and pulses are tracked from one read to the next, so the number of reads between two
// steps is part of what is tested.
constexpr int a_coin = action_index(control_action::coin);
constexpr int a_menu = action_index(control_action::menu);

// One key at a time, with both bytes compared whole, so a key that also sets a stray bit or
// reaches the other player fails. The last row, A, is bound to nothing and must leave both bytes
// at zero.
TEST_F(ControlsTest, DefaultKeysSetTheirPlayersBits) {
    struct row {
        SDL_Scancode key;
        u8 p1, p2;
    };
    const row rows[] = {
        {SDL_SCANCODE_UP, 0x20, 0},    {SDL_SCANCODE_DOWN, 0x10, 0}, {SDL_SCANCODE_LEFT, 0x80, 0},
        {SDL_SCANCODE_RIGHT, 0x40, 0}, {SDL_SCANCODE_Z, 0x04, 0},    {SDL_SCANCODE_X, 0x01, 0},
        {SDL_SCANCODE_C, 0x02, 0},     {SDL_SCANCODE_I, 0, 0x20},    {SDL_SCANCODE_K, 0, 0x10},
        {SDL_SCANCODE_J, 0, 0x80},     {SDL_SCANCODE_L, 0, 0x40},    {SDL_SCANCODE_B, 0, 0x04},
        {SDL_SCANCODE_N, 0, 0x01},     {SDL_SCANCODE_M, 0, 0x02},    {SDL_SCANCODE_A, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(SDL_GetScancodeName(r.key));
        key(r.key, true);
        EXPECT_EQ(read(), 0);
        EXPECT_EQ(player(0), r.p1);
        EXPECT_EQ(player(1), r.p2);
        EXPECT_EQ(system(), 0);
        key(r.key, false);
        // The port bytes change only when a read makes them, so the release needs its own read
        // before the check and before the next row.
        read();
        EXPECT_EQ(player(0) | player(1), 0);
    }
    // The I/O board's output byte is not the read's.
    EXPECT_EQ(board->input_ports[3], 0x00);
}

TEST_F(ControlsTest, SecondKeysAndAKeyBoundForBothPlayers) {
    // Guard and punch together is one action with two bits: 0x04 | 0x01 gives the 0x05 below, here
    // through the second key slot.
    bindings[0].key2[action_index(control_action::guard_punch)] = SDL_SCANCODE_Q;
    // X is already player 1's punch by default, so one press has to set 0x01 in both bytes.
    bindings[1].key[action_index(control_action::punch)] = SDL_SCANCODE_X;
    key(SDL_SCANCODE_Q, true);
    read();
    EXPECT_EQ(player(0), 0x05);
    key(SDL_SCANCODE_Q, false);
    key(SDL_SCANCODE_X, true);
    read();
    EXPECT_EQ(player(0), 0x01);
    EXPECT_EQ(player(1), 0x01);
}

TEST_F(ControlsTest, CabinetKeysWorkWithoutBindingsAndAreNotStretched) {
    for (player_bindings& b : bindings) {
        b.key.fill(key_none);
        b.pad.fill(pad_none);
    }
    pc_play_style = false;
    const std::pair<SDL_Scancode, u8> keys[] = {
        {SDL_SCANCODE_5, 0x01}, {SDL_SCANCODE_6, 0x02}, {SDL_SCANCODE_F2, 0x04}, {SDL_SCANCODE_9, 0x08}};
    for (const auto& [sc, bit] : keys) {
        SCOPED_TRACE(SDL_GetScancodeName(sc));
        key(sc, true);
        // Eight reads are longer than the six of a stretched press: a bit still set at the seventh
        // and eighth follows the key itself.
        EXPECT_EQ(pulses(8, bit), "########");
        key(sc, false);
        // The mask takes in all four cabinet bits, and the very first read after the release must
        // already be clear.
        EXPECT_EQ(pulses(2, 0x0F), "..");
    }
}

// A coin press counts six reads down, however long the key stays held. A new press during the
// count sets it back to six instead of adding to it.
TEST_F(ControlsTest, CoinKeyGivesOneSixReadPulseAndAPressDuringItRestartsIt) {
    bindings[0].key[a_coin] = SDL_SCANCODE_Q;
    bindings[1].key[a_coin] = SDL_SCANCODE_W;
    pc_play_style = false;
    key(SDL_SCANCODE_Q, true);
    EXPECT_EQ(pulses(12, 0x01), "######......");
    key(SDL_SCANCODE_Q, false);
    read();
    key(SDL_SCANCODE_W, true);
    EXPECT_EQ(pulses(3, 0x02), "###");
    // One read with the key up is needed before W goes down again, or the second press would not
    // be a new edge. That read is also the fourth of the first pulse.
    key(SDL_SCANCODE_W, false);
    EXPECT_EQ(pulses(1, 0x02), "#");
    key(SDL_SCANCODE_W, true);
    // Four of the six reads are used up, so without a restart this would show two set reads, not
    // six.
    EXPECT_EQ(pulses(8, 0x02), "######..");
    EXPECT_EQ(system() & 0x01, 0);

    // The PC play style is always free: the press is swallowed, and stays swallowed.
    key(SDL_SCANCODE_W, false);
    // This read takes in the release, so that the press in the PC style is a real edge and its
    // swallowing is what gets tested.
    read();
    pc_play_style = true;
    key(SDL_SCANCODE_W, true);
    EXPECT_EQ(pulses(2, 0x03), "..");
    // W is still held when the style changes back. Its edge was used up in the PC style, so no
    // late coin appears.
    pc_play_style = false;
    EXPECT_EQ(pulses(2, 0x03), "..");
}

TEST_F(ControlsTest, StartKeyHoldsTheStartBitForSixReads) {
    key(SDL_SCANCODE_1, true);
    EXPECT_EQ(pulses(10, 0x10), "######....");
    key(SDL_SCANCODE_2, true);
    EXPECT_EQ(pulses(7, 0x20), "######.");
    // Key 1 has been held all along: player 1's start does not begin again while player 2's pulse
    // runs.
    EXPECT_EQ(system() & 0x10, 0);
}

// The menu is asked for by the return value, on the read that first sees the key down. The read
// after the release returns 0 and makes the next press count again. Player 2's binding is used, so
// the menu key is not player 1's alone.
TEST_F(ControlsTest, MenuKeyOpensTheMenuOncePerPress) {
    bindings[1].key[a_menu] = SDL_SCANCODE_Q;
    key(SDL_SCANCODE_Q, true);
    EXPECT_EQ(read(), 1);
    EXPECT_EQ(read(), 0);
    key(SDL_SCANCODE_Q, false);
    EXPECT_EQ(read(), 0);
    key(SDL_SCANCODE_Q, true);
    EXPECT_EQ(read(), 1);
}

// The fixture's default pad layout, with two-button actions adding their bits: NORTH is guard and
// punch (0x04 | 0x01 = 0x05), the right shoulder punch and kick (0x03), the left shoulder guard
// and kick (0x06). GUIDE is bound to nothing.
TEST_F(ControlsTest, PadButtonsTriggersAndStickWithTheDefaults) {
    virtual_pad vp;
    pads[0] = vp.pad();
    const std::pair<SDL_GamepadButton, u8> buttons[] = {
        {SDL_GAMEPAD_BUTTON_WEST, 0x04},          {SDL_GAMEPAD_BUTTON_SOUTH, 0x01},
        {SDL_GAMEPAD_BUTTON_EAST, 0x02},          {SDL_GAMEPAD_BUTTON_NORTH, 0x05},
        {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, 0x03}, {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 0x06},
        {SDL_GAMEPAD_BUTTON_DPAD_UP, 0x20},       {SDL_GAMEPAD_BUTTON_DPAD_DOWN, 0x10},
        {SDL_GAMEPAD_BUTTON_DPAD_LEFT, 0x80},     {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, 0x40},
        {SDL_GAMEPAD_BUTTON_GUIDE, 0x00},
    };
    for (const auto& [b, bits] : buttons) {
        SCOPED_TRACE(SDL_GetGamepadStringForButton(b));
        vp.button(b, true);
        EXPECT_EQ(read(), 0);
        EXPECT_EQ(player(0), bits);
        EXPECT_EQ(player(1), 0);
        vp.button(b, false);
        read();
        EXPECT_EQ(player(0), 0);
    }

    // Thresholds are strict: the stick at 12000 and a trigger at 16000 do nothing.
    struct axis_row {
        SDL_GamepadAxis axis;
        s16 value;
        u8 bits;
    };
    const axis_row axes[] = {
        {SDL_GAMEPAD_AXIS_LEFTX, 12000, 0},     {SDL_GAMEPAD_AXIS_LEFTX, 12001, 0x40},
        {SDL_GAMEPAD_AXIS_LEFTX, -12000, 0},    {SDL_GAMEPAD_AXIS_LEFTX, -12001, 0x80},
        {SDL_GAMEPAD_AXIS_LEFTY, 12000, 0},     {SDL_GAMEPAD_AXIS_LEFTY, 12001, 0x10},
        {SDL_GAMEPAD_AXIS_LEFTY, -12000, 0},    {SDL_GAMEPAD_AXIS_LEFTY, -12001, 0x20},
        {SDL_GAMEPAD_AXIS_RIGHTX, 32767, 0},
    };
    for (const axis_row& r : axes) {
        SCOPED_TRACE(r.value);
        // The rows differ by a single count around the threshold, so the pad must first be shown
        // to deliver exactly the value asked for.
        ASSERT_EQ(vp.axis(r.axis, r.value), r.value);
        read();
        EXPECT_EQ(player(0), r.bits);
        // Back to rest before the next row, or a deflected X axis would add its bit to the Y rows.
        vp.axis(r.axis, 0);
    }
    vp.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 16000);
    read();
    EXPECT_EQ(player(0), 0);
    vp.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 16001);
    read();
    // The right trigger is all three buttons by default: 0x04 | 0x01 | 0x02 = 0x07.
    EXPECT_EQ(player(0), 0x07);
    vp.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 0);
    // The left trigger is unbound by default; bound as a second binding it works.
    vp.trigger(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 30000);
    read();
    EXPECT_EQ(player(0), 0);
    // The trigger has stayed at 30000 since the last read; only the binding changes, and the next
    // read already follows it.
    bindings[0].pad2[action_index(control_action::kick)] = pad_left_trigger;
    read();
    EXPECT_EQ(player(0), 0x02);
}

// SOUTH is punch by default and is bound here to up and left as well. Only 0x01 may come out: 0x20
// or 0x80 would mean that a direction's pad binding was read.
TEST_F(ControlsTest, DirectionBindingsAreNotReadFromThePad) {
    virtual_pad vp;
    pads[0] = vp.pad();
    bindings[0].pad[action_index(control_action::up)] = SDL_GAMEPAD_BUTTON_SOUTH;
    bindings[0].pad2[action_index(control_action::left)] = SDL_GAMEPAD_BUTTON_SOUTH;
    vp.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    read();
    EXPECT_EQ(player(0), 0x01);
}

// Keys, D-pad and stick are joined before opposites are settled: left with right gives neither, up
// with down gives up. For "sU sL kD", up wins over down (0x20) and left stays (0x80), which makes
// 0xA0.
TEST_F(ControlsTest, OppositeDirectionsReachTheGameAsALeverGivesThem) {
    virtual_pad vp;
    pads[0] = vp.pad();
    // Each source by a short name: k keys, d the D-pad, s the left stick; then the way.
    const auto key_of = [this](SDL_Scancode sc) { return [this, sc](bool down) { key(sc, down); }; };
    const auto dpad_of = [&vp](SDL_GamepadButton b) { return [&vp, b](bool down) { vp.button(b, down); }; };
    // Letting go puts the axis back to 0. The two ways of one axis share a single value, so no row
    // may hold sL with sR or sU with sD: the later would replace the earlier.
    const auto stick_of = [&vp](SDL_GamepadAxis a, s16 v) {
        return [&vp, a, v](bool down) { vp.axis(a, down ? v : static_cast<s16>(0)); };
    };
    const std::map<std::string, std::function<void(bool)>> sources{
        {"kL", key_of(SDL_SCANCODE_LEFT)},  {"kR", key_of(SDL_SCANCODE_RIGHT)},
        {"kU", key_of(SDL_SCANCODE_UP)},    {"kD", key_of(SDL_SCANCODE_DOWN)},
        {"kP", key_of(SDL_SCANCODE_X)},     {"dL", dpad_of(SDL_GAMEPAD_BUTTON_DPAD_LEFT)},
        {"dR", dpad_of(SDL_GAMEPAD_BUTTON_DPAD_RIGHT)}, {"dU", dpad_of(SDL_GAMEPAD_BUTTON_DPAD_UP)},
        {"dD", dpad_of(SDL_GAMEPAD_BUTTON_DPAD_DOWN)},  {"sL", stick_of(SDL_GAMEPAD_AXIS_LEFTX, -32768)},
        {"sR", stick_of(SDL_GAMEPAD_AXIS_LEFTX, 32767)}, {"sU", stick_of(SDL_GAMEPAD_AXIS_LEFTY, -32768)},
        {"sD", stick_of(SDL_GAMEPAD_AXIS_LEFTY, 32767)},
    };
    struct row {
        const char* held;
        u8 p1;
    };
    // up 0x20, down 0x10, left 0x80, right 0x40, punch 0x01
    const row rows[] = {
        {"kL kR", 0x00},       {"dL dR", 0x00},       {"kL dR", 0x00},       {"sL kR", 0x00},
        {"sR dL", 0x00},       {"kU kD", 0x20},       {"dU dD", 0x20},       {"kU sD", 0x20},
        {"sU dD", 0x20},       {"kD dU", 0x20},       {"kU kD kL kR", 0x20}, {"kL kR dU", 0x20},
        {"kL dR sD", 0x10},    {"sU sL kD", 0xA0},    {"dU dD dR kP", 0x61}, {"kL kR kU kD kP", 0x21},
        {"sL sD", 0x90},       {"kR dU", 0x60},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.held);
        std::istringstream names(r.held);
        std::vector<std::string> held;
        for (std::string n; names >> n;) held.push_back(n);
        // at() throws on a name the map doesn't have, so a mistyped row fails instead of passing
        // with nothing held.
        for (const std::string& n : held) sources.at(n)(true);
        // The same read that sees them makes the port's byte: no frame later.
        read();
        EXPECT_EQ(player(0), r.p1);
        for (const std::string& n : held) sources.at(n)(false);
        read();
        EXPECT_EQ(player(0), 0);
    }
    // Player 2's keys, on its own byte.
    key(SDL_SCANCODE_J, true);
    key(SDL_SCANCODE_L, true);
    key(SDL_SCANCODE_I, true);
    key(SDL_SCANCODE_K, true);
    read();
    // Left and right cancel and up beats down, so only 0x20 is left of the four held keys.
    EXPECT_EQ(player(1), 0x20);
}

// The second pad drives player 2, so its start is 0x20. START stays held after its six reads while
// the menu button is tried, and adds nothing to the return value.
TEST_F(ControlsTest, PadStartIsStretchedAndTheMenuBindingIsAnEdge) {
    virtual_pad vp;
    pads[1] = vp.pad();
    bindings[1].pad[a_menu] = SDL_GAMEPAD_BUTTON_MISC1;
    vp.button(SDL_GAMEPAD_BUTTON_START, true);
    EXPECT_EQ(pulses(8, 0x20), "######..");
    vp.button(SDL_GAMEPAD_BUTTON_MISC1, true);
    EXPECT_EQ(read(), 1);
    EXPECT_EQ(read(), 0);
}

// BACK can be the first half of a combination, so a press alone decides nothing: the menu waits
// for a release with no other hotkey button pressed in between.
TEST_F(ControlsTest, BackAloneOpensTheMenuOnRelease) {
    virtual_pad vp;
    pads[0] = vp.pad();
    vp.button(SDL_GAMEPAD_BUTTON_BACK, true);
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(read(), 0);
    vp.button(SDL_GAMEPAD_BUTTON_BACK, false);
    EXPECT_EQ(read(), 1);
    EXPECT_EQ(read(), 0);
}

TEST_F(ControlsTest, BackCombinationsAreHotkeysAndMuteTheButtons) {
    virtual_pad vp;
    pads[0] = vp.pad();
    struct row {
        SDL_GamepadButton with;
        int hotkey;
    };
    const row rows[] = {{SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 2},
                        {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, 3},
                        {SDL_GAMEPAD_BUTTON_START, 1}};
    for (const row& r : rows) {
        SCOPED_TRACE(SDL_GetGamepadStringForButton(r.with));
        vp.button(SDL_GAMEPAD_BUTTON_BACK, true);
        // BACK has to be seen down first, so that the second button arrives as its partner and not
        // as a press of its own.
        EXPECT_EQ(read(), 0);
        vp.button(r.with, true);
        EXPECT_EQ(read(), r.hotkey);
        // Held: once only, and the button does nothing else (no start, no bits).
        EXPECT_EQ(read(), 0);
        EXPECT_EQ(player(0), 0);
        EXPECT_EQ(system(), 0);
        vp.button(r.with, false);
        EXPECT_EQ(read(), 0);
        // BACK was used: its release opens nothing.
        vp.button(SDL_GAMEPAD_BUTTON_BACK, false);
        EXPECT_EQ(read(), 0);
        EXPECT_EQ(system(), 0);
    }
    vp.button(SDL_GAMEPAD_BUTTON_BACK, true);
    // SOUTH is no hotkey partner, yet its punch is muted as well for as long as BACK is held.
    vp.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    read();
    EXPECT_EQ(player(0), 0);
}

TEST_F(ControlsTest, CoinOnBackAddsACoinOnReleaseInTheArcadeStyleOnly) {
    virtual_pad vp;
    pads[0] = vp.pad();
    bindings[0].pad[a_coin] = SDL_GAMEPAD_BUTTON_BACK;
    // With the menu taken off the pad, a release of BACK can only mean the coin, and the read must
    // return 0.
    bindings[0].pad[a_menu] = pad_none;
    for (const bool pc : {false, true}) {
        SCOPED_TRACE(pc ? "PC style" : "arcade style");
        pc_play_style = pc;
        vp.button(SDL_GAMEPAD_BUTTON_BACK, true);
        EXPECT_EQ(pulses(3, 0x01), "...");
        vp.button(SDL_GAMEPAD_BUTTON_BACK, false);
        EXPECT_EQ(read(), 0);
        // The release's own read already carries the first coin bit. It was spent on checking the
        // return value, so its character is put in front of the seven that follow: "#" and
        // "#####.." make "######..".
        const bool first = (system() & 0x01) != 0;
        EXPECT_EQ(std::string(first ? "#" : ".") + pulses(7, 0x01), pc ? "........" : "######..");
    }
}

// A coin on any button other than BACK starts at the press, with no wait for the release. Nine
// reads with the button held still give a single pulse of six.
TEST_F(ControlsTest, CoinPadBindingIsAnEdge) {
    virtual_pad vp;
    pads[0] = vp.pad();
    bindings[0].pad2[a_coin] = SDL_GAMEPAD_BUTTON_RIGHT_PADDLE1;
    pc_play_style = false;
    vp.button(SDL_GAMEPAD_BUTTON_RIGHT_PADDLE1, true);
    EXPECT_EQ(pulses(9, 0x01), "######...");
}

TEST_F(ControlsTest, StickButtonsAndTouchpadOpenTheMenu) {
    virtual_pad vp;
    pads[0] = vp.pad();
    vp.button(SDL_GAMEPAD_BUTTON_LEFT_STICK, true);
    EXPECT_EQ(read(), 0);
    // Either stick button alone does nothing; the hotkey fires on the read in which the second one
    // joins the first.
    vp.button(SDL_GAMEPAD_BUTTON_RIGHT_STICK, true);
    EXPECT_EQ(read(), 1);
    EXPECT_EQ(read(), 0);
    vp.button(SDL_GAMEPAD_BUTTON_LEFT_STICK, false);
    vp.button(SDL_GAMEPAD_BUTTON_RIGHT_STICK, false);

    vp.button(SDL_GAMEPAD_BUTTON_TOUCHPAD, true);
    EXPECT_EQ(read(), 1);
    EXPECT_EQ(read(), 0);
    vp.button(SDL_GAMEPAD_BUTTON_TOUCHPAD, false);
    // This read takes in the touchpad's release. Without it the press below would be no new edge,
    // and the 0 it expects would prove nothing.
    read();
    // Bound to an action, the touchpad is that action and no hotkey.
    bindings[0].pad2[action_index(control_action::kick)] = SDL_GAMEPAD_BUTTON_TOUCHPAD;
    vp.button(SDL_GAMEPAD_BUTTON_TOUCHPAD, true);
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(player(0), 0x02);
}

TEST_F(ControlsTest, TwoPadsAtOnce) {
    virtual_pad one, two;
    pads = {one.pad(), two.pad()};
    one.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    one.axis(SDL_GAMEPAD_AXIS_LEFTX, -32768);
    two.button(SDL_GAMEPAD_BUTTON_EAST, true);
    two.button(SDL_GAMEPAD_BUTTON_DPAD_UP, true);
    read();
    // Left and punch for the first pad (0x80 | 0x01), up and kick for the second (0x20 | 0x02);
    // neither shows in the other's byte.
    EXPECT_EQ(player(0), 0x81);
    EXPECT_EQ(player(1), 0x22);
    one.button(SDL_GAMEPAD_BUTTON_START, true);
    two.button(SDL_GAMEPAD_BUTTON_START, true);
    EXPECT_EQ(pulses(7, 0x30), "######.");
    EXPECT_EQ(system() & 0x30, 0);
    // BACK on the second pad is its player's alone.
    two.button(SDL_GAMEPAD_BUTTON_BACK, true);
    two.button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, true);
    EXPECT_EQ(read(), 2);
    // Player 1's SOUTH still counts while the other pad's BACK mutes that pad.
    EXPECT_EQ(player(0), 0x81);
}

TEST_F(ControlsTest, AnUnpluggedPadReleasesItsButtons) {
    virtual_pad vp;
    pads[0] = vp.pad();
    vp.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    vp.axis(SDL_GAMEPAD_AXIS_LEFTY, 32767);
    vp.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
    vp.button(SDL_GAMEPAD_BUTTON_BACK, true);
    read();
    // With BACK held, SOUTH and the trigger are muted but the stick is not: only down, 0x10, is
    // left.
    EXPECT_EQ(player(0), 0x10);
    vp.button(SDL_GAMEPAD_BUTTON_BACK, false);
    vp.button(SDL_GAMEPAD_BUTTON_START, true);
    // BACK goes up and START goes down before the same read, so they are no combination: the
    // release opens the menu, and START begins its pulse with this read as the first of six. That
    // leaves the five seen after the unplugging.
    EXPECT_EQ(read(), 1);
    // The stick's 0x10 and the trigger's 0x07; SOUTH's punch is already among the trigger's bits.
    EXPECT_EQ(player(0), 0x17);
    vp.unplug();
    // The handle is still the host's until it reassigns the pads: nothing reads as held,
    // and the start pulse already begun runs out.
    EXPECT_EQ(pulses(6, 0x10), "#####.");
    EXPECT_EQ(player(0), 0);
    EXPECT_EQ(read(), 0);
}

// Player 1 holds punch, start and coin, player 2's pad a punch, and all of it must vanish. The
// test and service keys are the cabinet's own and still pass: 0x04 | 0x08 = 0x0C.
TEST_F(ControlsTest, FreeCameraMutesThePlayersCoinsAndStarts) {
    virtual_pad vp;
    pads[1] = vp.pad();
    free_cam_on = true;
    pc_play_style = false;
    bindings[0].key[a_coin] = SDL_SCANCODE_Q;
    key(SDL_SCANCODE_X, true);
    key(SDL_SCANCODE_1, true);
    key(SDL_SCANCODE_Q, true);
    key(SDL_SCANCODE_F2, true);
    key(SDL_SCANCODE_9, true);
    vp.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    read();
    EXPECT_EQ(player(0), 0);
    EXPECT_EQ(player(1), 0);
    EXPECT_EQ(system(), 0x0C);
}

TEST_F(ControlsTest, ServiceMenuMappingFromTheThirtiethReadInTheMode) {
    // F2 held puts the game in its test menu; the mode byte says so.
    key(SDL_SCANCODE_F2, true);
    read();
    key(SDL_SCANCODE_F2, false);
    // The mode byte is set only after the read that saw F2, so the reads in the loop are the first
    // ones in the mode.
    board->ram_b[0x3002] = 3;
    key(SDL_SCANCODE_DOWN, true);
    for (int i = 1; i < 30; ++i) {
        read();
        ASSERT_EQ(system() & 0x0C, 0) << "read " << i;
    }
    // The 30th read in the mode: Down, held since, is a rising edge now.
    EXPECT_EQ(pulses(8, 0x08), "######..");
    EXPECT_EQ(player(0), 0x10);
    key(SDL_SCANCODE_DOWN, false);
    key(SDL_SCANCODE_1, true);
    EXPECT_EQ(pulses(8, 0x04), "######..");

    // Leaving the mode raises the flag once.
    board->ram_b[0x3002] = 0;
    read();
    EXPECT_TRUE(left_service_menu);
    // The read only raises the flag, and clearing it is left to the caller. It stays clear on the
    // next read, so it marks the change of mode and not the state of being outside.
    left_service_menu = false;
    read();
    EXPECT_FALSE(left_service_menu);
}

TEST_F(ControlsTest, ServiceMenuMappingWaitsForARecentTestBit) {
    key(SDL_SCANCODE_F2, true);
    read();
    key(SDL_SCANCODE_F2, false);
    // The read that completes 30 in the mode comes 180 reads after the test
    // bit's: too old (179 would still do).
    for (int i = 0; i < 151; ++i) read();
    board->ram_b[0x3002] = 3;
    for (int i = 0; i < 29; ++i) read();
    // Pressed only now, so the reads below see a fresh edge; both bits are in the mask, and
    // neither may appear.
    key(SDL_SCANCODE_DOWN, true);
    EXPECT_EQ(pulses(3, 0x0C), "...");
    key(SDL_SCANCODE_DOWN, false);
    // The test bit again: mapped from the next read on.
    key(SDL_SCANCODE_F2, true);
    // This read sets the test bit and also takes in Down's release, so the next Down is a new
    // press. The mode has lasted more than thirty reads by now, so nothing else is left to wait
    // for.
    read();
    key(SDL_SCANCODE_F2, false);
    key(SDL_SCANCODE_DOWN, true);
    EXPECT_EQ(pulses(2, 0x08), "##");
}

// A request made too early is kept, not lost: it stays set through the reads before the boot. Once
// the booted word is there, the test bit is held for ten reads and the request is cleared.
TEST_F(ControlsTest, ServiceMenuRequestWaitsForTheBootAndHoldsTheTestBitTenReads) {
    service_menu_request = true;
    EXPECT_EQ(pulses(3, 0x04), "...");
    EXPECT_TRUE(service_menu_request);
    board->ram_b[0x17F0] = 1;  // the game's booted word
    EXPECT_EQ(pulses(12, 0x04), "##########..");
    EXPECT_FALSE(service_menu_request);
}

TEST_F(ControlsTest, TestScriptEntriesOneARead) {
    // The first word holds two ports: its low byte 0x10 goes to the system byte and its high byte
    // 0x01 to player 1, while 0x02 is player 2's. The pairs are memory writes made in the same
    // read: 0xE009 is an offset in ram_a, and 0x503002 lands at 0x3002 in ram_b.
    test_script.push_back({0x0110, 0x02, {{0xE009, 0x5A}}, {{0x503002, 3}, {0x540010, 7}}});
    test_script.push_back({0x2000, 0x00, {}, {}});
    read();
    EXPECT_EQ(system(), 0x10);
    EXPECT_EQ(player(0), 0x01);
    EXPECT_EQ(player(1), 0x02);
    EXPECT_EQ(board->ram_a[0xE009], 0x5A);
    EXPECT_EQ(board->ram_b[0x3002], 3);
    EXPECT_EQ(board->ram_b[0x10], 7);  // past the RAM's end: wraps
    read();
    EXPECT_EQ(player(0), 0x20);
    // The script has run out after two reads, and its last buttons must not stay pressed.
    read();
    EXPECT_EQ(player(0), 0);
}

TEST_F(ControlsTest, TestLogNamesPlayerOnesButtonsWhenTheyChange) {
    control_mem.test_log = 1;
    virtual_pad vp;
    pads[0] = vp.pad();
    ::testing::internal::CaptureStderr();
    vp.button(SDL_GAMEPAD_BUTTON_NORTH, true);
    vp.button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, true);
    read();
    // Nothing has changed since the read before, so this one must add no line to the log.
    read();
    vp.button(SDL_GAMEPAD_BUTTON_START, true);
    read();
    vp.button(SDL_GAMEPAD_BUTTON_NORTH, false);
    vp.button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, false);
    vp.button(SDL_GAMEPAD_BUTTON_START, false);
    // START's pulse began three lines up and has five reads left. They log "start" once, and the
    // sixth read finds everything clear and logs the dash.
    for (int i = 0; i < 6; ++i) read();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "test: player 1: right guard punch\n"
              "test: player 1: right guard punch start\n"
              "test: player 1: start\n"
              "test: player 1: -\n");
}

// Each slot is filled with a value too low or too high for its table, as a damaged settings file
// could hold. The read must take them as not pressed and not use them as an index; the held
// buttons and key would act under the default bindings.
TEST_F(ControlsTest, BindingsOutsideTheirRangesAreNeverDown) {
    virtual_pad vp;
    pads[0] = vp.pad();
    for (player_bindings& b : bindings) {
        b.key.fill(-5);
        b.key2.fill(100000);
        b.pad.fill(9999);
        b.pad2.fill(-77);
    }
    vp.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    vp.button(SDL_GAMEPAD_BUTTON_START, true);
    key(SDL_SCANCODE_X, true);
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(player(0), 0);
    EXPECT_EQ(system(), 0);
}

TEST_F(ControlsTest, RearmedStateTakesHeldButtonsAsAlreadyHeld) {
    virtual_pad vp;
    pads[0] = vp.pad();
    vp.button(SDL_GAMEPAD_BUTTON_START, true);
    vp.button(SDL_GAMEPAD_BUTTON_TOUCHPAD, true);
    // No read has seen these presses yet. Rearming marks them as already held, so the first read
    // finds no edge for either the start or the touchpad's menu.
    states[0].rearm();
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(system() & 0x10, 0);
    // A BACK held through the menu's close does not reopen it on release.
    vp.button(SDL_GAMEPAD_BUTTON_BACK, true);
    states[0].rearm();
    read();
    vp.button(SDL_GAMEPAD_BUTTON_BACK, false);
    EXPECT_EQ(read(), 0);
}

TEST_F(ControlsTest, KeysHeldThroughTheMenusCloseActOnlyWhenPressedAgain) {
    pc_play_style = false;
    bindings[0].key[a_coin] = SDL_SCANCODE_Q;
    bindings[1].key[a_menu] = SDL_SCANCODE_W;
    // Held while the menu was open: the reads then were the menu's, not the game's.
    key(SDL_SCANCODE_1, true);
    key(SDL_SCANCODE_Q, true);
    key(SDL_SCANCODE_W, true);
    // The pads' held state and the keys' are rearmed separately, and both are needed before the
    // game's first read.
    for (player_input_state& s : states) s.rearm();
    rearm_keys(bindings[0], bindings[1]);
    EXPECT_EQ(read(), 0) << "no menu again";
    EXPECT_EQ(pulses(8, 0x11), "........") << "no start, no coin";
    key(SDL_SCANCODE_1, false);
    key(SDL_SCANCODE_Q, false);
    key(SDL_SCANCODE_W, false);
    // A read with the keys up ends their muting; from here on a press is an edge again.
    EXPECT_EQ(read(), 0);
    key(SDL_SCANCODE_W, true);
    EXPECT_EQ(read(), 1) << "pressed again";
    key(SDL_SCANCODE_1, true);
    key(SDL_SCANCODE_Q, true);
    EXPECT_EQ(pulses(7, 0x11), "######.");

    // A key that was up at the close counts at the very first read after it.
    key(SDL_SCANCODE_1, false);
    key(SDL_SCANCODE_Q, false);
    key(SDL_SCANCODE_W, false);
    read();
    // No key is down at this call, so nothing is marked as held and the press of 2 right after it
    // must count.
    rearm_keys(bindings[0], bindings[1]);
    key(SDL_SCANCODE_2, true);
    EXPECT_EQ(pulses(1, 0x20), "#");
}

} // namespace
} // namespace controls_test
