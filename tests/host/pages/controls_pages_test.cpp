// The Controls pages on a loaded menu: the two players' pad texts as virtual
// gamepads come and go, the rows that open the deeper pages with their
// titles, and the key and pad-button rows rebinding through the menu's own
// capture, clearing, and acting on their own player and slot only.
#include <SDL3/SDL.h>

#include <string>
#include <vector>

#include "host/controls/controls_host.h"
#include "host/controls/pad_assignment.h"
#include "pages_rig.h"

namespace {

using pages_test::PagesTest;

// These index the binding arrays (key, key2, pad, pad2), not the rows of a page. Punch sits on row
// 5 of the keyboard page but on row 1 of the pad buttons page, so a case names its row and its
// action separately.
constexpr int up = action_index(control_action::up);
constexpr int guard = action_index(control_action::guard);
constexpr int punch = action_index(control_action::punch);
constexpr int kick = action_index(control_action::kick);
constexpr int guard_punch = action_index(control_action::guard_punch);
constexpr int all_three = action_index(control_action::all_three);
constexpr int start_action = action_index(control_action::start);

/// A virtual joystick SDL takes as a gamepad, held for the test.
class test_pad {
public:
    // Needs the gamepad subsystem, so a pad can only be made once SetUp has run. Give each pad of
    // a test its own product number: it goes into the GUID, and the swap case tells the two pads
    // apart by GUID.
    explicit test_pad(const char* name, u16 product) {
        SDL_VirtualJoystickDesc desc;
        // Clears the struct and writes its size into the version field, which SDL checks when
        // attaching. It has to come before the fields below are set, or it would wipe them.
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
        desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        desc.vendor_id = 0x1234;
        desc.product_id = product;
        desc.name = name;
        // SDL returns 0 on failure, the same value as an unset id, so the destructor then has
        // nothing to detach.
        id = SDL_AttachVirtualJoystick(&desc);
    }
    ~test_pad() {
        if (id) SDL_DetachVirtualJoystick(id);
    }
    // A copy would hold the same id, and the first of the two to go would detach the pad under the
    // other.
    test_pad(const test_pad&) = delete;
    test_pad& operator=(const test_pad&) = delete;
    // Gives the 32 hex digits in the form that pad_id holds, so a check can compare the two as
    // strings. SDL needs 33 bytes with the terminator, which the buffer exceeds.
    std::string guid() const {
        char text[64] = {};
        SDL_GUIDToString(SDL_GetJoystickGUIDForID(id), text, sizeof text);
        return text;
    }
    SDL_JoystickID id = 0;
};

/// What a row does in a case: a step, Enter, or Delete.
enum class act { left = -1, enter = 0, right = 1, clear = 2 };

/// One row's case on a page: the start, what is done to the row (and the key
/// or pad button a capture then takes), what the row shows and which page is
/// on top afterwards.
struct row_case {
    const char* name;
    int row;
    // Runs after the settings are back to their defaults and the pads are assigned, and before the
    // page is built. A start that needs its new pad_id to take effect calls assign() itself.
    std::function<void()> start;
    act what;
    int answer = 0;               ///< a scancode, or 1000 + a pad button, for the capture; 0 none
    // Left empty in cases that open a page or go back, where it isn't compared.
    std::string value;            ///< the row's value text after, when the row is still on top
    std::string title;            ///< the top page's title after
    // Evaluated after the action, through references to the live settings; null skips it.
    std::function<bool()> check;  ///< the bindings as they should be
    // What settings.changed must be afterwards. Cases that only move between pages, or end a
    // capture without a new binding, set it to false.
    bool changed = true;
};

// Lies above every SDL scancode, so one int can carry either kind of answer.
// SDL_GAMEPAD_BUTTON_EAST is 1 and travels as 1001; button 0 travels as 1000 and stays distinct
// from 0, which means no answer.
constexpr int pad_answer = 1000;

class ControlsPages : public PagesTest {
protected:
    // A fatal failure here makes GoogleTest skip the test body but still run TearDown.
    void SetUp() override {
        PagesTest::SetUp();
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
    }
    void TearDown() override {
        // Opened gamepads are closed while their subsystem still runs. The test_pad locals of a
        // test body are already detached by then, since they go out of scope before TearDown.
        close_pads(pads);
        SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
        PagesTest::TearDown();
    }
    // Works out afresh which pad each player holds, from the current settings and the connected
    // pads. Tests call it after writing pad_id directly or after a pad has come or gone.
    void assign() { assign_pads(c->controls()); }

