// Events while the menu is open: tables of keys, pad buttons and axes, the
// input mode, captures, screen pages' hooks and text input, and the mouse at
// the boxes the laid-out rows really have.
#include <gtest/gtest.h>

#include "host/menu/game_menu.h"
#include "menu_rig.h"

namespace {

using menu_test::clamped_row;
using menu_test::label_row;
using menu_test::MenuTest;
using menu_test::plain_page;

using MenuInput = MenuTest;

// The type and the down flag are set together so they cannot disagree. Everything else, the device
// id included, stays zero.
SDL_Event pad_button(SDL_GamepadButton b, bool down = true) {
    SDL_Event e{};
    e.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
    e.gbutton.button = static_cast<Uint8>(b);
    e.gbutton.down = down;
    return e;
}

// The value is narrowed to 16 bits, so it has to lie within -32768 and 32767 or the sign may flip.
SDL_Event pad_axis(SDL_GamepadAxis a, int value) {
    SDL_Event e{};
    e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    e.gaxis.axis = static_cast<Uint8>(a);
    e.gaxis.value = static_cast<Sint16>(value);
    return e;
}

// Only the type is filled in. Tests that need a position, a button or a scancode set it on the
// returned event.
SDL_Event of_type(SDL_EventType t) {
    SDL_Event e{};
    e.type = t;
    return e;
}

/// A page of four rows that log what happens to them: activate "A<row>", clear "C<row>", change "+<row>" or "-<row>".
struct logged_page {
    // Every row appends to this one string through a captured pointer to the object. The
    // logged_page must therefore outlive each page made from it and must not be moved while a menu
    // holds one.
    std::string log;
    menu_page page(const std::string& title = "logged") {
        menu_page p;
        p.title = title;
        for (int i = 0; i < 4; ++i) {
            // The index is captured by value, so every row keeps its own number after the loop has
            // ended.
            menu_item r = label_row("row " + std::to_string(i));
            r.activate = [this, i] { log += "A" + std::to_string(i); };
            r.clear = [this, i] { log += "C" + std::to_string(i); };
            r.change = [this, i](int d) { log += (d > 0 ? "+" : "-") + std::to_string(i); };
            r.value = [] { return std::string("v"); };
            p.rows.push_back(r);
        }
        return p;
    }
};

TEST_F(MenuInput, AClosedMenuTakesNoEventAndChangesNothing) {
    // One event of each family, among them a button and an axis far beyond the dead zone, which
    // would change the input mode if the menu were open.
    const SDL_Event events[] = {
        pad_button(SDL_GAMEPAD_BUTTON_SOUTH), pad_axis(SDL_GAMEPAD_AXIS_LEFTY, 30000),
        of_type(SDL_EVENT_MOUSE_MOTION),      of_type(SDL_EVENT_MOUSE_WHEEL),
        of_type(SDL_EVENT_QUIT),              of_type(SDL_EVENT_TEXT_INPUT),
    };
    const bool mode = menu->pad_mode;
    // False means the menu did not take the event and the host may use it. A closed menu must not
    // swallow even a quit.
    for (const SDL_Event& e : events) EXPECT_FALSE(send(e)) << e.type;
    EXPECT_FALSE(key(SDL_SCANCODE_ESCAPE));
    EXPECT_FALSE(key(SDL_SCANCODE_RETURN));
    EXPECT_EQ(menu->pad_mode, mode);
    EXPECT_FALSE(menu->mouse_seen);
    EXPECT_FALSE(menu->shown);
}

TEST_F(MenuInput, KeysAndPadButtonsNavigate) {
    logged_page logged;
    // An empty event marks a case driven by other means: the first eleven take their key from the
    // list below, and the last two are wheel events built in the loop.
    const struct {
        const char* name;
        SDL_Event event;
        const char* log;  ///< what the rows logged
        int selected;
        bool shown;
    } cases[] = {
        {"Enter activates", {}, "A0", 0, true},
        {"Down moves", {}, "", 1, true},
        {"Right changes", {}, "+0", 0, true},
        {"Left changes", {}, "-0", 0, true},
        {"Delete clears", {}, "C0", 0, true},
        {"Space activates", {}, "A0", 0, true},
        {"keypad Enter activates", {}, "A0", 0, true},
        {"Up wraps to the last row", {}, "", 3, true},
        {"an unmapped key does nothing", {}, "", 0, true},
        {"Escape goes back (closes at the root)", {}, "", 0, false},
        {"Backspace goes back", {}, "", 0, false},
        {"South activates", pad_button(SDL_GAMEPAD_BUTTON_SOUTH), "A0", 0, true},
        {"North clears", pad_button(SDL_GAMEPAD_BUTTON_NORTH), "C0", 0, true},
        {"East goes back", pad_button(SDL_GAMEPAD_BUTTON_EAST), "", 0, false},
        {"the d-pad moves", pad_button(SDL_GAMEPAD_BUTTON_DPAD_DOWN), "", 1, true},
        {"the d-pad changes", pad_button(SDL_GAMEPAD_BUTTON_DPAD_LEFT), "-0", 0, true},
        {"Start closes", pad_button(SDL_GAMEPAD_BUTTON_START), "", 0, false},
        {"Guide closes", pad_button(SDL_GAMEPAD_BUTTON_GUIDE), "", 0, false},
        {"Back closes", pad_button(SDL_GAMEPAD_BUTTON_BACK), "", 0, false},
        {"the touchpad closes", pad_button(SDL_GAMEPAD_BUTTON_TOUCHPAD), "", 0, false},
        {"another button does nothing", pad_button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER), "", 0, true},
        {"a button's release does nothing", pad_button(SDL_GAMEPAD_BUTTON_SOUTH, false), "", 0, true},
        {"a wheel up moves up", {}, "", 3, true},
        {"a wheel down of a large amount moves one row", {}, "", 1, true},
    };
    // Paired with the first eleven cases by position. A key case added above needs its key at the
    // same place here, or every later one tests the wrong key.
    const SDL_Scancode keys[] = {SDL_SCANCODE_RETURN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RIGHT,    SDL_SCANCODE_LEFT,
                                 SDL_SCANCODE_DELETE, SDL_SCANCODE_SPACE, SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_UP,
                                 SDL_SCANCODE_F7,     SDL_SCANCODE_ESCAPE, SDL_SCANCODE_BACKSPACE};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        logged.log.clear();
        // Opening a fresh page puts the selection back on row 0, which all the expected rows are
        // counted from. One step up from there wraps to row 3.
        menu->open(logged.page());
        bool consumed = false;
        if (i < std::size(keys)) {
            consumed = key(keys[i]);
        } else if (c.event.type != 0) {
            consumed = send(c.event);
        } else {
            SDL_Event wheel = of_type(SDL_EVENT_MOUSE_WHEEL);
            // The name of the case chooses the direction. The large amount shows that one wheel
            // event moves one row, however far it turned.
            wheel.wheel.y = std::string(c.name).find("up") != std::string::npos ? 1.0f : -40.0f;
            consumed = send(wheel);
        }
        // An open menu takes even the keys and buttons it has no use for, so they do not reach the
        // game behind it.
        EXPECT_TRUE(consumed);
        EXPECT_EQ(logged.log, c.log);
        EXPECT_EQ(menu->shown, c.shown);
        // Once the menu has closed, the selected row no longer means anything and is not compared.
        if (c.shown) {
            EXPECT_EQ(menu->selected, c.selected);
        }
        menu->close();
    }
}

