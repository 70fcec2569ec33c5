// The button set-up wizard on a live SDL: a virtual arcade stick given a
// stick's layout, answered through its buttons, hat and axes, with the
// wizard's clock in the test's hand and the menu's capture kept by the rig.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/controls/button_setup.h"
#include "host/controls/pad_mappings.h"
#include "pads_rig.h"

namespace controls_test {
namespace {

using namespace act;

// The product number decides the GUID here: equal numbers make pads of one kind, different numbers
// make different kinds. Tests that need a kind of their own pass another number.
stick_shape arcade_stick(u16 product = 0x0a01, int buttons = 10) {
    stick_shape s;
    s.name = "arcade stick";
    s.buttons = buttons;
    s.product = product;
    return s;
}

class SetupTest : public PadsTest {
protected:
    void SetUp() override {
        PadsTest::SetUp();
        // The wizard reads the time through this function, so adding to now passes ten seconds
        // without waiting. The lambda captures this, so it sees the current value at each call.
        state.setup.clock = [this] { return now; };
    }
    void TearDown() override {
        // A test may end in the middle of the wizard, as the one with diagonals does after four
        // answers. The joystick is then still open and is closed before the base fixture tears
        // down.
        if (state.setup.joystick) SDL_CloseJoystick(state.setup.joystick);
        PadsTest::TearDown();
    }
    /// The sticks given their layouts and the players their pads.
    void give_pads() {
        // The pads are assigned inside log_of, which collects the log text that goes with it.
        log_of([&] { assign_pads(view()); });
        ASSERT_NE(pads[0], nullptr);
    }
    /// One pass of the frame loop: the pad's new state, then the wizard's step.
    void step() {
        // A virtual stick's new state takes effect when SDL updates its joysticks. With the two
        // calls swapped, the wizard would see the state of the pass before.
        SDL_UpdateJoysticks();
        button_setup_step(view());
    }
    /// Starts the wizard for the player and lets its first wait for a release end.
    void start_wizard(int player = 0) {
        button_setup_start(view(), player);
        ASSERT_EQ(state.setup.player, player);
        // The wizard begins by waiting until nothing on the pad is held. This pass, with the stick
        // at rest, ends that wait; otherwise the first press would not count as an answer.
        step();
        ASSERT_FALSE(state.setup.waiting_release);
    }
    /// Presses a control (one pass), lets it go (the next pass).
    template <class Press, class Release>
    void answer(Press press, Release release) {
        // Two passes are needed: the first takes the press as the answer, the second sees the
        // release. Without the second, the wizard would still be waiting when the next control is
        // pressed.
        press();
        step();
        release();
        step();
    }
    void button(virtual_stick& s, int b) {
        answer([&] { s.button(b, true); }, [&] { s.button(b, false); });
    }
    void hat(virtual_stick& s, u8 v) {
        answer([&] { s.hat(0, v); }, [&] { s.hat(0, SDL_HAT_CENTERED); });
    }
    /// The four directions on the hat, then these buttons.
    void answers(virtual_stick& s, std::initializer_list<int> buttons) {
        // The hat answers steps 1 to 4; the buttons then answer Guard, Punch, Kick, Start and
        // Menu. {3, 0, 1, 9} therefore stops with Menu still open, and a fifth button finishes the
        // wizard.
        for (u8 v : {SDL_HAT_UP, SDL_HAT_DOWN, SDL_HAT_LEFT, SDL_HAT_RIGHT}) hat(s, v);
        for (int b : buttons) button(s, b);
    }
    // Both signs are needed: the player is negative again and the joystick handle has been given
    // up.
    bool idle() const { return state.setup.player < 0 && !state.setup.joystick; }