    /// The page opened over a root page, as the player reaches it.
    void open_over_root(menu_page&& page) {
        // The root page gives Back somewhere to land: a Back case ends with "root" on top and the
        // menu still shown, as run() asserts.
        menu->open(menu_test::plain_page("root", 3));
        menu->push(std::move(page));
        frame();
    }

    // Plays each case from fresh settings and a freshly built page. It takes a function rather
    // than a page because open_over_root moves the page away, so every case needs its own.
    void run(const std::function<menu_page()>& build, const std::vector<row_case>& cases) {
        for (const row_case& k : cases) {
            SCOPED_TRACE(k.name);
            // Assigns into the same object, so references such as p1 and p2 that a test took
            // earlier stay valid from case to case.
            settings = user_settings{};
            // The pads held still follow the previous case's choices until they are assigned again
            // from the defaults.
            assign();
            if (k.start) k.start();
            open_over_root(build());
            // The depth is 2 here, root and page. A row that opens a page makes it 3 and Back
            // makes it 1, and the row's value is compared only if it is still 2.
            const std::size_t depth = menu->stack.size();
            // Cleared this late so that only the row's own action counts, not what the start or
            // the opening did.
            settings.changed = false;
            menu->select(k.row);
            if (k.what == act::enter) menu->activate();
            else if (k.what == act::clear) key(SDL_SCANCODE_DELETE);
            else menu->change(static_cast<int>(k.what));
            // The pad range has to be tested first, because a pad answer such as 1001 is also
            // non-zero and would otherwise be sent as a scancode.
            if (k.answer >= pad_answer) {
                // The event names no particular pad, so the binding cases work with none
                // connected.
                SDL_Event e{};
                e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
                e.gbutton.button = static_cast<Uint8>(k.answer - pad_answer);
                e.gbutton.down = true;
                send(e);
            } else if (k.answer) {
                key(static_cast<SDL_Scancode>(k.answer));
            }
            frame();
            // A failure leaves run() only: the remaining cases are skipped, but the calling test
            // goes on.
            ASSERT_TRUE(menu->shown);
            // Holds for every case, including those that end a capture by Esc or by clearing. A
            // capture left open would swallow the next case's input.
            EXPECT_FALSE(menu->capture_hook) << "the capture ended";
            EXPECT_EQ(top().title, k.title);
            if (menu->stack.size() == depth) {
                EXPECT_EQ(value(k.row), k.value);
            }
            if (k.check) {
                EXPECT_TRUE(k.check());
            }
            EXPECT_EQ(settings.changed, k.changed);
            menu->close();
        }
    }

