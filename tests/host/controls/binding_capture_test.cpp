// Rebinding by pressing: the key and pad-button captures as the menu runs
// them (the prompt, then the events it hands the hook), and the rows' clears.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/controls/binding_capture.h"
#include "pads_rig.h"

namespace controls_test {
namespace {

using namespace act;

// Each capture call sets the prompt at once, before an event arrives, and replaces the prompt of
// the capture before it. The View wording depends on the slot: (0, 0, coin) leaves View out
// because View can be bound there, while Coin's second slot and Guard name it as a way to keep the
// binding.
TEST_F(PadsTest, CapturePromptsNameTheControlAndThePlayer) {
    // Player and slot count from 0 in the calls but the prompt counts players from 1, so player 1
    // here reads as "player 2".
    capture_key(view(), 1, 0, action_index(control_action::guard_punch));
    EXPECT_EQ(menu.prompt, "Press a key for Guard + Punch (player 2). Backspace or Delete clears it, Esc keeps it.");
    capture_pad_button(view(), 0, 0, coin);
    EXPECT_EQ(menu.prompt, "Press a pad button for Coin (player 1). Esc keeps it; Delete clears it.");
    capture_pad_button(view(), 0, 1, coin);
    EXPECT_EQ(menu.prompt, "Press a pad button for Coin (player 1). View or Esc keeps it; Delete clears it.");
    capture_pad_button(view(), 1, 0, guard);
    EXPECT_EQ(menu.prompt, "Press a pad button for Guard (player 2). View or Esc keeps it; Delete clears it.");
}

/// One event offered to a capture of one slot.
struct capture_case {
    // Doubles as the trace label and as data: the check on changed looks for the prefix "View
    // keeps", so renaming those rows changes what is expected of them.
    const char* what;
    bool pad;        ///< a pad-button capture, else a key capture
    int player, slot, action;
    SDL_Event event;
    // Compared with what menu.offer returns, so true means over, whether the slot was written,
    // cleared or kept.
    bool ends;       ///< the capture is over after the event
    // For an ignored event or View's keep this is the value the slot started with. The bare 2 in
    // the rows is player 1's default Guard button, SDL_GAMEPAD_BUTTON_WEST.
    s32 slot_after;  ///< the slot's value afterwards
};

TEST_F(PadsTest, CapturesTakeOrIgnoreEachInput) {
    // Taken from the defaults because each case starts from them: an ignored event must leave
    // exactly this value behind.
    const s32 p1_guard_key = default_bindings(0).key[guard];
    const std::vector<capture_case> cases = {
        {"a key", false, 0, 0, guard, key_down(SDL_SCANCODE_Q), true, SDL_SCANCODE_Q},
        {"Backspace clears", false, 0, 0, guard, key_down(SDL_SCANCODE_BACKSPACE), true, key_none},
        {"Delete clears", false, 0, 1, kick, key_down(SDL_SCANCODE_DELETE), true, key_none},
        {"a pad button during a key capture", false, 0, 0, guard, pad_button_down(SDL_GAMEPAD_BUTTON_NORTH), false,
         p1_guard_key},
        {"a trigger during a key capture", false, 0, 0, guard, pad_axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767), false,
         p1_guard_key},
        {"a pad button", true, 0, 0, guard, pad_button_down(SDL_GAMEPAD_BUTTON_NORTH), true, SDL_GAMEPAD_BUTTON_NORTH},
        {"a pad button on player 2's pad binds for player 1", true, 0, 1, punch,
         pad_button_down(SDL_GAMEPAD_BUTTON_LEFT_STICK), true, SDL_GAMEPAD_BUTTON_LEFT_STICK},
        {"Delete clears a pad slot", true, 0, 0, guard, key_down(SDL_SCANCODE_DELETE), true, pad_none},
        {"Backspace clears a pad slot", true, 1, 0, kick, key_down(SDL_SCANCODE_BACKSPACE), true, pad_none},
        {"another key during a pad capture", true, 0, 0, guard, key_down(SDL_SCANCODE_Q), false, 2},
        {"View keeps Guard", true, 0, 0, guard, pad_button_down(SDL_GAMEPAD_BUTTON_BACK), true, 2},
        {"View keeps Coin's second button", true, 0, 1, coin, pad_button_down(SDL_GAMEPAD_BUTTON_BACK), true, pad_none},
        {"View binds Coin", true, 0, 0, coin, pad_button_down(SDL_GAMEPAD_BUTTON_BACK), true, pad_back},
        {"View binds Menu", true, 1, 0, act::menu, pad_button_down(SDL_GAMEPAD_BUTTON_BACK), true, pad_back},
        {"left trigger at 16000", true, 0, 0, guard, pad_axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 16000), false, 2},
        {"left trigger at 16001", true, 0, 0, guard, pad_axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 16001), true,
         pad_left_trigger},
        {"right trigger at 16000", true, 0, 0, guard, pad_axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 16000), false, 2},
        {"right trigger at 16001", true, 0, 0, guard, pad_axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 16001), true,
         pad_right_trigger},
        {"a stick pushed all the way", true, 0, 0, guard, pad_axis(SDL_GAMEPAD_AXIS_LEFTX, 32767), false, 2},
    };
    // Keys a key capture does not take: each must leave the capture open and the slot at its
    // default, so the player can go on to press another key.
    std::vector<SDL_Scancode> unbindable = {SDL_SCANCODE_F2, SDL_SCANCODE_5, SDL_SCANCODE_6, SDL_SCANCODE_9,
                                            SDL_SCANCODE_P,  SDL_SCANCODE_TAB, SDL_SCANCODE_F3, SDL_SCANCODE_F4,
                                            SDL_SCANCODE_F5, SDL_SCANCODE_F6, SDL_SCANCODE_F9, SDL_SCANCODE_F11,
                                            SDL_SCANCODE_F12};
    std::vector<capture_case> all = cases;
    for (SDL_Scancode k : unbindable)
        all.push_back({SDL_GetScancodeName(k), false, 0, 0, guard, key_down(k), false, p1_guard_key});

    for (const capture_case& c : all) {
        SCOPED_TRACE(c.what);
        // A capture can also empty other slots, even the other player's, so both sets go back to
        // the defaults or one case would see the results of the last.
        bindings = {default_bindings(0), default_bindings(1)};
        changed = false;
        if (c.pad) capture_pad_button(view(), c.player, c.slot, c.action);
        else capture_key(view(), c.player, c.slot, c.action);
        // Without a hook the offer below would test nothing. A failure here ends the whole test,
        // not just this case.
        ASSERT_TRUE(menu.hook);
        EXPECT_EQ(menu.offer(c.event), c.ends);
        player_bindings& b = bindings[static_cast<std::size_t>(c.player)];
        // Slot 0 is the first array and slot 1 the second. "Delete clears", with player 0, slot 1
        // and kick, is therefore read from bindings[0].key2[kick].
        const s32 value = c.pad ? (c.slot == 0 ? b.pad : b.pad2)[static_cast<std::size_t>(c.action)]
                                : (c.slot == 0 ? b.key : b.key2)[static_cast<std::size_t>(c.action)];
        EXPECT_EQ(value, c.slot_after);
        // Every capture that ends writes the slot, but View's keep.
        EXPECT_EQ(changed, c.ends && std::string(c.what).rfind("View keeps", 0) != 0);
        // Ignored events leave their capture open. Ending it here keeps a leftover hook from
        // passing the ASSERT_TRUE of the next case.
        menu.end();
    }
}