TEST_F(MenuInput, HeldKeysRepeatOnlyForMovesAndChanges) {
    logged_page logged;
    menu->open(logged.page());
    EXPECT_TRUE(key(SDL_SCANCODE_RETURN));
    // The repeat is still taken by the menu but runs no action. Otherwise holding Enter would
    // activate a row again and again, and a held Delete would clear it.
    EXPECT_TRUE(key(SDL_SCANCODE_RETURN, true));
    EXPECT_TRUE(key(SDL_SCANCODE_DELETE, true));
    EXPECT_EQ(logged.log, "A0") << "held Enter activates once";
    EXPECT_TRUE(key(SDL_SCANCODE_DOWN));
    EXPECT_TRUE(key(SDL_SCANCODE_DOWN, true));
    EXPECT_TRUE(key(SDL_SCANCODE_DOWN, true));
    // One press and two repeats lead from row 0 to row 3. The repeated Right that follows
    // therefore logs "+3".
    EXPECT_EQ(menu->selected, 3) << "held Down moves once per repeat";
    EXPECT_TRUE(key(SDL_SCANCODE_RIGHT, true));
    EXPECT_EQ(logged.log, "A0+3");
    EXPECT_TRUE(key(SDL_SCANCODE_ESCAPE, true));
    EXPECT_TRUE(menu->shown) << "a held Escape does not go back again";
    SDL_Event up = of_type(SDL_EVENT_KEY_UP);
    up.key.scancode = SDL_SCANCODE_RETURN;
    // A release does nothing, yet the menu takes it, since it took the press. Text, window and
    // device events are passed on.
    EXPECT_TRUE(send(up));
    EXPECT_FALSE(send(of_type(SDL_EVENT_TEXT_INPUT))) << "text outside a capture goes on";
    EXPECT_FALSE(send(of_type(SDL_EVENT_WINDOW_RESIZED)));
    EXPECT_FALSE(send(of_type(SDL_EVENT_GAMEPAD_ADDED))) << "the host assigns pads after the menu saw the event";
}