    std::vector<std::string> helps() const {
        std::vector<std::string> out;
        for (const menu_item& r : top().rows) out.push_back(r.help);
        return out;
    }
};

TEST_F(ControlsPages, TheControlsPageShowsEachPlayersPadAndOpensTheirPages) {
    // No pad is attached yet. This part looks at the fixed texts and at which actions the rows
    // have, which don't depend on pads.
    open_over_root(controls_page(*c));
    EXPECT_EQ(top().title, "Controls");
    EXPECT_EQ(labels(), (std::vector<std::string>{"Player 1", "Player 2", "Swap pads", "Back"}));
    EXPECT_EQ(helps(), (std::vector<std::string>{"Player 1's controller, keys and buttons.",
                                                  "Player 2's controller, keys and buttons.",
                                                  "Player 1 and player 2 swap controllers.", "Back to the previous page."}));
    EXPECT_EQ(menu->selected, 0);
    // These rows only react to Enter: none takes a left or right step and none can be cleared with
    // Delete.
    for (const menu_item& r : top().rows) {
        EXPECT_FALSE(r.change) << r.label;
        EXPECT_FALSE(r.clear) << r.label;
        EXPECT_TRUE(r.activate) << r.label;
    }
    menu->close();

    // Both pads live to the end of the test, as the swap check captures them by reference and the
    // value texts below need them connected.
    test_pad one("Pad One", 1), two("Pad Two", 2);
    // Swapping starts from two players on "auto" and leaves each with the GUID of the other's pad,
    // so it turns an open choice into a definite one and marks the settings changed. Opening a
    // player's page or going back changes nothing.
    run([this] { return controls_page(*c); },
        {
            {"player 2 opens", 1, nullptr, act::enter, 0, "", "Player 2", nullptr, false},
            {"player 1 opens", 0, nullptr, act::enter, 0, "", "Player 1", nullptr, false},
            {"Swap pads: the kinds change places", 2, nullptr, act::enter, 0, "", "Controls",
             [&] { return settings.p1.pad_id == two.guid() && settings.p2.pad_id == one.guid(); }},
            {"Back", 3, nullptr, act::enter, 0, "", "root", nullptr, false},
        });

    // The value texts follow the assignment as it changes.
    settings = user_settings{};
    assign();
    open_over_root(controls_page(*c));
    EXPECT_EQ(value(0), "Any pad: Pad One");
    EXPECT_EQ(value(1), "Any pad: Pad Two");
    // After the swap the "Any pad:" part is gone, because both players now name a definite pad.
    enter(2);
    EXPECT_EQ(value(0), "Pad Two");
    EXPECT_EQ(value(1), "Pad One");
    // "none" gives up player 1's pad, and the GUID for player 2 matches neither connected pad. Pad
    // One is then free and goes to player 2.
    settings.p1.pad_id = "none";
    settings.p2.pad_id = "03000000aaaa0000bbbb000000000000";
    assign();
    menu->refresh_if_open();
    EXPECT_EQ(value(0), "None");
    EXPECT_EQ(value(1), "Pad One") << "a kind not here takes a free pad";
    menu->close();
}

TEST_F(ControlsPages, WithoutPadsThePlayersRowsSaySo) {
    // The same absent GUID as in the test above, but here no pad is free to stand in, so the text
    // says the chosen one is missing.
    settings.p2.pad_id = "03000000aaaa0000bbbb000000000000";
    assign();
    open_over_root(controls_page(*c));
    EXPECT_EQ(value(0), "Any pad (none connected)");
    EXPECT_EQ(value(1), "Chosen pad (not connected)");
    {
        // The inner block bounds the pad's life: it is connected for the checks inside and
        // detached at the closing brace.
        test_pad one("Pad One", 1);
        enter(1);
        EXPECT_EQ(top().title, "Player 2");
        step(0, +1);
        EXPECT_EQ(value(0), "Pad One") << "the Pad row reassigns at once";
        menu->back();
        EXPECT_EQ(value(1), "Pad One");
        // A pad is connected, but player 2 holds it, so for player 1 there is none.
        EXPECT_EQ(value(0), "Any pad (none connected)");
    }
    // The pad has just been detached. Player 2's choice still names its kind, so the text returns
    // to the missing one and does not fall back to "Any pad".
    assign();
    menu->refresh_if_open();
    EXPECT_EQ(value(1), "Chosen pad (not connected)");
    menu->close();
}

TEST_F(ControlsPages, APlayersPageChoosesThePadAndOpensTheBindingPages) {
    test_pad one("Pad One", 1);
    // Both players get the same rows; only the title tells them apart.
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        open_over_root(player_controls_page(*c, p));
        EXPECT_EQ(top().title, p == 0 ? "Player 1" : "Player 2");
        EXPECT_EQ(labels(), (std::vector<std::string>{"Pad", "Keyboard", "Second keys", "Pad buttons", "Second pad buttons",
                                                      "Set up buttons", "Reset to defaults", "Back"}));
        // With a step but no activate, Enter on this row acts as a step to the right, which one of
        // the cases below relies on.
        EXPECT_TRUE(row(0).change);
        EXPECT_FALSE(row(0).activate);
        menu->close();
    }
    player_bindings& p1 = settings.p1;
    player_bindings& p2 = settings.p2;
    const std::string g = one.guid();
    // With one pad connected the Pad row is a ring: auto, Pad One, none, then auto again. Left
    // from auto therefore gives none, and Enter on Pad One gives none too. Taking the kind player
    // 2 had chosen puts player 2 back to auto. Reset restores player 1's defaults and also clears
    // Z from player 2's Kick, since one key can't serve both players.
    run([this] { return player_controls_page(*c, 0); },
        {
            {"Pad: auto right is the pad", 0, nullptr, act::right, 0, "Pad One", "Player 1", [&] { return p1.pad_id == g; }},
            {"Pad: auto left wraps to none", 0, nullptr, act::left, 0, "None", "Player 1",
             [&] { return p1.pad_id == "none" && !pads[0]; }},
            {"Pad: none right wraps to auto", 0, [&] { p1.pad_id = "none"; }, act::right, 0, "Any pad: Pad One", "Player 1",
             [&] { return p1.pad_id == "auto"; }},
            {"Pad: Enter steps right", 0, [&] { p1.pad_id = g; }, act::enter, 0, "None", "Player 1", nullptr},
            {"Pad: the other player's kind passes to this one", 0,
             [&] { p2.pad_id = g; assign(); }, act::right, 0, "Pad One", "Player 1",
             [&] { return p1.pad_id == g && p2.pad_id == "auto"; }},
            {"Keyboard", 1, nullptr, act::enter, 0, "", "Player 1 keyboard", nullptr, false},
            {"Second keys", 2, nullptr, act::enter, 0, "", "Player 1 second keys", nullptr, false},
            {"Pad buttons", 3, nullptr, act::enter, 0, "", "Player 1 pad buttons", nullptr, false},
            {"Second pad buttons", 4, nullptr, act::enter, 0, "", "Player 1 second pad buttons", nullptr, false},
            {"Reset: defaults and auto; player 2 lets go of player 1's keys", 6,
             [&] { p1.key[punch] = SDL_SCANCODE_Q; p1.pad_id = "none"; p2.key[kick] = SDL_SCANCODE_Z; }, act::enter, 0, "",
             "Player 1", [&] { return p1 == default_bindings(0) && p2.key[kick] == key_none; }},
            {"Back", 7, nullptr, act::enter, 0, "", "root", nullptr, false},
        });
    // The same rows for player 2, to show that the player number reaches the pages they open. In
    // the last case player 1's setting stays "auto" although player 2 takes the only pad.
    run([this] { return player_controls_page(*c, 1); },
        {
            {"player 2: Keyboard", 1, nullptr, act::enter, 0, "", "Player 2 keyboard", nullptr, false},
            {"player 2: Second keys", 2, nullptr, act::enter, 0, "", "Player 2 second keys", nullptr, false},
            {"player 2: Pad buttons", 3, nullptr, act::enter, 0, "", "Player 2 pad buttons", nullptr, false},
            {"player 2: Second pad buttons", 4, nullptr, act::enter, 0, "", "Player 2 second pad buttons", nullptr, false},
            {"player 2: Pad, player 1 keeps theirs", 0, nullptr, act::right, 0, "Pad One", "Player 2",
             [&] { return p2.pad_id == g && p1.pad_id == "auto"; }},
        });
}

