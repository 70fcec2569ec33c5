// Bindings in settings.ini: the lines written for the defaults, a round trip
// through the file's text, and values SDL does not know.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/romset/temp_folder.h"
#include "host/controls/bindings_file.h"
#include "host/files/settings_file.h"

namespace {

using key_map = settings_map;

/// The "key = value" lines of a settings text as the settings reader keeps them.
key_map parse(std::string_view text) {
    // Assigning through the index operator lets a later line of the same key replace an earlier
    // one.
    key_map keys;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // The last line may lack a newline. The test for npos is needed because npos + 1 wraps to
        // 0, which would hand back the whole text and loop forever.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // The separator is three characters, spaces included. In "p2_pad = auto" it starts at 6,
        // so the value starts at 9. A line ending in " = " is kept with an empty value; one
        // without the separator is dropped.
        const std::size_t eq = line.find(" = ");
        if (eq != std::string_view::npos) keys[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 3));
    }
    return keys;
}

// The bindings are plain arrays, so the enum has to become an index before use.
constexpr int act(control_action a) { return action_index(a); }

TEST(BindingsFile, DefaultsAreWrittenByName) {
    std::string out;
    // Player index 1 gives the prefix p2_. The comparison is exact, so it also fixes the order:
    // the pad choice, the keys, then the pad buttons. An empty first slot is written as none,
    // empty second slots get no line, and the four directions have key lines but no pad lines.
    write_bindings(default_bindings(1), out, 1);
    EXPECT_EQ(out,
              "p2_pad = auto\n"
              "p2_key_up = I\n"
              "p2_key_down = K\n"
              "p2_key_left = J\n"
              "p2_key_right = L\n"
              "p2_key_guard = B\n"
              "p2_key_punch = N\n"
              "p2_key_kick = M\n"
              "p2_key_guard_punch = none\n"
              "p2_key_punch_kick = none\n"
              "p2_key_guard_kick = none\n"
              "p2_key_all_three = none\n"
              "p2_key_start = 2\n"
              "p2_key_coin = none\n"
              "p2_key_menu = none\n"
              "p2_pad_guard = x\n"
              "p2_pad_punch = a\n"
              "p2_pad_kick = b\n"
              "p2_pad_guard_punch = y\n"
              "p2_pad_punch_kick = rightshoulder\n"
              "p2_pad_guard_kick = leftshoulder\n"
              "p2_pad_all_three = righttrigger\n"
              "p2_pad_start = start\n"
              "p2_pad_coin = none\n"
              "p2_pad_menu = back\n");
}

TEST(BindingsFile, BothPlayersRoundTrip) {
    // The changes below cover both slots, keys and pad buttons, the triggers, a slot emptied by
    // hand and both forms of pad_id, so the round trip does not rest on the defaults alone.
    player_bindings one = default_bindings(0);
    player_bindings two = default_bindings(1);
    one.key2[act(control_action::up)] = SDL_SCANCODE_W;
    // SDL's name for this key has a space in it, as has the one for right Shift below, so the
    // value must be read as everything after the separator.
    one.key[act(control_action::coin)] = SDL_SCANCODE_KP_5;
    one.pad[act(control_action::coin)] = pad_left_trigger;
    one.pad2[act(control_action::punch)] = SDL_GAMEPAD_BUTTON_LEFT_PADDLE1;
    one.pad_id = "03000000de280000ff11000001000000";
    two.key[act(control_action::punch)] = SDL_SCANCODE_RSHIFT;
    two.pad2[act(control_action::all_three)] = pad_right_trigger;
    two.pad[act(control_action::menu)] = pad_none;
    // "none" is stored and read back as text, just like an id.
    two.pad_id = "none";

    std::string text;
    // write_bindings appends, so both players share one text and the p1_ and p2_ prefixes keep
    // them apart.
    write_bindings(one, text, 0);
    write_bindings(two, text, 1);
    const key_map keys = parse(text);
    // Read over the other player's defaults: every field comes from the file.
    player_bindings back1 = default_bindings(1), back2 = default_bindings(0);
    // Starting from defaults works because their second slots are none. A second slot without a
    // line keeps what the target already held, so a target with something there would not compare
    // equal.
    read_bindings(back1, keys, 0);
    read_bindings(back2, keys, 1);
    EXPECT_EQ(back1, one);
    EXPECT_EQ(back2, two);

    // The second bindings that are none write no line, and a file without them keeps none.
    EXPECT_EQ(text.find("p2_key2_"), std::string::npos);
    EXPECT_EQ(keys.count("p1_key2_up"), 1u);
    EXPECT_EQ(keys.count("p1_key2_down"), 0u);
    EXPECT_EQ(keys.count("p2_pad2_all_three"), 1u);
}