TEST_F(MenuInput, TheStickFiresOnceBeyondItsDeadZone) {
    logged_page logged;
    menu->open(logged.page());
    // Starting from keyboard mode makes the first step that counts visible: only a push beyond the
    // dead zone switches to pad mode.
    menu->pad_mode = false;
    const struct {
        SDL_GamepadAxis axis;
        int value;
        const char* log;  ///< the log after the event
        int selected;
        // The steps run in order on one menu, and each depends on where the stick was left before.
        // From row 0 a push up wraps to row 3, so the X step logs "+3". It fires while Y is still
        // held out, so each axis keeps its own held state.
        bool pad_mode;
    } steps[] = {
        {SDL_GAMEPAD_AXIS_LEFTY, 16000, "", 0, false},   // the edge of the dead zone: nothing
        {SDL_GAMEPAD_AXIS_LEFTY, -16000, "", 0, false},
        {SDL_GAMEPAD_AXIS_LEFTY, 16001, "", 1, true},    // beyond: down, and pad mode
        {SDL_GAMEPAD_AXIS_LEFTY, 32767, "", 1, true},    // held: no more
        {SDL_GAMEPAD_AXIS_LEFTY, -20000, "", 0, true},   // straight to the other side: fires
        {SDL_GAMEPAD_AXIS_LEFTY, 0, "", 0, true},
        {SDL_GAMEPAD_AXIS_LEFTY, -20000, "", 3, true},   // again after the dead zone
        {SDL_GAMEPAD_AXIS_LEFTX, 20000, "+3", 3, true},  // X changes
        {SDL_GAMEPAD_AXIS_LEFTX, 30000, "+3", 3, true},
        {SDL_GAMEPAD_AXIS_RIGHTY, 30000, "+3", 3, true}, // other axes do nothing
        {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 30000, "+3", 3, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.axis) + " " + std::to_string(s.value));
        // Movements inside the dead zone and on unused axes are also taken by the menu, even
        // though they change nothing.
        EXPECT_TRUE(send(pad_axis(s.axis, s.value)));
        EXPECT_EQ(logged.log, s.log);
        EXPECT_EQ(menu->selected, s.selected);
        EXPECT_EQ(menu->pad_mode, s.pad_mode);
    }
    EXPECT_TRUE(key(SDL_SCANCODE_F7));
    EXPECT_FALSE(menu->pad_mode) << "a key press, even an unmapped one, is the keyboard";
}

TEST_F(MenuInput, EscapeCancelsACaptureAndTheHookSeesWhatItShould) {
    logged_page logged;
    std::vector<Uint32> seen;
    int cancels = 0;
    menu->open(plain_page("root", 2));
    // A second page is pushed so that Escape would have something to go back to. The stack's size
    // then tells a cancelled capture from a closed page.
    menu->push(logged.page());
    // The hook answers true only for a pad button, so everything sent before one leaves the
    // capture running. It writes to the test's locals by reference.
    menu->capture("Press", [&](const SDL_Event& e) {
        seen.push_back(e.type);
        return e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    }, [&] { ++cancels; });
    EXPECT_TRUE(key(SDL_SCANCODE_A));
    EXPECT_TRUE(key(SDL_SCANCODE_A, true));          // repeats are swallowed
    EXPECT_TRUE(send(of_type(SDL_EVENT_TEXT_INPUT)));
    EXPECT_TRUE(send(of_type(SDL_EVENT_KEY_UP)));
    EXPECT_TRUE(send(of_type(SDL_EVENT_MOUSE_WHEEL)));
    EXPECT_TRUE(send(of_type(SDL_EVENT_MOUSE_BUTTON_DOWN)));
    EXPECT_FALSE(send(of_type(SDL_EVENT_WINDOW_MOVED)));
    // Of all the events sent, two reached the hook. The repeat, the key release, the wheel and the
    // mouse button were taken without it, and the window event was passed on.
    EXPECT_EQ(seen, (std::vector<Uint32>{SDL_EVENT_KEY_DOWN, SDL_EVENT_TEXT_INPUT}));
    EXPECT_EQ(menu->selected, 0) << "the wheel did not move";

    EXPECT_TRUE(key(SDL_SCANCODE_ESCAPE));
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(menu->capture_hook);
    EXPECT_EQ(menu->stack.size(), 2u) << "Escape cancelled the capture, not the page";

    // A hook that answers true ends the capture without its cancel.
    menu->capture("Press", [&](const SDL_Event& e) {
        seen.push_back(e.type);
        return e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    }, [&] { ++cancels; });
    EXPECT_TRUE(send(pad_button(SDL_GAMEPAD_BUTTON_SOUTH)));
    EXPECT_FALSE(menu->capture_hook);
    // Still 1 from the Escape before: the cancel function runs only when a capture is given up,
    // not when its hook accepts an event.
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(logged.log, "") << "the button went to the hook, not to the row";
}