TEST_F(ControlsPages, SetUpButtonsWithoutAPadSaysSo) {
    open_over_root(player_controls_page(*c, 1));
    // Row 5 starts the guided setup, which needs a pad. Without one it must stop at the toast: no
    // capture begins, and setup.player stays at -1 rather than becoming 1, this player's index.
    enter(5);
    EXPECT_EQ(menu->toast_text, "No pad for this player: connect one, or choose it in Pad, first.");
    EXPECT_EQ(controls.setup.player, -1);
    EXPECT_FALSE(menu->capture_hook);
    EXPECT_FALSE(settings.changed);
}

TEST_F(ControlsPages, TheKeyboardPageRebindsByPressingAndClears) {
    // The arguments after the host are the player, the slot (0 for the first keys, 1 for the
    // second) and whether to build the combinations page instead of the main one.
    open_over_root(keyboard_page(*c, 0, 0, false));
    EXPECT_EQ(top().title, "Player 1 keyboard");
    EXPECT_EQ(labels(), (std::vector<std::string>{"Up", "Down", "Left", "Right", "Guard", "Punch", "Kick",
                                                  "Button combinations", "Start", "Coin", "Menu", "Back"}));
    const std::vector<std::string> h = helps();
    EXPECT_EQ(h[0], "Select, then press the key to use. Delete clears it.");
    EXPECT_EQ(h[7], "A key for two or three buttons at once: Guard + Punch, Punch + Kick, Guard + Kick, All three.");
    EXPECT_EQ(h[8], h[0]);
    EXPECT_EQ(h[9], "A coin for this player in Arcade mode (a cabinet's coin slot). "
                    "Select, then press the key to use. Delete clears it.");
    EXPECT_EQ(h[10], "Opens this menu (as Esc always does): for a cabinet's button. "
                     "Select, then press the key to use. Delete clears it.");
    for (int r : {0, 6, 8, 10}) {
        EXPECT_TRUE(row(r).clear) << r;
        EXPECT_FALSE(row(r).change) << r;
    }
    // Row 7 leads to another page and holds no binding, so it has neither a value to show nor
    // anything to clear.
    EXPECT_FALSE(row(7).clear);
    EXPECT_FALSE(row(7).value);
    menu->close();

    player_bindings& p1 = settings.p1;
    player_bindings& p2 = settings.p2;
    // Read from the defaults so that the Esc case compares with whatever key Punch starts on.
    const s32 p1_punch = default_bindings(0).key[punch];
    // Keys are unique across both players and both slots: with Q on player 2's Guard and player
    // 1's second Up, giving Q to Punch empties the other two. Esc ends the capture with the old
    // key and no change, while Backspace ends it by clearing, shown as "-".
    run([this] { return keyboard_page(*c, 0, 0, false); },
        {
            {"Punch takes Q", 5, nullptr, act::enter, SDL_SCANCODE_Q, "Q", "Player 1 keyboard",
             [&] { return p1.key[punch] == SDL_SCANCODE_Q && p1.key2[punch] == key_none; }},
            {"a key leaves the slot it drove, of either player", 5,
             [&] { p2.key[guard] = SDL_SCANCODE_Q; p1.key2[up] = SDL_SCANCODE_Q; }, act::enter, SDL_SCANCODE_Q, "Q",
             "Player 1 keyboard", [&] { return p2.key[guard] == key_none && p1.key2[up] == key_none; }},
            {"Esc keeps the key", 5, nullptr, act::enter, SDL_SCANCODE_ESCAPE, SDL_GetScancodeName(static_cast<SDL_Scancode>(p1_punch)),
             "Player 1 keyboard", [&] { return p1.key[punch] == p1_punch; }, false},
            {"Backspace in the capture clears", 5, nullptr, act::enter, SDL_SCANCODE_BACKSPACE, "-", "Player 1 keyboard",
             [&] { return p1.key[punch] == key_none; }},
            {"Delete clears", 0, nullptr, act::clear, 0, "-", "Player 1 keyboard", [&] { return p1.key[up] == key_none; }},
            {"Start takes Home", 8, nullptr, act::enter, SDL_SCANCODE_HOME, "Home", "Player 1 keyboard",
             [&] { return p1.key[start_action] == SDL_SCANCODE_HOME; }},
            {"the combinations", 7, nullptr, act::enter, 0, "", "Button combinations", nullptr, false},
            {"Back", 11, nullptr, act::enter, 0, "", "root", nullptr, false},
        });
}