// A key is shared hardware, so it may sit in one slot across both players. Binding it somewhere
// new empties the slot that had it, whichever player that belongs to.
TEST_F(PadsTest, AKeyDrivesOneSlotOfBothPlayers) {
    // Player 2's Punch on Z, player 1's default Guard.
    const s32 z = SDL_SCANCODE_Z;
    // The test rests on Z being taken already. If the default changed, the later check for
    // key_none would no longer show a move.
    ASSERT_EQ(bindings[0].key[guard], z);
    capture_key(view(), 1, 0, punch);
    EXPECT_TRUE(menu.offer(key_down(SDL_SCANCODE_Z)));
    EXPECT_EQ(bindings[1].key[punch], z);
    EXPECT_EQ(bindings[0].key[guard], key_none);
    EXPECT_TRUE(changed);

    // Within one player: Guard's second key moves from Punch.
    capture_key(view(), 1, 1, guard);
    // The same rule across the two slots of one player: Z leaves key[punch] and lands in
    // key2[guard].
    EXPECT_TRUE(menu.offer(key_down(SDL_SCANCODE_Z)));
    EXPECT_EQ(bindings[1].key2[guard], z);
    EXPECT_EQ(bindings[1].key[punch], key_none);

    // Esc keeps the slot: the hook never sees it.
    capture_key(view(), 1, 1, guard);
    // True says that the capture is over, not that something was stored. The next line shows Z
    // still in place.
    EXPECT_TRUE(menu.offer(key_down(SDL_SCANCODE_ESCAPE)));
    EXPECT_EQ(bindings[1].key2[guard], z);
}

// Unlike keys, pad buttons are unique within one player only, since each player has a pad of their
// own.
TEST_F(PadsTest, APadButtonDrivesOneSlotOfItsPlayer) {
    bindings[0].pad[kick] = SDL_GAMEPAD_BUTTON_NORTH;
    bindings[0].pad2[start] = SDL_GAMEPAD_BUTTON_NORTH;
    bindings[1].pad[kick] = SDL_GAMEPAD_BUTTON_NORTH;
    // NORTH now sits in three places: player 1's Kick, player 1's second Start and player 2's
    // Kick. The capture must empty the first two and leave the third.
    capture_pad_button(view(), 0, 0, punch);
    EXPECT_TRUE(menu.offer(pad_button_down(SDL_GAMEPAD_BUTTON_NORTH)));
    EXPECT_EQ(bindings[0].pad[punch], SDL_GAMEPAD_BUTTON_NORTH);
    EXPECT_EQ(bindings[0].pad[kick], pad_none);
    EXPECT_EQ(bindings[0].pad2[start], pad_none);
    EXPECT_EQ(bindings[1].pad[kick], SDL_GAMEPAD_BUTTON_NORTH);  // the other player keeps it
}

TEST_F(PadsTest, ClearsEmptyTheSlot) {
    // The clears act on the bindings directly, with no capture or hook in between.
    clear_key(view(), 0, 0, guard);
    EXPECT_EQ(bindings[0].key[guard], key_none);
    EXPECT_TRUE(changed);
    // Reset between the two clears, so that the pad clear has to set the flag itself.
    changed = false;
    clear_pad_button(view(), 1, 0, punch);
    EXPECT_EQ(bindings[1].pad[punch], pad_none);
    EXPECT_TRUE(changed);
    // Slots outside the rows change nothing.
    const auto before = bindings;
    changed = false;
    // The three calls each break one limit: slot 2 is past the valid 0 and 1, control_action_count
    // is one past the last action, and -1 lies before the first.
    clear_key(view(), 0, 2, guard);
    clear_pad_button(view(), 0, 0, control_action_count);
    capture_key(view(), 0, 0, -1);
    EXPECT_EQ(bindings, before);
    EXPECT_FALSE(changed);
    // A refused capture must not leave a hook waiting for input. No capture was started earlier in
    // this test that could have set one.
    EXPECT_FALSE(menu.hook);
}

} // namespace
} // namespace controls_test