TEST_F(MenuInput, AScreenPageThatWantsTextStartsItWhenTheKeyboardIsUsed) {
    int builds = 0;
    std::vector<bool> modes;
    menu_page screen;
    screen.title = "entry";
    screen.rows.push_back(label_row("field"));
    screen.text_input = true;
    // The builder is told whether a pad is in use, so the menu has to call it again when the mode
    // changes. The row attributes tie this markup to row 0.
    screen.screen = [&](int selected, bool pad) {
        ++builds;
        modes.push_back(pad);
        return "<div " + game_menu::row_attrs(0, selected, "") + ">field</div>";
    };
    int hooked = 0;
    screen.on_event = [&](const SDL_Event& e) {
        // Answering false leaves an event to the menu's normal handling, which is how the key
        // presses still switch the mode.
        if (e.type != SDL_EVENT_TEXT_INPUT) return false;
        ++hooked;
        return true;
    };
    menu->open(plain_page("root", 1));
    // This button has no action of its own, so it only brings the menu into pad mode before the
    // page is pushed.
    send(pad_button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER));
    ASSERT_TRUE(menu->pad_mode);
    menu->push(std::move(screen));
    EXPECT_FALSE(menu->text_input_on) << "no text input in pad mode";
    const int before = builds;

    EXPECT_TRUE(key(SDL_SCANCODE_A));
    EXPECT_FALSE(menu->pad_mode);
    EXPECT_GT(builds, before) << "the mode change rebuilt the page";
    EXPECT_FALSE(modes.back());
    EXPECT_TRUE(menu->text_input_on);
    // The flag is true just for the event that switched text input on, so a page can tell that
    // this key was pressed before typing had begun. The next key clears it.
    EXPECT_TRUE(menu->text_started) << "this very key switched text input on";
    EXPECT_TRUE(key(SDL_SCANCODE_B));
    EXPECT_FALSE(menu->text_started) << "only for the event that switched it";
    EXPECT_TRUE(send(of_type(SDL_EVENT_TEXT_INPUT)));
    EXPECT_EQ(hooked, 1) << "the page's hook consumed the text";

    menu->close();
    EXPECT_FALSE(menu->text_input_on) << "closing turns text input off";
}

TEST_F(MenuInput, ClicksAtTheRowsBoxesSelectAndActOnTheRow) {
    logged_page logged;
    menu->open(logged.page());
    // The rows have boxes only after a frame has laid them out. A click before that would have
    // nothing to hit.
    frame();
    click_row(2);
    EXPECT_EQ(menu->selected, 2);
    EXPECT_EQ(logged.log, "A2");

    // A row without activate but with change: a click on the left arrow steps back, elsewhere forward.
    int value = 1;
    // The value starts at 1, the low end of its range of 1 to 5, so a single step back already has
    // to wrap.
    menu_page p;
    p.title = "arrows";
    p.rows.push_back(label_row("first"));
    p.rows.push_back(clamped_row("value", value, 1, 5));
    menu->replace(std::move(p));
    frame();
    const std::vector<menu_box> arrows = menu->boxes("arrow");
    // The first box is the left arrow and the second the right one; the click goes to the middle
    // of the first.
    ASSERT_EQ(arrows.size(), 2u);
    click((arrows[0].left + arrows[0].right) / 2, (arrows[0].top + arrows[0].bottom) / 2);
    EXPECT_EQ(menu->selected, 1);
    EXPECT_EQ(value, 5) << "the left arrow at the start of the range wraps to its end";
    frame();
    // The label lies outside the left arrow, so the click counts as a step forward, from 5 round
    // to 1.
    click_row(1);
    EXPECT_EQ(value, 1) << "the label past the end wraps to the start";

    // Info rows and status lines ignore the mouse.
    menu_page info;
    info.title = "info";
    info.rows.push_back(label_row("a"));
    menu_item heading = label_row("heading");
    heading.info = true;
    info.rows.push_back(heading);
    menu->replace(std::move(info));
    frame();
    float l, t, r, b;
    // An info row does have a box like any other, so the click really lands on it. That row 0
    // stays selected is the menu's choice and not a miss.
    ASSERT_TRUE(menu->row_box(1, l, t, r, b));
    click((l + r) / 2, (t + b) / 2);
    EXPECT_EQ(menu->selected, 0);

    // The right button goes back.
    SDL_Event right = of_type(SDL_EVENT_MOUSE_BUTTON_DOWN);
    // No position is set: going back does not depend on what is under the pointer. On the only
    // page of the stack it closes the menu.
    right.button.button = SDL_BUTTON_RIGHT;
    EXPECT_TRUE(send(right));
    EXPECT_FALSE(menu->shown);
}