TEST_F(ControlsPages, TheCombinationsAndSecondKeysActOnTheirOwnSlot) {
    player_bindings& p1 = settings.p1;
    player_bindings& p2 = settings.p2;
    open_over_root(keyboard_page(*c, 1, 1, false));
    EXPECT_EQ(top().title, "Player 2 second keys");
    EXPECT_EQ(value(0), "-");
    // The combinations page must inherit player 2 and the second slot from this page; the checks
    // on key2 below prove it.
    enter(7);
    EXPECT_EQ(top().title, "Button combinations");
    EXPECT_EQ(labels(), (std::vector<std::string>{"Guard + Punch", "Punch + Kick", "Guard + Kick", "All three", "Back"}));
    // Root, second keys and combinations make three.
    EXPECT_EQ(menu->shown_depth, 3u);
    enter(3);
    key(SDL_SCANCODE_J);
    EXPECT_EQ(p2.key2[all_three], SDL_SCANCODE_J);
    EXPECT_EQ(value(3), "J");
    EXPECT_EQ(p2.key[all_three], default_bindings(1).key[all_three]) << "the first key stays";
    // Comparing the whole struct shows that nothing of player 1's was touched, in either slot.
    EXPECT_EQ(p1, default_bindings(0));
    menu->select(0);
    key(SDL_SCANCODE_DELETE);
    EXPECT_EQ(p2.key2[guard_punch], key_none);
    enter(4);
    EXPECT_EQ(top().title, "Player 2 second keys") << "Back goes to the keyboard page it came from";
    EXPECT_EQ(menu->selected, 7);
    menu->close();

    // Player 1's first keys: their own combinations page, the same rows.
    open_over_root(keyboard_page(*c, 0, 0, true));
    EXPECT_EQ(top().title, "Button combinations");
    EXPECT_EQ(value(0), "-") << "the combinations have no keys at first";
    menu->close();
}

