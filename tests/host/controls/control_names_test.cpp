// The names of controls: the action labels, the pad buttons' display names,
// what key and pad slots show, and player 1's Start control for each kind of
// pad SDL can report.
#include <gtest/gtest.h>

#include <string>

#include "host/controls/bindings_file.h"
#include "host/controls/control_names.h"
#include "tr/lookup.h"
#include "pads_rig.h"

namespace controls_test {
namespace {

TEST(ControlNames, LabelsInActionOrder) {
    const char* english[] = {"Up",           "Down",         "Left",         "Right",     "Guard",
                             "Punch",        "Kick",         "Guard + Punch", "Punch + Kick", "Guard + Kick",
                             "All three",    "Start",        "Coin",         "Menu"};
    for (int a = 0; a < control_action_count; ++a) EXPECT_EQ(control_label_text(a), english[a]) << a;
    EXPECT_EQ(control_label_text(-1), "");
    EXPECT_EQ(control_label_text(control_action_count), "");
}

/// A German keyboard: Z and Y trade places, and the key right of L is Ö.
SDL_Keycode german(SDL_Scancode place) {
    switch (place) {
    case SDL_SCANCODE_Z: return SDLK_Y;
    case SDL_SCANCODE_Y: return SDLK_Z;
    case SDL_SCANCODE_SEMICOLON: return 0xF6;  // ö
    case SDL_SCANCODE_F13: return SDLK_UNKNOWN; // nothing there
    default: return SDL_GetKeyFromScancode(place, SDL_KMOD_NONE, false);
    }
}

TEST(ControlNames, KeysShowTheNamesOfTheKeyboardsLayoutWhileTheFileKeepsTheirPlaces) {
    const struct {
        SDL_Scancode place;
        const char* shown;
    } keys[] = {{SDL_SCANCODE_Z, "Y"}, {SDL_SCANCODE_Y, "Z"}, {SDL_SCANCODE_A, "A"},
                {SDL_SCANCODE_RETURN, "Return"}, {SDL_SCANCODE_KP_ENTER, "Keypad Enter"},
                // A place the layout leaves empty keeps the place's name.
                {SDL_SCANCODE_F13, "F13"}};
    for (const auto& k : keys) EXPECT_EQ(key_name(k.place, german), k.shown) << SDL_GetScancodeName(k.place);
    EXPECT_NE(key_name(SDL_SCANCODE_SEMICOLON, german), key_name(SDL_SCANCODE_SEMICOLON));
    // The system's own layout: this machine's is the US one.
    EXPECT_EQ(key_name(SDL_SCANCODE_Z), "Z");
    EXPECT_EQ(key_name(500), "");
    // settings.ini keeps the place's name, whatever the layout.
    player_bindings b = default_bindings(0);
    b.key[action_index(control_action::punch)] = SDL_SCANCODE_Z;
    std::string text;
    write_bindings(b, text, 0);
    EXPECT_NE(text.find(" = Z\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(" = Y\n"), std::string::npos) << text;
}

TEST(ControlNames, PadButtonNames) {
    struct row {
        int value;
        const char* name;
    };
    const row rows[] = {
        {0, "A"},  {1, "B"},  {2, "X"},  {3, "Y"},  {4, "View"}, {5, "Guide"}, {6, "Start"},
        {7, "Left stick press"}, {8, "Right stick press"}, {9, "LB"}, {10, "RB"}, {11, "D-pad up"},
        {12, "D-pad down"}, {13, "D-pad left"}, {14, "D-pad right"}, {20, "Touchpad click"},
        {100, "LT"}, {101, "RT"}, {-1, "-"},
        // Paddles and misc buttons by SDL's names; values SDL has no name for.
        {15, "misc1"}, {16, "paddle1"}, {19, "paddle4"}, {21, "misc2"},
        {SDL_GAMEPAD_BUTTON_COUNT, "?"}, {99, "?"}, {102, "?"}, {-2, "?"},
    };
    for (const row& r : rows) EXPECT_EQ(pad_button_name(r.value), r.name) << r.value;
}

TEST_F(PadsTest, SlotTextsOfKeysAndPadButtons) {
    player_bindings& b = bindings[1];
    b.key[0] = key_none;
    b.key2[0] = SDL_SCANCODE_KP_ENTER;
    b.pad[4] = pad_right_trigger;
    b.pad2[4] = SDL_GAMEPAD_BUTTON_TOUCHPAD;
    b.pad[5] = SDL_GAMEPAD_BUTTON_RIGHT_PADDLE1;
    b.pad2[5] = SDL_GAMEPAD_BUTTON_DPAD_LEFT;
    b.key[6] = 500;  // SDL has no name for it
    EXPECT_EQ(key_binding_text(view(), 1, 0, 0), "-");
    EXPECT_EQ(key_binding_text(view(), 1, 1, 0), "Keypad Enter");
    EXPECT_EQ(key_binding_text(view(), 1, 0, a_start), "2");
    EXPECT_EQ(key_binding_text(view(), 0, 0, a_start), "1");
    EXPECT_EQ(key_binding_text(view(), 1, 0, 6), "");
    EXPECT_EQ(pad_binding_text(view(), 1, 0, 4), "RT");
    EXPECT_EQ(pad_binding_text(view(), 1, 1, 4), "Touchpad click");
    EXPECT_EQ(pad_binding_text(view(), 1, 0, 5), "paddle1");
    EXPECT_EQ(pad_binding_text(view(), 1, 1, 5), "D-pad left");
    EXPECT_EQ(pad_binding_text(view(), 1, 1, 6), "-");

    // The sticks, D-pad and touchpad follow the language; the button letters don't.
    const int was = tr::language();
    tr::set_language(1);
    EXPECT_EQ(pad_binding_text(view(), 1, 1, 4), tr::get(tr::PAD_TOUCHPAD));
    EXPECT_NE(pad_binding_text(view(), 1, 1, 4), "Touchpad click");
    EXPECT_EQ(pad_binding_text(view(), 1, 0, 4), "RT");
    tr::set_language(was);
}

/// A stick SDL takes as a gamepad of the type its mapping names.
struct typed_pad {
    virtual_stick stick;
    SDL_Gamepad* pad = nullptr;
    typed_pad(const std::string& name, const std::string& type, u16 product) : stick(shape(name, product)) {
        const std::string line =
            stick.guid() + "," + name + ",a:b0,b:b1,x:b2,y:b3,back:b4,start:b6,rightshoulder:b10,type:" + type + ",";
        EXPECT_GE(SDL_AddGamepadMapping(line.c_str()), 0) << SDL_GetError();
        pad = SDL_OpenGamepad(stick.id());
    }
    ~typed_pad() { SDL_CloseGamepad(pad); }
    static stick_shape shape(const std::string& name, u16 product) {
        stick_shape s;
        s.name = name;
        s.buttons = 12;
        s.product = product;
        return s;
    }
};

TEST_F(PadsTest, StartControlNameFollowsThePadsType) {
    struct row {
        const char* type;
        SDL_GamepadType sdl;
        const char* name;
    };
    const row rows[] = {
        {"xboxone", SDL_GAMEPAD_TYPE_XBOXONE, "MENU"},
        {"ps3", SDL_GAMEPAD_TYPE_PS3, "OPTIONS"},
        {"ps4", SDL_GAMEPAD_TYPE_PS4, "OPTIONS"},
        {"ps5", SDL_GAMEPAD_TYPE_PS5, "OPTIONS"},
        {"switchpro", SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO, "+"},
        {"joyconleft", SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_LEFT, "+"},
        {"joyconright", SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT, "+"},
        {"joyconpair", SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR, "+"},
        {"xbox360", SDL_GAMEPAD_TYPE_XBOX360, "START"},
        {"standard", SDL_GAMEPAD_TYPE_STANDARD, "START"},
        {"gamecube", SDL_GAMEPAD_TYPE_GAMECUBE, "START"},
    };
    u16 product = 0x300;
    for (const row& r : rows) {
        SCOPED_TRACE(r.type);
        typed_pad t("typed pad", r.type, ++product);
        ASSERT_NE(t.pad, nullptr) << SDL_GetError();
        ASSERT_EQ(SDL_GetGamepadType(t.pad), r.sdl);
        pads[0] = t.pad;
        EXPECT_EQ(start_control_name(view()), r.name);
        pads[0] = nullptr;
    }
}

TEST_F(PadsTest, StartControlNameFromTheBindingOrTheKey) {
    typed_pad deck("Steam Deck Controller", "ps5", 0x400);
    ASSERT_NE(deck.pad, nullptr);
    pads[0] = deck.pad;
    player_bindings& p1 = bindings[0];
    EXPECT_EQ(start_control_name(view()), "MENU");  // the name decides, not the type
    p1.pad[a_start] = SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER;
    EXPECT_EQ(start_control_name(view()), "RB");
    p1.pad[a_start] = SDL_GAMEPAD_BUTTON_LEFT_STICK;
    EXPECT_EQ(start_control_name(view()), "LEFT STICK PRESS");
    p1.pad[a_start] = pad_right_trigger;
    EXPECT_EQ(start_control_name(view()), "RT");
    // No pad binding: the key's name, in capitals.
    p1.pad[a_start] = pad_none;
    EXPECT_EQ(start_control_name(view()), "1");
    p1.key[a_start] = SDL_SCANCODE_KP_ENTER;
    EXPECT_EQ(start_control_name(view()), "KEYPAD ENTER");
    p1.key[a_start] = key_none;
    EXPECT_EQ(start_control_name(view()), "START");
    // No pad: the key, whatever the pad binding says.
    pads[0] = nullptr;
    p1 = default_bindings(0);
    EXPECT_EQ(start_control_name(view()), "1");
    // Only player 1's controls count.
    pads[1] = deck.pad;
    EXPECT_EQ(start_control_name(view()), "1");
    pads[1] = nullptr;
}

} // namespace
} // namespace controls_test
