// Which pad each player gets, on a live SDL with virtual gamepads: the three
// passes of the assignment, pads of one kind and Swap pads, the Pad row's
// choice wrapping both ways, stick layouts after real gamepads, the Pad row's
// texts and Reset to defaults.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "host/controls/pad_mappings.h"
#include "pads_rig.h"

namespace controls_test {
namespace {

/// A virtual gamepad SDL maps by itself; the product id makes its kind.
stick_shape pad_kind(const std::string& name, u16 product) {
    stick_shape s;
    s.name = name;
    s.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    s.buttons = SDL_GAMEPAD_BUTTON_COUNT;
    s.axes = SDL_GAMEPAD_AXIS_COUNT;
    s.hats = 0;
    s.product = product;
    return s;
}

std::vector<SDL_JoystickID> listed() {
    int n = 0;
    SDL_JoystickID* ids = SDL_GetGamepads(&n);
    std::vector<SDL_JoystickID> out(ids, ids + n);
    SDL_free(ids);
    return out;
}

SDL_JoystickID id_of(SDL_Gamepad* pad) { return pad ? SDL_GetGamepadID(pad) : 0; }

TEST_F(PadsTest, TwoPadsOfOneKindSwapForTheRunWithoutTheSettings) {
    virtual_stick first(pad_kind("twin pad", 1));
    virtual_stick second(pad_kind("twin pad", 1));
    ASSERT_EQ(first.guid(), second.guid());
    const std::vector<SDL_JoystickID> ids = listed();
    ASSERT_EQ(ids.size(), 2u);

    EXPECT_EQ(log_of([&] { assign_pads(view()); }), "player 1: twin pad\nplayer 2: twin pad\n");
    EXPECT_EQ(id_of(pads[0]), ids[0]);
    EXPECT_EQ(id_of(pads[1]), ids[1]);

    swap_pads(view());
    EXPECT_EQ(id_of(pads[0]), ids[1]);
    EXPECT_EQ(id_of(pads[1]), ids[0]);
    EXPECT_TRUE(state.pads_swapped);
    EXPECT_FALSE(changed);
    EXPECT_EQ(bindings[0].pad_id, "auto");
    EXPECT_EQ(bindings[1].pad_id, "auto");

    // A later assignment (a pad added, a choice made) keeps the exchange.
    log_of([&] { assign_pads(view()); });
    EXPECT_EQ(id_of(pads[0]), ids[1]);
    EXPECT_EQ(id_of(pads[1]), ids[0]);
    swap_pads(view());
    EXPECT_EQ(id_of(pads[0]), ids[0]);
    EXPECT_FALSE(state.pads_swapped);
}

TEST_F(PadsTest, SwappingPadsOfDifferentKindsSwapsTheChoices) {
    virtual_stick a(pad_kind("pad A", 1));
    virtual_stick b(pad_kind("pad B", 2));
    log_of([&] { assign_pads(view()); });
    ASSERT_EQ(id_of(pads[0]), a.id());

    log_of([&] { swap_pads(view()); });
    EXPECT_EQ(bindings[0].pad_id, b.guid());
    EXPECT_EQ(bindings[1].pad_id, a.guid());
    EXPECT_TRUE(changed);
    EXPECT_FALSE(state.pads_swapped);
    EXPECT_EQ(id_of(pads[0]), b.id());
    EXPECT_EQ(id_of(pads[1]), a.id());

    // With one pad, the other side's choice becomes "none".
    bindings = {default_bindings(0), default_bindings(1)};
    bindings[1].pad_id = "none";
    b.unplug();
    log_of([&] { assign_pads(view()); });
    log_of([&] { swap_pads(view()); });
    EXPECT_EQ(bindings[0].pad_id, "none");
    EXPECT_EQ(bindings[1].pad_id, a.guid());
    EXPECT_EQ(pads[0], nullptr);
    EXPECT_EQ(id_of(pads[1]), a.id());
}

TEST_F(PadsTest, ChoosingTheOtherPlayersKindSetsThemBackToAuto) {
    virtual_stick a(pad_kind("pad A", 1));
    virtual_stick b(pad_kind("pad B", 2));
    bindings[1].pad_id = b.guid();
    log_of([&] {
        choose_pad(view(), 0, +1);  // auto -> A
        choose_pad(view(), 0, +1);  // A -> B
    });
    EXPECT_EQ(bindings[0].pad_id, b.guid());
    EXPECT_EQ(bindings[1].pad_id, "auto");
    EXPECT_TRUE(changed);
    EXPECT_EQ(id_of(pads[0]), b.id());
    EXPECT_EQ(id_of(pads[1]), a.id());
}

TEST_F(PadsTest, ThePadChoiceWrapsBothWays) {
    struct row {
        const char* from;
        int step;
        const char* to;
    };
    // Without pads the list is "auto", "none".
    for (const row& r : {row{"auto", -1, "none"}, row{"none", +1, "auto"}, row{"auto", +1, "none"},
                         row{"none", -1, "auto"}, row{"gone", +1, "none"}, row{"gone", -1, "none"}}) {
        SCOPED_TRACE(std::string(r.from) + " " + std::to_string(r.step));
        bindings[0].pad_id = r.from;
        changed = false;
        log_of([&] { choose_pad(view(), 0, r.step); });
        EXPECT_EQ(bindings[0].pad_id, r.to);
        EXPECT_TRUE(changed);
    }
    // With two pads: "auto", A, B, "none"; a choice no longer listed counts as "auto".
    virtual_stick a(pad_kind("pad A", 1));
    virtual_stick b(pad_kind("pad B", 2));
    const std::string ga = a.guid(), gb = b.guid();
    for (const auto& [from, step, to] : std::vector<std::tuple<std::string, int, std::string>>{
             {"auto", -1, "none"}, {"auto", +1, ga}, {ga, +1, gb}, {gb, +1, "none"}, {"none", +1, "auto"},
             {"none", -1, gb}, {"gone", +1, ga}, {"gone", -1, "none"}, {"auto", -5, "none"}, {"auto", +6, gb}}) {
        SCOPED_TRACE(from + " " + std::to_string(step));
        bindings[0].pad_id = from;
        log_of([&] { choose_pad(view(), 0, step); });
        EXPECT_EQ(bindings[0].pad_id, to);
    }
}

TEST_F(PadsTest, AChosenKindThatIsNotHereTakesAFreePadLast) {
    virtual_stick a(pad_kind("pad A", 1));
    bindings[0].pad_id = "0300000034120000ffff000000000000";
    log_of([&] { assign_pads(view()); });
    // Player 2 ("auto") took the only pad in the second pass.
    EXPECT_EQ(pads[0], nullptr);
    EXPECT_EQ(id_of(pads[1]), a.id());
    EXPECT_EQ(pad_choice_text(view(), 0), "Chosen pad (not connected)");

    virtual_stick b(pad_kind("pad B", 2));
    log_of([&] { assign_pads(view()); });
    EXPECT_EQ(id_of(pads[0]), b.id());
    EXPECT_EQ(pad_choice_text(view(), 0), "pad B");
    EXPECT_EQ(pad_choice_text(view(), 1), "Any pad: pad A");
}

TEST_F(PadsTest, AutoTakesRealGamepadsBeforeStickLayouts) {
    virtual_stick stick;  // listed first: SDL knows it as a gamepad only through its layout
    virtual_stick real(pad_kind("real pad", 1));
    const std::string log = log_of([&] { assign_pads(view()); });
    EXPECT_NE(log.find("given a stick's layout"), std::string::npos) << log;
    EXPECT_EQ(listed().front(), stick.id());
    EXPECT_EQ(id_of(pads[0]), real.id());
    EXPECT_EQ(id_of(pads[1]), stick.id());
    EXPECT_NE(log.find("player 1: real pad\nplayer 2: test stick\n"), std::string::npos) << log;

    // Named kinds come first, whatever they are.
    bindings[0].pad_id = stick.guid();
    log_of([&] { assign_pads(view()); });
    EXPECT_EQ(id_of(pads[0]), stick.id());
    EXPECT_EQ(id_of(pads[1]), real.id());
}

TEST_F(PadsTest, NoneGetsNoPadAndNoPadsIsLogged) {
    stick_shape remote;
    remote.buttons = 5;
    remote.hats = 0;
    remote.axes = 0;
    virtual_stick left_alone(remote);
    EXPECT_EQ(log_of([&] { assign_pads(view()); }),
              "a joystick SDL doesn't know: test stick (" + left_alone.guid() +
                  "): 5 buttons, 0 hats, 0 axes: not a stick, left alone\npads: none (0 gamepads, 1 joysticks seen)\n");
    EXPECT_EQ(log_of([&] { assign_pads(view()); }), "pads: none (0 gamepads, 1 joysticks seen)\n");

    virtual_stick a(pad_kind("pad A", 1));
    bindings[0].pad_id = "none";
    bindings[1].pad_id = "none";
    EXPECT_EQ(log_of([&] { assign_pads(view()); }), "pads: none (1 gamepads, 2 joysticks seen)\n");
    EXPECT_EQ(pads[0], nullptr);
    EXPECT_EQ(pads[1], nullptr);
    EXPECT_EQ(pad_choice_text(view(), 0), "None");
}

TEST_F(PadsTest, PadChoiceTexts) {
    virtual_stick named(pad_kind("named pad", 1));
    virtual_stick unnamed(pad_kind("", 2));
    bindings[1].pad_id = unnamed.guid();
    log_of([&] { assign_pads(view()); });
    EXPECT_EQ(pad_choice_text(view(), 0), "Any pad: named pad");
    EXPECT_EQ(pad_choice_text(view(), 1), "Gamepad");
    bindings[0].pad_id = "none";
    EXPECT_EQ(pad_choice_text(view(), 0), "None");
    bindings[0].pad_id = "auto";
    close_pads(pads);
    EXPECT_EQ(pad_choice_text(view(), 0), "Any pad (none connected)");
    EXPECT_EQ(pad_choice_text(view(), 1), "Chosen pad (not connected)");
    pads[0] = SDL_OpenGamepad(unnamed.id());
    EXPECT_EQ(pad_choice_text(view(), 0), "Any pad: Gamepad");
}

TEST_F(PadsTest, ResetGivesTheDefaultsAndTakesItsKeysFromTheOtherPlayer) {
    player_bindings& p1 = bindings[0];
    player_bindings& p2 = bindings[1];
    p1.key[action_index(control_action::guard)] = SDL_SCANCODE_Q;
    p1.pad[action_index(control_action::punch)] = SDL_GAMEPAD_BUTTON_NORTH;
    p1.key2[action_index(control_action::kick)] = SDL_SCANCODE_E;
    p1.pad2[action_index(control_action::start)] = pad_left_trigger;
    p1.pad_id = "none";
    p2.key[action_index(control_action::punch)] = SDL_SCANCODE_Z;    // player 1's default Guard
    p2.key2[action_index(control_action::coin)] = SDL_SCANCODE_UP;   // player 1's default Up
    p2.key2[action_index(control_action::menu)] = SDL_SCANCODE_E;    // not a default of player 1
    const player_bindings p2_before = p2;

    log_of([&] { reset_player_controls(view(), 0); });
    EXPECT_EQ(p1, default_bindings(0));
    EXPECT_EQ(p1.pad_id, "auto");
    EXPECT_EQ(p2.key[action_index(control_action::punch)], key_none);
    EXPECT_EQ(p2.key2[action_index(control_action::coin)], key_none);
    EXPECT_EQ(p2.key2[action_index(control_action::menu)], SDL_SCANCODE_E);
    player_bindings expected = p2_before;
    expected.key[action_index(control_action::punch)] = key_none;
    expected.key2[action_index(control_action::coin)] = key_none;
    EXPECT_EQ(p2, expected);
    EXPECT_TRUE(changed);
}

TEST_F(PadsTest, ResetForgetsThePadsSetUpUnlessTheOtherPlayerHasOneOfItsKind) {
    virtual_stick a(pad_kind("pad A", 1));
    virtual_stick twin(pad_kind("pad A", 1));
    const std::string g = a.guid();
    const std::string other = "0300000034120000ffff000000000000,other,a:b0,";
    mappings = {g + ",pad A,a:b1,", other};
    log_of([&] { assign_pads(view()); });
    ASSERT_TRUE(pads[0] && pads[1]);

    log_of([&] { reset_player_controls(view(), 0); });
    EXPECT_EQ(mappings.size(), 2u);  // the other player's pad of the kind keeps it
    EXPECT_EQ(menu.toasts, std::vector<std::string>{"The other player's pad is the same kind, so its set-up buttons stay."});
    EXPECT_EQ(menu.toast_seconds, 4.0);

    bindings[1].pad_id = "none";
    log_of([&] { assign_pads(view()); });
    menu.toasts.clear();
    log_of([&] { reset_player_controls(view(), 0); });
    EXPECT_EQ(mappings, std::vector<std::string>{other});
    EXPECT_EQ(menu.toasts, std::vector<std::string>{
                               "The pad's set-up buttons are forgotten: its own come back when the game starts again."});

    // Nothing left to forget: no toast.
    menu.toasts.clear();
    log_of([&] { reset_player_controls(view(), 0); });
    EXPECT_TRUE(menu.toasts.empty());

    // A player without a pad forgets nothing and is told nothing.
    mappings = {g + ",pad A,a:b1,"};
    log_of([&] { reset_player_controls(view(), 1); });
    EXPECT_EQ(mappings.size(), 1u);
    EXPECT_TRUE(menu.toasts.empty());
}

} // namespace
} // namespace controls_test