TEST(BindingsFile, MissingKeysKeepTheCurrentValues) {
    player_bindings b = default_bindings(0);
    b.key2[act(control_action::kick)] = SDL_SCANCODE_V;
    // The map holds one line for each player. Reading player 0 must take Q for Punch and leave W
    // alone, as its key begins with p2_.
    read_bindings(b, key_map{{"p1_key_punch", "Q"}, {"p2_key_kick", "W"}}, 0);
    player_bindings want = default_bindings(0);
    want.key2[act(control_action::kick)] = SDL_SCANCODE_V;
    want.key[act(control_action::punch)] = SDL_SCANCODE_Q;
    EXPECT_EQ(b, want);
}

TEST(BindingsFile, ValuesSDLDoesNotKnowReadAsNone) {
    const int punch = act(control_action::punch);
    // The pad flag picks the array to look in. For "LeftTrigger" and "99" the wanted value is
    // asked of SDL, so those rows pin the lookup to SDL's answer and not to a fixed number; the
    // lower-case trigger names give the bindings' own trigger values.
    const struct {
        const char* key;
        const char* value;
        int action;
        bool pad;
        s32 want;
    } rows[] = {
        {"p1_key_punch", "none", punch, false, key_none},
        {"p1_key_punch", "NoSuchKey", punch, false, key_none},
        {"p1_key_punch", "", punch, false, key_none},
        {"p1_key_punch", " X", punch, false, key_none},  // taken whole, not trimmed
        {"p1_key_punch", "Return", punch, false, SDL_SCANCODE_RETURN},
        {"p1_pad_punch", "none", punch, true, pad_none},
        {"p1_pad_punch", "buttonless", punch, true, pad_none},
        {"p1_pad_punch", "lefttrigger", punch, true, pad_left_trigger},
        {"p1_pad_punch", "righttrigger", punch, true, pad_right_trigger},
        {"p1_pad_punch", "LeftTrigger", punch, true, SDL_GetGamepadButtonFromString("LeftTrigger")},
        {"p1_pad_punch", "paddle3", punch, true, SDL_GAMEPAD_BUTTON_RIGHT_PADDLE2},
        {"p1_pad_punch", "99", punch, true, SDL_GetGamepadButtonFromString("99")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.key) + " = '" + r.value + "'");
        player_bindings b = default_bindings(0);
        // The value goes in through the map directly, so an empty string reaches read_bindings
        // without a settings reader in between.
        read_bindings(b, key_map{{r.key, r.value}}, 0);
        EXPECT_EQ(r.pad ? b.pad[r.action] : b.key[r.action], r.want);
        // Whatever was read writes a line that reads back the same.
        std::string text;
        write_bindings(b, text, 0);
        // Player 2's defaults are the start here, so player 1's values have to come out of the
        // text and cannot be left over.
        player_bindings again = default_bindings(1);
        read_bindings(again, parse(text), 0);
        EXPECT_EQ(again, b);
    }
}

// Reading and writing differ on purpose of the format: a pad entry for a direction is accepted
// into either slot, but the next write leaves it out, so it does not outlive a save.
TEST(BindingsFile, DirectionPadEntriesAreReadButNeverWritten) {
    player_bindings b = default_bindings(0);
    read_bindings(b, key_map{{"p1_pad_up", "a"}, {"p1_pad2_left", "b"}}, 0);
    EXPECT_EQ(b.pad[act(control_action::up)], SDL_GAMEPAD_BUTTON_SOUTH);
    EXPECT_EQ(b.pad2[act(control_action::left)], SDL_GAMEPAD_BUTTON_EAST);
    std::string text;
    write_bindings(b, text, 0);
    EXPECT_EQ(text.find("p1_pad_up"), std::string::npos);
    EXPECT_EQ(text.find("p1_pad2_left"), std::string::npos);
}