TEST_F(MenuInput, HoveringSelectsOnlyAfterTheMouseMoved) {
    logged_page logged;
    menu->open(logged.page());
    frame();
    float l, t, r, b;
    ASSERT_TRUE(menu->row_box(3, l, t, r, b));
    SDL_Event motion = of_type(SDL_EVENT_MOUSE_MOTION);
    motion.motion.x = (l + r) / 2;
    motion.motion.y = (t + b) / 2;
    EXPECT_TRUE(send(motion));
    // The event only records the pointer's new place, so the test draws a frame before it reads
    // the selection.
    frame();
    EXPECT_EQ(menu->selected, 3);
    EXPECT_TRUE(menu->mouse_seen);

    // A rebuild puts another row under the still pointer: it is not selected.
    menu->select(0);
    menu_page shifted = logged.page();
    shifted.rows.insert(shifted.rows.begin(), label_row("new first"));
    menu->replace(std::move(shifted), 0);
    frame();
    EXPECT_EQ(menu->selected, 0);
    EXPECT_FALSE(menu->pointer_moved);
    ASSERT_TRUE(menu->row_box(2, l, t, r, b));
    motion.motion.x = (l + r) / 2;
    motion.motion.y = (t + b) / 2;
    EXPECT_TRUE(send(motion));
    frame();
    EXPECT_EQ(menu->selected, 2) << "once the mouse moves, the row under it is selected";
}

TEST_F(MenuInput, AClickHeldOverAChangeActsOnTheRowWithTheSameKey) {
    // The press comes before the page changes under it; the release maps the
    // markup's row through the record of the last rebuild.
    std::string log;
    // The key is what identifies a row from one page to the next. Its index may change, as "b"
    // does below when a row is inserted above it.
    const auto page = [&](std::vector<std::string> keys) {
        menu_page p;
        p.title = "keyed";
        for (const std::string& k : keys) {
            menu_item r = label_row(k);
            r.key = k;
            r.activate = [&log, k] { log += k; };
            p.rows.push_back(r);
        }
        return p;
    };
    menu->open(page({"a", "b", "c"}));
    frame();
    float l, t, r, b;
    ASSERT_TRUE(menu->row_box(1, l, t, r, b));
    SDL_Event press = of_type(SDL_EVENT_MOUSE_BUTTON_DOWN);
    press.button.button = SDL_BUTTON_LEFT;
    press.button.x = (l + r) / 2;
    press.button.y = (t + b) / 2;
    // The fixture's button state is changed together with the events, so that the menu sees a
    // button that is really held between press and release.
    button = true;
    send(press);
    menu->replace(page({"new", "a", "b", "c"}));  // the refresh waits for the release
    EXPECT_TRUE(menu->refresh_pending);
    // The markup on screen is still the old one, so the release will hit its row 1. The map turns
    // that into the row with key "b" on the new page; without it the click would act on "a".
    EXPECT_EQ(menu->row_at(1), 2) << "markup row 1 was b, now row 2";
    SDL_Event release = press;
    release.type = SDL_EVENT_MOUSE_BUTTON_UP;
    button = false;
    send(release);
    EXPECT_EQ(log, "b");

    // The row is gone: nothing acts.
    frame();
    // The frame has applied the waiting refresh, so "b" is now row 2 in the markup as well, and
    // the second press starts there.
    ASSERT_TRUE(menu->row_box(2, l, t, r, b));
    press.button.x = release.button.x = (l + r) / 2;
    press.button.y = release.button.y = (t + b) / 2;
    button = true;
    send(press);
    menu->replace(page({"new", "a", "c"}));
    button = false;
    send(release);
    // The new page has no row with that key. Acting by index would have run "c", which sits at row
    // 2 now.
    EXPECT_EQ(log, "b");
    // No row maps to no row, so a release outside the rows needs no special case.
    EXPECT_EQ(menu->row_at(-1), -1);
}

} // namespace