    // Milliseconds, as the wizard's limit of ten seconds is 10000 of these.
    u64 now = 5000;
};

TEST_F(SetupTest, NineAnswersMakeTheMappingLineAndTheBindings) {
    virtual_stick stick(arcade_stick());
    give_pads();
    const std::string g = stick.guid();
    // The pad is running on the built-in stick layout, which serves as the old mapping here. Its
    // GUID must leave this set once the pad has a mapping of its own.
    ASSERT_TRUE(state.stick_layout_guids.count(g));
    // One line for this pad's GUID and one for another. The first must be replaced and the second
    // kept, with the new line at the end.
    mappings = {g + ",arcade stick,a:b5,", "0300000034120000ffff000000000000,other,a:b0,"};
    player_bindings& p1 = bindings[0];
    // The bindings are crossed on purpose, so that each one the wizard sets is a visible change,
    // and START and SOUTH sit in slots they must be taken from.
    p1.pad[guard] = SDL_GAMEPAD_BUTTON_NORTH;
    p1.pad[punch] = SDL_GAMEPAD_BUTTON_WEST;
    p1.pad2[kick] = SDL_GAMEPAD_BUTTON_START;
    p1.pad[act::menu] = SDL_GAMEPAD_BUTTON_SOUTH;
    const player_bindings p2_before = bindings[1];

    const std::string log = log_of([&] {
        start_wizard();
        EXPECT_EQ(menu.prompt,
                  "Press Up on the pad (player 1, 1 of 9). Delete skips it, Esc stops.");
        hat(stick, SDL_HAT_UP);
        EXPECT_EQ(menu.prompt, "Press Down on the pad (player 1, 2 of 9). Delete skips it, Esc stops.");
        hat(stick, SDL_HAT_DOWN);
        hat(stick, SDL_HAT_LEFT);
        hat(stick, SDL_HAT_RIGHT);
        // Buttons 3, 0, 1 and 9 answer Guard, Punch, Kick and Start, which become the targets x,
        // a, b and start in the line.
        button(stick, 3);
        button(stick, 0);
        button(stick, 1);
        button(stick, 9);
        EXPECT_EQ(menu.prompt, "Press Menu (View or Select; Start again if it has none) on the pad (player 1, 9 of 9). "
                               "Delete skips it, Esc stops.");
        button(stick, 8);
    });
    // The answers come first, in step order. The shoulders, triggers and left stick follow from
    // the old layout, whose sources b4 to b7, a0 and a1 were not answered. Button 2 is then the
    // one left over and goes to y, the first spare target.
    const std::string line = g +
                             ",arcade stick,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,x:b3,a:b0,b:b1,start:b9,"
                             "back:b8,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftx:a0,"
                             "lefty:a1,y:b2,";
    EXPECT_NE(log.find("set up buttons: player 1, arcade stick (" + g + "): 10 buttons, 1 hats, 2 axes\n"),
              std::string::npos)
        << log;
    for (const char* answered : {"Up is h0.1", "Down is h0.4", "Left is h0.8", "Right is h0.2", "Guard is b3",
                                 "Punch is b0", "Kick is b1", "Start is b9",
                                 "Menu (View or Select; Start again if it has none) is b8"})
        EXPECT_NE(log.find(std::string("set up buttons: ") + answered + "\n"), std::string::npos) << answered;
    EXPECT_NE(log.find("set up buttons: " + line + "\n"), std::string::npos) << log;

    EXPECT_TRUE(idle());
    EXPECT_FALSE(menu.hook);
    EXPECT_EQ(mappings, (std::vector<std::string>{"0300000034120000ffff000000000000,other,a:b0,", line}));
    EXPECT_FALSE(state.stick_layout_guids.count(g));
    // Each action gets the target its step maps, not the raw button: Guard was answered with
    // button 3, which the line calls x, and x is WEST.
    EXPECT_EQ(p1.pad[guard], SDL_GAMEPAD_BUTTON_WEST);
    EXPECT_EQ(p1.pad[punch], SDL_GAMEPAD_BUTTON_SOUTH);
    EXPECT_EQ(p1.pad[kick], SDL_GAMEPAD_BUTTON_EAST);
    EXPECT_EQ(p1.pad[start], SDL_GAMEPAD_BUTTON_START);
    EXPECT_EQ(p1.pad2[kick], pad_none);           // START moved to Start
    EXPECT_EQ(p1.pad[act::menu], pad_none);     // SOUTH moved to Punch
    EXPECT_EQ(bindings[1], p2_before);            // a pad of another kind
    EXPECT_TRUE(changed);
    // The rows are redrawn once, at the end, and not after each answer.
    EXPECT_EQ(menu.refreshes, 1);
    EXPECT_EQ(menu.toasts, std::vector<std::string>{"Player 1's buttons are set up."});

    // SDL reads the pad through the new line at once.
    char* now_mapping = SDL_GetGamepadMapping(pads[0]);
    ASSERT_NE(now_mapping, nullptr);
    // The part compared is the name and the fields: it skips the GUID and its comma at the front
    // and leaves out the closing comma, hence the length less 2.
    EXPECT_NE(std::string(now_mapping).find(line.substr(g.size() + 1, line.size() - g.size() - 2)), std::string::npos);
    // SDL allocates the mapping text for the caller, who has to free it.
    SDL_free(now_mapping);
    stick.button(3, true);
    EXPECT_TRUE(SDL_GetGamepadButton(pads[0], SDL_GAMEPAD_BUTTON_WEST));
    stick.button(3, false);
}

TEST_F(SetupTest, SomethingHeldAtTheStartStopsItAfterTenSeconds) {
    virtual_stick stick(arcade_stick());
    give_pads();
    // Held before the wizard starts, so its first wait for a release cannot end.
    stick.button(5, true);
    const std::string log = log_of([&] {
        // Called directly, because start_wizard() expects that first wait to end after one pass.
        button_setup_start(view(), 0);
        now += 10000;
        step();
        EXPECT_FALSE(idle());  // exactly 10 s: still waiting
        EXPECT_TRUE(menu.toasts.empty());
        // The limit has to be passed, not just reached: at 10000 ms the wizard still waits, at
        // 10001 it stops.
        now += 1;
        step();
    });
    EXPECT_TRUE(idle());
    EXPECT_FALSE(menu.hook);
    EXPECT_EQ(menu.toasts, std::vector<std::string>{"Setting up the buttons stopped: something on the pad stays pressed "
                                                    "(a turbo or mode switch?)."});
    EXPECT_EQ(menu.toast_seconds, 4.0);
    EXPECT_NE(log.find("set up buttons: something held for 10 s\n"), std::string::npos);
    EXPECT_TRUE(mappings.empty());
    EXPECT_FALSE(changed);
}

TEST_F(SetupTest, AControlGivenTwiceAnswersNothingAndTheWaitRunsOut) {
    virtual_stick stick(arcade_stick());
    give_pads();
    const auto before = bindings;
    const std::string log = log_of([&] {
        start_wizard();
        button(stick, 2);          // Up
        EXPECT_EQ(state.setup.step, 1);
        // The clock stands still while buttons are pressed, so the wait for Down began at this
        // very time.
        const u64 wait_from = now;
        // Button 2 already answers Up. Taken again it would give two directions one source, so the
        // step stays at 1 and the wait goes on.
        button(stick, 2);          // Down: the same button
        EXPECT_EQ(state.setup.step, 1);
        now = wait_from + 10000;
        step();
        EXPECT_FALSE(idle());
        now += 1;
        step();
    });
    EXPECT_TRUE(idle());
    EXPECT_EQ(menu.toasts,
              std::vector<std::string>{"Setting up the buttons stopped: nothing was pressed for 10 seconds."});
    EXPECT_NE(log.find("set up buttons: nothing pressed for 10 s\n"), std::string::npos);
    EXPECT_TRUE(mappings.empty());
    // Up had been answered by then, but answers take effect together at the end, so a wizard that
    // stops early leaves nothing behind.
    EXPECT_EQ(bindings, before);
    EXPECT_FALSE(changed);
}

TEST_F(SetupTest, DiagonalsAndSmallMovesMustBeLetGoButAnswerNothing) {
    virtual_stick stick(arcade_stick());
    give_pads();
    log_of([&] {
        start_wizard();
        // A diagonal sets two directions at once, so it cannot say which one was meant.
        stick.hat(0, SDL_HAT_RIGHTUP);
        step();
        EXPECT_EQ(state.setup.step, 0);
        stick.hat(0, SDL_HAT_CENTERED);
        stick.axis(0, 12000);  // between 8000 and 16000 from rest
        step();
        EXPECT_EQ(state.setup.step, 0);
        stick.axis(0, 0);
        // Before an answer has been taken, small moves do not hold the wizard up: with the axis
        // back at 0, button 4 counts on the very next pass.
        button(stick, 4);      // Up
        EXPECT_EQ(state.setup.step, 1);
        EXPECT_FALSE(state.setup.waiting_release);
        // Now held a little: the next answer waits for it to go.
        stick.button(6, true);
        step();
        stick.button(6, false);
        // The axis goes to -9000 in the same pass that lets button 6 go. That is too little for an
        // answer but more than 8000 from rest, so the release is not complete.
        stick.axis(1, -9000);
        step();
        EXPECT_TRUE(state.setup.waiting_release);
        EXPECT_EQ(state.setup.step, 2);
        stick.button(7, true);  // not an answer while the axis is still off rest
        step();
        EXPECT_EQ(state.setup.step, 2);
        stick.button(7, false);
        stick.axis(1, 0);
        step();
        EXPECT_FALSE(state.setup.waiting_release);
        // An axis pushed past 16000 answers with its half.
        answer([&] { stick.axis(1, -20000); }, [&] { stick.axis(1, 0); });
        answer([&] { stick.axis(0, 20000); }, [&] { stick.axis(0, 0); });
    });
    // Button 7 is missing because it was pressed during the wait for a release. The axis answers
    // carry a sign for the half that was pushed: -20000 on axis 1 is -a1, 20000 on axis 0 is +a0.
    EXPECT_EQ(state.setup.fields, (std::vector<std::string>{"b4", "b6", "-a1", "+a0"}));
}

TEST_F(SetupTest, SkippedStepsKeepTheOldMappingsFieldsAndMenuCanBeLeftAsItWas) {
    virtual_stick stick(arcade_stick());
    give_pads();
    const std::string g = stick.guid();
    const std::string log = log_of([&] {
        start_wizard();
        hat(stick, SDL_HAT_UP);
        // The key goes to the capture's hook, and the step has moved on after the next pass.
        menu.offer(key_down(SDL_SCANCODE_DELETE));  // Down
        step();
        EXPECT_EQ(state.setup.step, 2);
        step();
        hat(stick, SDL_HAT_LEFT);
        // Backspace skips a step just as Delete does, though the prompt names only Delete.
        menu.offer(key_down(SDL_SCANCODE_BACKSPACE));  // Right
        step();
        step();
        button(stick, 3);
        button(stick, 0);
        button(stick, 1);
        button(stick, 9);
        // Button 9 already answers Start. At the steps before Menu a used control is ignored, but
        // here it means that the pad has no such button, so the step is skipped and the wizard
        // finishes.
        button(stick, 9);  // Start again at Menu: skipped
        EXPECT_TRUE(idle());
    });
    EXPECT_NE(log.find("set up buttons: Down is skipped\n"), std::string::npos);
    EXPECT_NE(log.find("set up buttons: Right is skipped\n"), std::string::npos);
    EXPECT_NE(log.find("set up buttons: Menu (View or Select; Start again if it has none) is skipped\n"),
              std::string::npos);
    // One line is stored even though steps were skipped: skipping is a way to finish, not a stop.
    ASSERT_EQ(mappings.size(), 1u);
    // The old layout's dpdown, dpright and back survive; its a:b0 and y:b3 go, their sources taken.
    EXPECT_EQ(mappings[0], g +
                               ",arcade stick,dpup:h0.1,dpleft:h0.8,x:b3,a:b0,b:b1,start:b9,leftshoulder:b4,"
                               "rightshoulder:b5,lefttrigger:b6,righttrigger:b7,back:b8,dpright:h0.2,dpdown:h0.4,"
                               "leftx:a0,lefty:a1,y:b2,");
}

TEST_F(SetupTest, MenuNotPressedForTenSecondsFinishesWithTheOldOne) {
    virtual_stick stick(arcade_stick());
    give_pads();
    const std::string log = log_of([&] {
        start_wizard();
        answers(stick, {3, 0, 1, 9});
        // Exactly ten seconds at Menu is still within the limit, so the press that follows is
        // taken.
        now += 10000;
        step();
        EXPECT_FALSE(idle());
        button(stick, 9);  // Start again: a used control at Menu is the skip
        EXPECT_TRUE(idle());
    });
    EXPECT_NE(log.find("Menu (View or Select; Start again if it has none) is skipped"), std::string::npos);

    // Again, with nothing pressed at Menu.
    menu.toasts.clear();
    // The second run works on the mapping that the first one stored. The new line has the same
    // GUID and replaces it, so the list still holds one line at the end.
    const std::string again = log_of([&] {
        start_wizard();
        answers(stick, {3, 0, 1, 9});
        // Running out of time stops the wizard at the earlier steps, but at Menu it finishes: the
        // other eight answers are there, and Menu keeps its old source, b8.
        now += 10001;
        step();
    });
    EXPECT_TRUE(idle());
    EXPECT_NE(again.find("set up buttons: Menu not pressed for 10 s: kept as it was\n"), std::string::npos);
    EXPECT_EQ(menu.toasts, std::vector<std::string>{"Player 1's buttons are set up."});
    ASSERT_EQ(mappings.size(), 1u);
    EXPECT_NE(mappings[0].find("back:b8,"), std::string::npos);
}

TEST_F(SetupTest, OffCentreAxesGiveNoLeftStick) {
    stick_shape shape = arcade_stick(0x0a02);
    virtual_stick stick(shape);
    // Set before the pads are given out, so 20000 is where the axes rest when the wizard starts.
    // That is far beyond the 7999 allowed for a stick.
    stick.axis(0, 20000);
    stick.axis(1, 20000);
    give_pads();
    const std::string log = log_of([&] {
        start_wizard();
        answers(stick, {3, 0, 1, 9, 8});
    });
    ASSERT_EQ(mappings.size(), 1u) << log;
    EXPECT_EQ(mappings[0].find("leftx"), std::string::npos);
    EXPECT_EQ(mappings[0].find("lefty"), std::string::npos);
}

TEST_F(SetupTest, TwoPadsOfOneKindAreBothRebound) {
    // The same product number twice gives both pads one GUID, so the single stored line serves
    // both of them.
    virtual_stick first(arcade_stick(0x0a03));
    virtual_stick second(arcade_stick(0x0a03));
    give_pads();
    ASSERT_NE(pads[1], nullptr);
    // Player 2's Guard and Punch start out wrong, so the loop below shows that the answers given
    // on the first pad reached the second player too.
    bindings[1].pad[guard] = SDL_GAMEPAD_BUTTON_SOUTH;
    bindings[1].pad[punch] = SDL_GAMEPAD_BUTTON_NORTH;
    log_of([&] {
        start_wizard(0);
        answers(first, {3, 0, 1, 9, 8});
    });
    EXPECT_EQ(mappings.size(), 1u);
    for (const player_bindings& b : bindings) {
        EXPECT_EQ(b.pad[guard], SDL_GAMEPAD_BUTTON_WEST);
        EXPECT_EQ(b.pad[punch], SDL_GAMEPAD_BUTTON_SOUTH);
        EXPECT_EQ(b.pad[kick], SDL_GAMEPAD_BUTTON_EAST);
        EXPECT_EQ(b.pad[start], SDL_GAMEPAD_BUTTON_START);
    }
    EXPECT_EQ(menu.toasts, std::vector<std::string>{
                               "Player 1's buttons are set up (and player 2's, the same kind of pad)."});
}

TEST_F(SetupTest, StopsChangeNothing) {
    virtual_stick stick(arcade_stick(0x0a04));
    give_pads();
    // Taken once and compared after the last of the four cases, so a change made by any of them
    // would show.
    const auto before = bindings;

    // No pad for the player.
    button_setup_start(view(), 1);
    // One stick is plugged in and player 1 has it, so player index 1 has no pad and the wizard
    // does not begin.
    EXPECT_EQ(menu.toasts, std::vector<std::string>{"No pad for this player: connect one, or choose it in Pad, first."});
    EXPECT_TRUE(idle());

    // Esc.
    std::string log = log_of([&] {
        start_wizard();
        hat(stick, SDL_HAT_UP);
        // One direction has been answered by now; Esc drops it along with the rest.
        menu.offer(key_down(SDL_SCANCODE_ESCAPE));
    });
    EXPECT_TRUE(idle());
    EXPECT_NE(log.find("set up buttons: stopped\n"), std::string::npos);

    // The capture gone another way (the menu replaced it): silently.
    log = log_of([&] {
        start_wizard();
        // This removes the hook without Esc, so the wizard learns of it on its next pass and gives
        // up without a toast or a "stopped" line.
        menu.end();
        step();
    });
    EXPECT_TRUE(idle());
    EXPECT_EQ(log.find("stopped"), std::string::npos);

    // Unplugged mid-way: the raw handle is not read again.
    menu.toasts.clear();
    log_of([&] {
        start_wizard();
        hat(stick, SDL_HAT_UP);
        stick.unplug();
        step();
        // The first pass finds the pad gone and ends the wizard. This one must find nothing left
        // to do: a second toast would fail the comparison below.
        step();
    });
    EXPECT_TRUE(idle());
    EXPECT_FALSE(menu.hook);
    EXPECT_EQ(menu.toasts, std::vector<std::string>{"The pad was disconnected."});
    EXPECT_TRUE(mappings.empty());
    EXPECT_EQ(bindings, before);
    EXPECT_FALSE(changed);
}

TEST_F(SetupTest, AMappingAnotherSourceDecidesIsNotStored) {
    std::string g;
    {
        // Plugged in just to learn the GUID this product number gets. The block ends its life
        // before SDL's gamepads are restarted.
        const virtual_stick probe(arcade_stick(0x0a05));
        g = probe.guid();
    }
    // SDL ranks the hint's mappings, read as its gamepads start, above the ones given while it runs.
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
    const std::string theirs = g + ",arcade stick,a:b0,b:b1,x:b2,y:b3,back:b8,start:b9,dpup:h0.1,dpdown:h0.4,"
                                   "dpleft:h0.8,dpright:h0.2,";
    // Set while the gamepad subsystem is down, because the hint is read when it starts. Setting it
    // on a running one would come too late.
    SDL_SetHint(SDL_HINT_GAMECONTROLLERCONFIG, theirs.c_str());
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD));
    // The mappings have been read by now. Resetting the hint keeps a later start in another test
    // from reading them again.
    SDL_ResetHint(SDL_HINT_GAMECONTROLLERCONFIG);
    virtual_stick stick(arcade_stick(0x0a05));
    ASSERT_EQ(stick.guid(), g);
    give_pads();
    // SDL already had a mapping for this pad, so it was not given the stick layout.
    EXPECT_TRUE(state.stick_layout_guids.empty());
    const auto before = bindings;
    const std::string log = log_of([&] {
        start_wizard();
        // These answers differ from the hint's mapping: Guard would make x:b5 where the hint has
        // x:b2. The wizard can thus tell that SDL kept the other mapping.
        answers(stick, {5, 4, 7, 9, 8});
    });
    EXPECT_TRUE(idle());
    EXPECT_NE(log.find("set up buttons: the mapping wasn't taken (another, from Steam or SDL_GAMECONTROLLERCONFIG, "
                       "decides): " + g + ",arcade stick,"),
              std::string::npos)
        << log;
    EXPECT_EQ(menu.toasts, std::vector<std::string>{
                               "Steam's controller settings decide this pad's buttons: set them up in Steam instead."});
    // A line that SDL does not use is not stored either, and the bindings stay as they were, since
    // they would name targets the pad does not deliver from those buttons.
    EXPECT_TRUE(mappings.empty());
    EXPECT_EQ(bindings, before);
    EXPECT_FALSE(changed);
}

} // namespace
} // namespace controls_test