TEST(BindingsFile, ValuesWithoutANameAreWrittenSafely) {
    // A scancode SDL cannot name is written empty and reads back as none;
    // pad numbers SDL has no string for are written as none.
    const s32 unnamed = 400;
    // Checks the premise first: if SDL gave 400 a name, the empty strings expected below would be
    // wrong.
    ASSERT_STREQ(SDL_GetScancodeName(static_cast<SDL_Scancode>(unnamed)), "");
    player_bindings b = default_bindings(0);
    b.key[act(control_action::guard)] = unnamed;
    // -9 is not key_none, so this second slot does get a line, though an empty second slot gets
    // none. The same holds for -50 in pad2 below.
    b.key2[act(control_action::kick)] = -9;
    b.pad[act(control_action::guard)] = 9999;
    b.pad2[act(control_action::kick)] = -50;
    std::string text;
    write_bindings(b, text, 0);
    const key_map keys = parse(text);
    // at() throws when a key is missing, so these checks prove that the line exists as well as
    // what it holds.
    EXPECT_EQ(keys.at("p1_key_guard"), "");
    EXPECT_EQ(keys.at("p1_key2_kick"), "");
    EXPECT_EQ(keys.at("p1_pad_guard"), "none");
    EXPECT_EQ(keys.at("p1_pad2_kick"), "none");
    player_bindings back = default_bindings(0);
    // Unnameable numbers are not kept through a save: the empty key names and the none of the pad
    // slots both come back as the empty binding.
    read_bindings(back, keys, 0);
    EXPECT_EQ(back.key[act(control_action::guard)], key_none);
    EXPECT_EQ(back.key2[act(control_action::kick)], key_none);
    EXPECT_EQ(back.pad[act(control_action::guard)], pad_none);
    EXPECT_EQ(back.pad2[act(control_action::kick)], pad_none);
}

} // namespace

// Through the settings file itself: both players' bindings and pad choices
// survive a write and a read, and hand-edited lines never break the rest.
namespace {

// Turns the raw bytes into a string so that lines can be added to the end.
std::string file_text(const std::string& path) {
    const std::vector<u8> b = romset_test::read_file(path);
    return {b.begin(), b.end()};
}

TEST(BindingsFile, SettingsFileRoundTripAndHandEditedLines) {
    romset_test::temp_folder dir("qk_bindings");
    const std::string path = dir / "settings.ini";
    user_settings s;
    // Player 1's Guard on Space matters again below, where the edited lines put Space on two of
    // player 2's actions.
    s.p1.key[act(control_action::guard)] = SDL_SCANCODE_SPACE;
    s.p1.pad2[act(control_action::start)] = pad_left_trigger;
    s.p1.pad_id = "030000005e0400008e02000010010000";
    s.p2.key2[act(control_action::menu)] = SDL_SCANCODE_ESCAPE;
    s.p2.pad[act(control_action::coin)] = SDL_GAMEPAD_BUTTON_BACK;
    s.p2.pad[act(control_action::menu)] = pad_none;
    s.p2.pad_id = "none";
    // The rest of the test reads this file, so a failed write ends it here.
    ASSERT_TRUE(write_settings(s, path));
    user_settings back;
    read_settings(back, path);
    EXPECT_EQ(back.p1, s.p1);
    EXPECT_EQ(back.p2, s.p2);

    // Later lines of a key win; names nobody knows are none; one key for
    // two actions is the player's choice and stays; the settings reader
    // takes no line without a value.
    std::string text = file_text(path);
    // The added lines follow the ones just written. Punch, Kick and second Kick of player 1 become
    // none. "p2_pad = " has no value, so pad_id stays "none"; "p1_key_up" has no separator and p3_
    // belongs to no player, so neither changes anything.
    text += "p1_key_punch = NoSuchKey\n"
            "p1_pad_kick = turbo\n"
            "p1_pad2_kick = 77\n"
            "p2_key_punch = Space\n"
            "p2_key_kick = Space\n"
            "p2_pad = \n"
            "p1_key_up\n"
            "p3_key_up = W\n";
    romset_test::write_file(path, std::vector<u8>(text.begin(), text.end()));
    user_settings edited;
    read_settings(edited, path);
    // The expected values start from what was saved, since lines that were not overridden must
    // still count.
    player_bindings want1 = s.p1, want2 = s.p2;
    want1.key[act(control_action::punch)] = key_none;
    want1.pad[act(control_action::kick)] = pad_none;
    want1.pad2[act(control_action::kick)] = pad_none;
    // Space now drives player 2's Punch and Kick as well as player 1's Guard, and all three stay.
    // Reading does not move a key from slot to slot as a capture does.
    want2.key[act(control_action::punch)] = SDL_SCANCODE_SPACE;
    want2.key[act(control_action::kick)] = SDL_SCANCODE_SPACE;
    EXPECT_EQ(edited.p1, want1);
    EXPECT_EQ(edited.p2, want2);
}

} // namespace
