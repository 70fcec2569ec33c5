// Which pad each player gets, on a live SDL with virtual gamepads: the three
// passes of the assignment, pads of one kind and Swap pads, the Pad row's
// choice wrapping both ways, stick layouts after real gamepads, the Pad row's
// texts and Reset to defaults.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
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

/// Pads plugged in and out by letter ("+A", "-A"), each letter a kind of its
/// own unless the rig says otherwise, and SDL's connection events handed on as
/// the frame loop hands them.
class plugged_pads {
public:
    explicit plugged_pads(const std::function<controls_host()>& view) : m_view(view) {}
    /// The letter's kind: its product id (twins share one, and a name).
    void kind(char letter, u16 product) { m_product[letter] = product; }
    void plug(char letter) {
        // SDL's GUID holds the name's checksum: pads of one kind share a name.
        const bool twin = m_product.count(letter) != 0;
        const u16 product = twin ? m_product[letter] : static_cast<u16>(letter);
        const std::string name = twin ? "twin pad " + std::to_string(product) : std::string("pad ") + letter;
        m_sticks[letter] = std::make_unique<virtual_stick>(pad_kind(name, product));
        deliver();
    }
    void unplug(char letter) {
        m_sticks[letter]->unplug();
        deliver();
        m_sticks.erase(letter);
    }
    /// A script of steps separated by spaces: "+A -B".
    void run(const std::string& script) {
        for (std::size_t i = 0; i + 1 < script.size(); i += 3) script[i] == '+' ? plug(script[i + 1]) : unplug(script[i + 1]);
    }
    /// The letter of the pad a player holds, '-' for none, '?' for one not plugged here.
    char holder(SDL_Gamepad* pad) const {
        if (!pad) return '-';
        for (const auto& [letter, stick] : m_sticks)
            if (SDL_GetGamepadID(pad) == stick->id()) return letter;
        return '?';
    }
    /// SDL's added and removed events so far, to the controls.
    void deliver() {
        SDL_PumpEvents();
        SDL_Event e;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_EVENT_GAMEPAD_ADDED, SDL_EVENT_GAMEPAD_REMOVED) > 0) {
            if (e.type == SDL_EVENT_GAMEPAD_ADDED) pad_connected(m_view(), e.gdevice.which);
            else if (e.type == SDL_EVENT_GAMEPAD_REMOVED) pad_disconnected(m_view(), e.gdevice.which);
        }
    }

private:
    std::function<controls_host()> m_view;
    std::map<char, std::unique_ptr<virtual_stick>> m_sticks;
    std::map<char, u16> m_product;
};

TEST_F(PadsTest, APadStaysWithItsPlayerAndComesBackToThem) {
    // Two pads, A with player 1 and B with player 2: unplugged and plugged back in every order.
    const char* scripts[] = {"-A +A", "-B +B", "-A -B +A +B", "-A -B +B +A", "-B -A +A +B", "-B -A +B +A"};
    for (const std::string script : scripts) {
        SCOPED_TRACE(script);
        plugged_pads p([this] { return view(); });
        log_of([&] {
            p.plug('A');
            p.plug('B');
        });
        ASSERT_EQ(std::string() + p.holder(pads[0]) + p.holder(pads[1]), "AB");
        std::string want = "AB";  // each player's pad, while it is plugged in
        for (std::size_t i = 0; i < script.size(); i += 3) {
            const SDL_Gamepad* other = pads[script[i + 1] == 'A' ? 1 : 0];
            log_of([&] { p.run(script.substr(i, 2)); });
            want[script[i + 1] == 'A' ? 0 : 1] = script[i] == '+' ? script[i + 1] : '-';
            EXPECT_EQ(std::string() + p.holder(pads[0]) + p.holder(pads[1]), want)
                << "after " << script.substr(0, i + 2);
            if (script[i] == '-') {
                EXPECT_EQ(pads[script[i + 1] == 'A' ? 1 : 0], other) << "the other pad stays open";
            }
        }
        close_pads(pads);
        state = {};
    }
}

TEST_F(PadsTest, WithThreePadsAWaitingPlayerTakesOnlyItsOwnBackOrANewOne) {
    plugged_pads p([this] { return view(); });
    const auto held = [&] { return std::string() + p.holder(pads[0]) + p.holder(pads[1]); };
    std::string log = log_of([&] { p.run("+A +B +C"); });
    EXPECT_EQ(held(), "AB") << "C is nobody's";
    EXPECT_EQ(log, "player 1: pad A\nplayer 2: pad B\n");
    log = log_of([&] { p.run("-A"); });
    EXPECT_EQ(held(), "-B") << "player 1 waits for A, C stays free";
    EXPECT_EQ(log, "player 1: pad A unplugged: waiting for it\n");
    log_of([&] { p.run("+A"); });
    EXPECT_EQ(held(), "AB");
    log_of([&] { p.run("-B -A +D"); });
    EXPECT_EQ(held(), "D-") << "a new pad goes to the first player without one";
    log_of([&] { p.run("+A +B"); });
    EXPECT_EQ(held(), "DB") << "B comes back to player 2; A finds player 1 with another pad";
    EXPECT_TRUE(changed == false) << "nothing of it is a setting";
}

TEST_F(PadsTest, TwinPadsComeBackInTurnAndAChosenKindGoesToItsPlayer) {
    plugged_pads p([this] { return view(); });
    const auto held = [&] { return std::string() + p.holder(pads[0]) + p.holder(pads[1]); };
    p.kind('A', 7);
    p.kind('T', 7);  // A's twin: no serial, no path, one kind
    p.kind('U', 7);
    log_of([&] { p.run("+A +T"); });
    EXPECT_EQ(held(), "AT");
    log_of([&] { p.run("-T +U"); });
    EXPECT_EQ(held(), "AU") << "one of the kind came back to player 2";
    log_of([&] { p.run("-A -U +T"); });
    EXPECT_EQ(held(), "T-") << "both wait for the kind: the first takes it";
    log_of([&] { p.run("+A"); });
    EXPECT_EQ(held(), "TA");

    // Swap pads on twins keeps its exchange through an unplug.
    swap_pads(view());
    EXPECT_EQ(held(), "AT");
    log_of([&] { p.run("-A +U"); });
    EXPECT_EQ(held(), "UT");

    // A player who chose a kind gets it before the first player without a pad.
    close_pads(pads);
    state = {};
    p.kind('X', 9);
    bindings[1].pad_id = virtual_stick(pad_kind("twin pad 9", 9)).guid();
    log_of([&] { p.run("+X"); });
    EXPECT_EQ(p.holder(pads[1]), 'X') << bindings[1].pad_id;
}

TEST_F(PadsTest, DuringTheMenuThePadsMoveAndThePageIsRedrawn) {
    plugged_pads p([this] { return view(); });
    log_of([&] { p.run("+A +B"); });
    menu.ops.capture("Press a button", [](const SDL_Event&) { return false; }, nullptr);
    const int before = menu.refreshes;
    log_of([&] { p.run("-A"); });
    EXPECT_EQ(pads[0], nullptr);
    EXPECT_EQ(pad_choice_text(view(), 0), "Any pad (none connected)");
    log_of([&] { p.run("+A"); });
    EXPECT_EQ(p.holder(pads[0]), 'A');
    EXPECT_EQ(menu.refreshes, before + 2) << "the Controls page shows each change";
    EXPECT_TRUE(menu.hook) << "the capture goes on";
}

} // namespace
} // namespace controls_test
