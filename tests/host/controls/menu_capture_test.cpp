// The binding captures and the set-up wizard's toasts through a loaded menu:
// the menu hands the capture its events (Esc it keeps for the cancel), and
// the controls reach it through the operations the host gives them.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "host/controls/binding_capture.h"
#include "host/controls/button_setup.h"
#include "host/controls/controls_host.h"
#include "menu_rig.h"
#include "pads_rig.h"

namespace controls_test {
namespace {

// Joins the menu rig to a set of controls that the test owns, so that a capture started through
// view() installs its hook in the real menu and its result lands in these bindings.
class MenuCaptureTest : public menu_test::MenuTest {
protected:
    // The base makes the menu ready before a page is opened on it. That one page is what the stack
    // count at the end of the slot test refers to.
    void SetUp() override {
        MenuTest::SetUp();
        menu->open(menu_test::plain_page("Keys", 2));
    }
    // Built anew for each call, but it points at the fixture's own bindings, so a test may assign
    // fresh defaults to the array between captures.
    controls_host view() { return {state, pads, {&bindings[0], &bindings[1]}, mappings, changed, &ops}; }

    controls_state state;
    pad_pair pads{};
    std::array<player_bindings, 2> bindings{default_bindings(0), default_bindings(1)};
    std::vector<std::string> mappings;
    bool changed = false;
    controls_menu ops = menu_operations(menu);
};

/// One event through the menu against one slot's capture.
struct menu_case {
    const char* what;
    bool pad;  ///< a pad-button capture, else a key capture
    // Slot 0 is the first binding (key or pad), slot 1 the second (key2 or pad2); player counts
    // from 0.
    int player, slot, action;
    SDL_Event event;
    // Whether the event finishes the capture. If not, the menu still swallows it and keeps waiting
    // with the same prompt.
    bool ends;
    s32 slot_after;
};

TEST_F(MenuCaptureTest, EventsAgainstSlots) {
    // Each case starts from the defaults, so these are the values a cancelled or refused input
    // must leave behind.
    const s32 guard_key = default_bindings(0).key[act::guard];
    const s32 guard_pad = default_bindings(0).pad[act::guard];
    // The trigger pair fixes the threshold: 16000 is ignored and 16001 binds, so a pull must
    // exceed 16000. The View button ends a capture in each of its cases but is stored only for
    // Coin; Guard and Menu keep what they had.
    std::vector<menu_case> cases = {
        {"a key", false, 1, 0, act::punch, key_down(SDL_SCANCODE_Q), true, SDL_SCANCODE_Q},
        {"Backspace", false, 0, 0, act::guard, key_down(SDL_SCANCODE_BACKSPACE), true, key_none},
        {"Delete", false, 0, 1, act::guard, key_down(SDL_SCANCODE_DELETE), true, key_none},
        {"Esc keeps the key", false, 0, 0, act::guard, key_down(SDL_SCANCODE_ESCAPE), true, guard_key},
        {"a pad button during a key capture", false, 0, 0, act::guard, pad_button_down(SDL_GAMEPAD_BUTTON_NORTH),
         false, guard_key},
        {"a pad button", true, 0, 0, act::guard, pad_button_down(SDL_GAMEPAD_BUTTON_NORTH), true,
         SDL_GAMEPAD_BUTTON_NORTH},
        {"Delete clears the button", true, 0, 0, act::guard, key_down(SDL_SCANCODE_DELETE), true, pad_none},
        {"Backspace clears the button", true, 0, 0, act::guard, key_down(SDL_SCANCODE_BACKSPACE), true, pad_none},
        {"Esc keeps the button", true, 0, 0, act::guard, key_down(SDL_SCANCODE_ESCAPE), true, guard_pad},
        {"View keeps Guard", true, 0, 0, act::guard, pad_button_down(SDL_GAMEPAD_BUTTON_BACK), true, guard_pad},
        {"View binds Coin", true, 0, 0, act::coin, pad_button_down(SDL_GAMEPAD_BUTTON_BACK), true, pad_back},
        {"View keeps Menu's second", true, 1, 1, act::menu, pad_button_down(SDL_GAMEPAD_BUTTON_BACK), true,
         pad_none},
        {"a trigger at 16000", true, 0, 0, act::guard, pad_axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 16000), false,
         guard_pad},
        {"a trigger at 16001", true, 0, 0, act::guard, pad_axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 16001), true,
         pad_right_trigger},
    };
    // These keys can't be bound: the capture goes on and Guard keeps its key, unlike Esc, which
    // also keeps the key but ends the capture.
    for (SDL_Scancode k : {SDL_SCANCODE_F2, SDL_SCANCODE_5, SDL_SCANCODE_6, SDL_SCANCODE_9, SDL_SCANCODE_P,
                           SDL_SCANCODE_TAB, SDL_SCANCODE_F3, SDL_SCANCODE_F4, SDL_SCANCODE_F5, SDL_SCANCODE_F6,
                           SDL_SCANCODE_F9, SDL_SCANCODE_F11, SDL_SCANCODE_F12})
        cases.push_back({SDL_GetScancodeName(k), false, 0, 0, act::guard, key_down(k), false, guard_key});

    for (const menu_case& c : cases) {
        SCOPED_TRACE(c.what);
        bindings = {default_bindings(0), default_bindings(1)};
        if (c.pad) capture_pad_button(view(), c.player, c.slot, c.action);
        else capture_key(view(), c.player, c.slot, c.action);
        ASSERT_TRUE(menu->capture_hook);
        // Copied before the event is sent, to show that a refused input leaves the prompt as it
        // was.
        const std::string prompt = menu->capture_prompt;
        EXPECT_TRUE(send(c.event)) << "the menu takes every input during a capture";
        EXPECT_EQ(!menu->capture_hook, c.ends);
        if (!c.ends) {
            EXPECT_EQ(menu->capture_prompt, prompt);
        }
        player_bindings& b = bindings[static_cast<std::size_t>(c.player)];
        const s32 value = c.pad ? (c.slot == 0 ? b.pad : b.pad2)[static_cast<std::size_t>(c.action)]
                                : (c.slot == 0 ? b.key : b.key2)[static_cast<std::size_t>(c.action)];
        EXPECT_EQ(value, c.slot_after);
        // A refused input leaves its capture running, so it is ended here to keep it from taking
        // the next case's event.
        if (menu->capture_hook) menu->end_capture();
    }
    // Had Esc reached the page as well, it could have closed it and left the stack empty.
    EXPECT_EQ(menu->stack.size(), 1u) << "Esc ended the captures, not the page";
}

// Z is player 1's default Guard, so binding it to player 2's Punch must clear it there: a key
// serves one player at a time.
TEST_F(MenuCaptureTest, AKeyTakenFromTheOtherPlayerAndTheWizardsToastsShow) {
    capture_key(view(), 1, 0, act::punch);
    EXPECT_EQ(menu->capture_prompt,
              "Press a key for Punch (player 2). Backspace or Delete clears it, Esc keeps it.");
    EXPECT_TRUE(key(SDL_SCANCODE_Z));
    EXPECT_EQ(bindings[1].key[act::punch], SDL_SCANCODE_Z);
    EXPECT_EQ(bindings[0].key[act::guard], key_none);
    EXPECT_TRUE(changed);

    // No pad is assigned in this fixture, so the wizard only shows its toast. The hook check also
    // relies on the key above having ended its own capture.
    button_setup_start(view(), 0);
    EXPECT_EQ(menu->toast_text, "No pad for this player: connect one, or choose it in Pad, first.");
    EXPECT_FALSE(menu->capture_hook);
}

} // namespace
} // namespace controls_test