TEST_F(ControlsPages, AKeyTheHostKeepsIsRefusedAndTheCaptureGoesOn) {
    open_over_root(keyboard_page(*c, 0, 0, false));
    // Row 9 is Coin. Its capture stays open through the whole loop below, so F is taken without
    // selecting the row again.
    enter(9);
    for (SDL_Scancode kept : {SDL_SCANCODE_P, SDL_SCANCODE_TAB, SDL_SCANCODE_5, SDL_SCANCODE_F2}) {
        key(kept);
        EXPECT_TRUE(menu->capture_hook) << SDL_GetScancodeName(kept);
    }
    key(SDL_SCANCODE_F);
    EXPECT_FALSE(menu->capture_hook);
    EXPECT_EQ(value(9), "F");
    EXPECT_EQ(settings.p1.key[action_coin], SDL_SCANCODE_F);
    menu->close();
}

TEST_F(ControlsPages, ThePadButtonsPageHasNoDirectionsAndTakesButtonsAndTriggers) {
    // Without the four directions the rows start at Guard, so their numbers are four lower than on
    // the keyboard page up to Kick, and the combinations sit in the same list.
    open_over_root(pad_buttons_page(*c, 0, 0));
    EXPECT_EQ(top().title, "Player 1 pad buttons");
    EXPECT_EQ(labels(), (std::vector<std::string>{"Guard", "Punch", "Kick", "Guard + Punch", "Punch + Kick", "Guard + Kick",
                                                  "All three", "Start", "Coin", "Menu", "Back"}));
    const std::vector<std::string> h = helps();
    EXPECT_EQ(h[0], "Select, then press the button (or trigger) to use. Y (or Delete) clears it. "
                    "The d-pad and left stick always move.");
    EXPECT_EQ(h[7], h[0]);
    EXPECT_EQ(h[8].substr(0, 20), "A coin for this play");
    EXPECT_EQ(h[9].substr(0, 15), "Opens this menu");
    EXPECT_EQ(value(0), "X");
    EXPECT_EQ(value(1), "A");
    EXPECT_EQ(value(9), "View");
    menu->close();

    player_bindings& p1 = settings.p1;
    player_bindings& p2 = settings.p2;
    // Unlike keys, pad buttons are unique per player only: Punch taking B empties player 1's Kick,
    // while player 2's Kick keeps B. View ends a capture without a change, as Esc does for keys. Y
    // clears a selected row, but inside a capture it is bound like another button.
    run([this] { return pad_buttons_page(*c, 0, 0); },
        {
            {"Punch takes B, Kick lets it go", 1, nullptr, act::enter, pad_answer + SDL_GAMEPAD_BUTTON_EAST, "B",
             "Player 1 pad buttons",
             [&] { return p1.pad[punch] == SDL_GAMEPAD_BUTTON_EAST && p1.pad[kick] == pad_none &&
                          p2.pad[kick] == SDL_GAMEPAD_BUTTON_EAST; }},
            {"Start takes Y", 7, nullptr, act::enter, pad_answer + SDL_GAMEPAD_BUTTON_NORTH, "Y", "Player 1 pad buttons",
             [&] { return p1.pad[start_action] == SDL_GAMEPAD_BUTTON_NORTH; }},
            {"View keeps Guard's button", 0, nullptr, act::enter, pad_answer + SDL_GAMEPAD_BUTTON_BACK, "X",
             "Player 1 pad buttons", nullptr, false},
            {"Delete clears", 0, nullptr, act::clear, 0, "-", "Player 1 pad buttons",
             [&] { return p1.pad[guard] == pad_none; }},
            {"Delete in the capture clears", 2, nullptr, act::enter, SDL_SCANCODE_DELETE, "-", "Player 1 pad buttons",
             [&] { return p1.pad[kick] == pad_none; }},
            {"Back", 10, nullptr, act::enter, 0, "", "root", nullptr, false},
        });

    // The second buttons: a trigger, on player 2's second slot only.
    open_over_root(pad_buttons_page(*c, 1, 1));
    EXPECT_EQ(top().title, "Player 2 second pad buttons");
    EXPECT_EQ(value(6), "-");
    enter(6);
    // Triggers arrive as axis motion, not as button events. 30000 of at most 32767 is nearly a
    // full pull, and the binding stores pad_right_trigger in place of a button number.
    SDL_Event pull{};
    pull.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    pull.gaxis.axis = SDL_GAMEPAD_AXIS_RIGHT_TRIGGER;
    pull.gaxis.value = 30000;
    send(pull);
    EXPECT_EQ(value(6), "RT");
    EXPECT_EQ(p2.pad2[all_three], pad_right_trigger);
    EXPECT_EQ(p2.pad[all_three], pad_none) << "the trigger drives one slot of its player";
    EXPECT_EQ(p1, default_bindings(0));
    menu->close();
}

} // namespace
