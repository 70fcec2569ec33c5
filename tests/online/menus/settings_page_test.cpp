// The online Settings page and its fighter rows, and the More page that leads
// to it: the rows in order, the flips and the max ping's round, the fighter's
// choices and the Seed row typed with keys and a pad, what an activity stops,
// and the secret characters' names.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "menus_support.h"
#include "online_fixture.h"
#include "online/menus/more_page.h"
#include "online/menus/settings_page.h"
#include "online/menus/ziraved_rows.h"
#include "tr/language.h"
#include "tr/lookup.h"

namespace {

using menus_test::key_event;
using menus_test::pad_event;

// The tests run on a real menu stack: a pause page at the bottom, More above it, and Settings
// opened from More. The helpers read the top page afresh on each call, because stepping the
// fighter row puts a new page in place of the old one.
struct SettingsPage : menus_test::OnlineMenuTest {
    void SetUp() override {
        OnlineMenuTest::SetUp();
        // The seed state is shared by all pages and outlives them, so typing or a pending seed
        // from an earlier test would show up here. TearDown clears it again for whatever test runs
        // next.
        online_menu::seed_state() = {};
        // Stands in for the game's own lookup of seeds: BRASK and ZOLA are known, and any other
        // seed is refused.
        settings.look_known = [](const std::string& name) { return name == "BRASK" || name == "ZOLA"; };
        // The pause page gives Back on More a page to land on, and its three rows let a test see
        // that its selection was kept.
        menu->open(menu_test::plain_page("Pause", 3));
        menu->push(online_menu::more_page(online, settings, *menu, counted()));
    }
    void TearDown() override {
        online_menu::seed_state() = {};
        OnlineMenuTest::TearDown();
    }
    /// The settings page opened from More.
    void open_settings() {
        // A fresh More page takes the place of the one on top, with row 1, Settings, selected for
        // activate() to open. More must therefore be on top when this is called; a test that opens
        // Settings twice goes back first.
        menu->replace(online_menu::more_page(online, settings, *menu, counted()), 1);
        menu->activate();
        // A failed ASSERT leaves this helper only, and the calling test runs on.
        ASSERT_EQ(menu->stack.back().title, "Settings");
    }
    // The reference belongs to the page now on top, so it must not be kept over a step or a press
    // that can replace the page. An index past the last row throws.
    const menu_item& row(int i) const { return menu->stack.back().rows.at(static_cast<std::size_t>(i)); }
    // Rows such as Back have no value callback, and calling an empty one would throw, so they read
    // as an empty string.
    std::string value(int i) const { return row(i).value ? row(i).value() : std::string(); }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const menu_item& r : menu->stack.back().rows) out.push_back(r.label);
        return out;
    }
    // change() works on the selected row, hence the select() first. +1 is a step to the right, -1
    // to the left.
    void step(int i, int d) {
        menu->select(i);
        menu->change(d);
    }
    // Leaving out the key code sends SDLK_UNKNOWN, which makes the page fall back on the scan
    // code.
    bool key(SDL_Scancode code, SDL_Keycode k = SDLK_UNKNOWN) { return send(key_event(code, k)); }
    bool pad(SDL_GamepadButton b) { return send(pad_event(b)); }
    // Row 5 is the Seed row only while the fighter row says Seed. Otherwise it is the match chime,
    // and the rows below stand one place higher.
    static constexpr int fighter = 4, seed = 5;
};

TEST_F(SettingsPage, TheMorePageLeadsOnAndBack) {
    // The reference is read only up to the first press below, since a press changes the stack it
    // points into.
    const menu_page& more = menu->stack.back();
    EXPECT_EQ(more.title, "More");
    EXPECT_EQ(more.note, "");
    EXPECT_FALSE(more.screen || more.on_event);
    ASSERT_EQ(more.rows.size(), 3u);
    EXPECT_EQ(more.rows[0].label, "Play by address");
    EXPECT_EQ(more.rows[0].help, tr::get(tr::PLAY_BY_ADDRESS_HELP));
    EXPECT_EQ(more.rows[1].label, "Settings");
    EXPECT_EQ(more.rows[1].help, tr::get(tr::SETTINGS_HELP));
    EXPECT_EQ(more.rows[2].label, "Back");
    EXPECT_EQ(more.rows[2].help, "");
    for (const menu_item& r : more.rows) EXPECT_FALSE(r.value || r.change);
    // Each page it opens comes back to it with its selection; Back leaves for the page below.
    for (const auto& [at, title] : {std::pair{0, "Play by address"}, std::pair{1, "Settings"}}) {
        press(at);
        EXPECT_EQ(menu->stack.back().title, title);
        // Back is the last row on both pages, so its index is taken from the row count.
        press(static_cast<int>(menu->stack.back().rows.size()) - 1);
        EXPECT_EQ(menu->stack.back().title, "More");
        EXPECT_EQ(menu->selected, at);
    }
    menu->select(1);
    press(2);
    // One page left means that More itself was closed, not covered by another page.
    EXPECT_EQ(menu->stack.size(), 1u);
    EXPECT_EQ(menu->selected, 0) << "the pause menu's selection kept";
}

TEST_F(SettingsPage, TheRowsInOrder) {
    open_settings();
    const menu_page& p = menu->stack.back();
    EXPECT_EQ(p.note, "");
    EXPECT_FALSE(p.screen || p.on_event || p.text_input);
    // The stored fighter is the default, Normal, so there are eight rows and no Seed row between
    // "Your fighter" and the chime.
    EXPECT_EQ(labels(), (std::vector<std::string>{"Input delay", "Connection display", "Hide my IP address",
                                                  "Random: max ping", "Your fighter", "Match found chime",
                                                  "Show my Quick Match games in Rooms", "Back"}));
    for (const menu_item& r : p.rows) {
        EXPECT_EQ(r.key, "");
        EXPECT_FALSE(r.info || r.heading || r.sub || r.big || r.clear || r.status);
    }
    EXPECT_EQ(menu->selected, 0);
    EXPECT_EQ(row(7).help, "");
    // The values of untouched settings: the address is shown, any ping will do, and the chime and
    // the listing of Quick Match games are on.
    EXPECT_EQ(value(2), "Off");
    EXPECT_EQ(value(3), "Any");
    EXPECT_EQ(value(fighter), "Normal");
    EXPECT_EQ(value(5), "On");
    EXPECT_EQ(value(6), "On");
    // Back returns to More with its selection.
    press(7);
    EXPECT_EQ(menu->stack.back().title, "More");
    EXPECT_EQ(menu->selected, 1);
}

TEST_F(SettingsPage, FlipsAndTheMaxPingRound) {
    online.set_phase(1, 0);  // also while an activity runs
    open_settings();
    struct Flip {
        int row;
        // A pointer to the member lets one loop run the same steps on three different settings.
        u8 OnlineSettings::*field;
    };
    for (const Flip f : {Flip{2, &OnlineSettings::hide_ip}, Flip{5, &OnlineSettings::chime},
                         Flip{6, &OnlineSettings::quick_listed}}) {
        SCOPED_TRACE(row(f.row).label);
        const u8 was = settings.*f.field;
        changes = 0;
        // With two states both directions do the same. hide_ip goes 0, 1, 0 and then 1 by Enter;
        // the chime goes 1, 0, 1, 0. That makes three changes each, and the value ends opposite to
        // where it began.
        step(f.row, +1);
        EXPECT_EQ(settings.*f.field, was ? 0 : 1);
        step(f.row, -1);
        EXPECT_EQ(settings.*f.field, was);
        press(f.row);  // Enter steps a row without an action
        EXPECT_EQ(settings.*f.field, was ? 0 : 1);
        EXPECT_EQ(value(f.row), was ? "Off" : "On");
        EXPECT_EQ(changes, 3);
    }
    struct Ping {
        s32 from;
        int step;
        const char* shown_before;
        const char* shown_after;
    };
    // The round is closed: right from 250 gives Any, left from Any gives 250. A stored number
    // outside the list is shown as it is but steps as if it were Any, so 120 goes right to 80 and
    // left to 250, not to its neighbours by size.
    const Ping pings[] = {{0, +1, "Any", "80 ms"},      {250, +1, "250 ms", "Any"}, {0, -1, "Any", "250 ms"},
                          {80, -1, "80 ms", "Any"},     {150, +1, "150 ms", "200 ms"},
                          {120, +1, "120 ms", "80 ms"}, {120, -1, "120 ms", "250 ms"},
                          {1000, +1, "1000 ms", "80 ms"}};
    for (const Ping& p : pings) {
        SCOPED_TRACE(p.from);
        settings.max_ping = p.from;
        changes = 0;
        EXPECT_EQ(value(3), p.shown_before);
        step(3, p.step);
        EXPECT_EQ(value(3), p.shown_after);
        EXPECT_EQ(changes, 1);
    }
}

TEST_F(SettingsPage, TheFighterChoices) {
    // The stored string carries the choice: empty is Normal, "*" is Random, "#1" to "#7" are the
    // secret characters, and other text is a seed. The row goes round in the order Normal, Random,
    // Seed, #1 to #7.
    struct Case {
        const char* stored;
        int step;
        const char* hint;  // the remembered seed
        const char* before;
        const char* after;   // the fighter row's value after the step
        const char* stored_after;
    };
    // Stepping onto Seed stores the remembered seed if it is known: "*" with BRASK becomes BRASK.
    // With none, or with the unknown NOBODY, "*" stays stored while the row says Seed. A "#"
    // without a number from 1 to 7 counts as Normal, so "#9" steps right to "*" and "#" steps left
    // to "#7".
    const Case cases[] = {
        {"", +1, "", "Normal", "Random", "*"},
        {"*", +1, "BRASK", "Random", "Seed", "BRASK"},
        {"BRASK", +1, "BRASK", "Seed", "Secret: Oket (Farrow)", "#1"},
        {"", -1, "", "Normal", "Secret: Vexel", "#7"},
        {"#7", +1, "", "Secret: Vexel", "Normal", ""},
        {"#3", +1, "", "Secret: Wendov (early Orvek)", "Secret: Ossin (Brevik brother)", "#4"},
        {"#1", -1, "", "Secret: Oket (Farrow)", "Seed", "*"},
        {"#1", -1, "NOBODY", "Secret: Oket (Farrow)", "Seed", "*"},
        {"#9", +1, "", "Normal", "Random", "*"},
        {"#0", +1, "", "Normal", "Random", "*"},
        {"#", -1, "", "Normal", "Secret: Vexel", "#7"},
        {"#x", +1, "", "Normal", "Random", "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + (c.step > 0 ? " right" : " left"));
        // A seed left pending by the case before would make a stored "*" read as Seed instead of
        // Random.
        online_menu::seed_state() = {};
        settings.ziraved = c.stored;
        settings.look = c.hint;
        open_settings();
        EXPECT_EQ(value(fighter), c.before);
        changes = 0;
        step(fighter, c.step);
        EXPECT_EQ(settings.ziraved, c.stored_after);
        EXPECT_EQ(value(fighter), c.after);
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(menu->selected, fighter) << "the new page opens on the fighter row";
        // The label shows whether the Seed row was put in: without it, row 5 is the chime.
        const bool seeded = std::string(c.after) == "Seed";
        EXPECT_EQ(row(seed).label, seeded ? "Seed" : "Match found chime");
        if (seeded) {
            EXPECT_TRUE(row(seed).sub);
            // A stored "*" with the row at Seed means that no seed is chosen yet, so the row asks
            // for one. Otherwise it shows the remembered seed.
            EXPECT_EQ(value(seed), *c.stored_after == '*' ? "Enter to type a seed (Random till then)" : c.hint);
        }
        // Back to More, the page open_settings() replaces in the next case.
        menu->back();
    }
}

TEST_F(SettingsPage, NothingChangesWhileAnActivityRuns) {
    settings.ziraved = "ZOLA";
    // The flips above still work while an activity runs; the fighter and its seed do not.
    online.set_phase(2, 0);
    open_settings();
    for (const int d : {+1, -1}) step(fighter, d);
    EXPECT_EQ(settings.ziraved, "ZOLA");
    EXPECT_EQ(value(fighter), "Seed");
    // Enter on the Seed row is refused as well: typing does not start and the stored seed stays on
    // show.
    press(seed);
    EXPECT_FALSE(online_menu::seed_state().typing);
    EXPECT_EQ(value(seed), "ZOLA");
    EXPECT_EQ(changes, 0);
}

TEST_F(SettingsPage, TypingASeedWithKeys) {
    settings.ziraved = "ZOLA";
    open_settings();
    press(seed);
    EXPECT_TRUE(online_menu::seed_state().typing);
    EXPECT_EQ(menu->selected, seed);
    // Typing starts with an empty text and a caret, not with the stored ZOLA, which stays in the
    // settings until a new seed is accepted.
    EXPECT_EQ(value(seed), "_");
    // Letters by key code, or by scan code when the key code is none; 12 at most; Backspace.
    for (const char* s = "BRASKABCDEFGH"; *s; ++s) key(SDL_SCANCODE_UNKNOWN, static_cast<SDL_Keycode>(*s - 'A' + 'a'));
    // Thirteen letters were sent; the last one, H, found the text full and was dropped.
    EXPECT_EQ(value(seed), "BRASKABCDEFG_");
    key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
    // With the Backspace before, seven letters go and 12 - 7 = 5 are left: BRASK.
    for (int i = 0; i < 6; ++i) key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
    key(SDL_SCANCODE_A);
    EXPECT_EQ(value(seed), "BRASKA_");
    key(SDL_SCANCODE_1, SDLK_1);  // not a letter: nothing
    // Enter: a seed no fighter has is refused under the row and typing goes on.
    key(SDL_SCANCODE_RETURN, SDLK_RETURN);
    // The refused text is kept, so the player can mend it rather than type it again.
    EXPECT_EQ(row(seed).status(), "No fighter has the seed BRASKA");
    EXPECT_TRUE(online_menu::seed_state().typing);
    // Taking the last A off leaves BRASK, which is known, so the next Enter is accepted.
    key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
    EXPECT_EQ(row(seed).status(), "") << "an edit clears the refusal";
    changes = 0;
    key(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER);
    EXPECT_EQ(settings.ziraved, "BRASK");
    EXPECT_EQ(settings.look, "BRASK") << "the next Seed choice offers it";
    // The typed letters and the refusal did not count as changes; only the accepted seed did.
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(online_menu::seed_state().typing);
    EXPECT_EQ(value(seed), "BRASK");
    EXPECT_EQ(menu->selected, seed);
    EXPECT_EQ(row(seed).status(), "");

    // Empty: refused. Escape: the stored choice as it was, the Seed row still selected.
    press(seed);
    // The text is empty again although BRASK is stored, so Enter has nothing to accept and the row
    // says so.
    key(SDL_SCANCODE_RETURN, SDLK_RETURN);
    EXPECT_EQ(row(seed).status(), tr::get(tr::C_SEED_EMPTY));
    key(SDL_SCANCODE_Z, SDLK_Z);
    // Escape drops the typed Z and leaves the page open; it ends the typing, not the Settings
    // page.
    key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    EXPECT_FALSE(online_menu::seed_state().typing);
    EXPECT_EQ(settings.ziraved, "BRASK");
    EXPECT_EQ(value(seed), "BRASK");
    EXPECT_EQ(menu->selected, seed);
    EXPECT_EQ(menu->stack.back().title, "Settings");
}

TEST_F(SettingsPage, TypingASeedWithAPad) {
    settings.ziraved = "*";
    settings.look = "";
    open_settings();
    step(fighter, +1);  // Seed without a seed to offer: Random till one is typed
    ASSERT_TRUE(online_menu::seed_state().pending);
    // Pending is kept apart from the stored value: the settings still say Random, so a fighter can
    // be chosen though no seed was typed.
    EXPECT_EQ(settings.ziraved, "*");
    // Pending outlives the page.
    menu->back();
    open_settings();
    EXPECT_EQ(value(seed), "Enter to type a seed (Random till then)");
    press(seed);
    struct Move {
        SDL_GamepadButton button;
        const char* typed;
    };
    // The moves build on one another. Up and Down turn the last letter and wrap between A and Z,
    // Right copies it (A, AA), and Left takes it off. On an empty text Up and Down both give A,
    // and Left does nothing. The top button has no part in typing.
    const Move moves[] = {
        {SDL_GAMEPAD_BUTTON_DPAD_UP, "A"},    {SDL_GAMEPAD_BUTTON_DPAD_DOWN, "Z"}, {SDL_GAMEPAD_BUTTON_DPAD_UP, "A"},
        {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, "AA"}, {SDL_GAMEPAD_BUTTON_DPAD_UP, "AB"}, {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, "ABB"},
        {SDL_GAMEPAD_BUTTON_DPAD_LEFT, "AB"},  {SDL_GAMEPAD_BUTTON_DPAD_LEFT, "A"}, {SDL_GAMEPAD_BUTTON_DPAD_LEFT, ""},
        {SDL_GAMEPAD_BUTTON_DPAD_LEFT, ""},    {SDL_GAMEPAD_BUTTON_DPAD_DOWN, "A"}, {SDL_GAMEPAD_BUTTON_DPAD_DOWN, "Z"},
        {SDL_GAMEPAD_BUTTON_NORTH, "Z"},
    };
    for (const Move& m : moves) {
        pad(m.button);
        EXPECT_EQ(online_menu::seed_state().typed, m.typed) << static_cast<int>(m.button);
    }
    // Right copies the last letter up to 12.
    for (int i = 0; i < 14; ++i) pad(SDL_GAMEPAD_BUTTON_DPAD_RIGHT);
    // The text was one Z, so eleven presses fill it and the last three change nothing.
    EXPECT_EQ(online_menu::seed_state().typed, std::string(12, 'Z'));
    // B: typing ends, still Random till a seed is typed.
    pad(SDL_GAMEPAD_BUTTON_EAST);
    // The twelve Z's are thrown away, not stored or checked; the row is back to asking for a seed.
    EXPECT_FALSE(online_menu::seed_state().typing);
    EXPECT_TRUE(online_menu::seed_state().pending);
    EXPECT_EQ(menu->selected, seed);
    // A plays a known seed, spelled on the pad: Z, up to A, ...
    press(seed);
    for (const char c : std::string("ZOLA")) {
        // Right must come first: on the empty text it gives a letter to turn, which back() in the
        // loop needs. From Z, Up wraps to A and on to O, so the loop ends for each letter of the
        // alphabet.
        pad(SDL_GAMEPAD_BUTTON_DPAD_RIGHT);
        while (online_menu::seed_state().typed.back() != c) pad(SDL_GAMEPAD_BUTTON_DPAD_UP);
    }
    pad(SDL_GAMEPAD_BUTTON_SOUTH);
    EXPECT_EQ(settings.ziraved, "ZOLA");
    // An accepted seed ends the pending state, and from here the stored value alone makes the row
    // say Seed.
    EXPECT_FALSE(online_menu::seed_state().pending);
    EXPECT_EQ(value(fighter), "Seed");
    EXPECT_EQ(value(seed), "ZOLA");
    // Stepping the fighter row ends seed mode: the Seed row goes.
    step(fighter, +1);
    // After Seed comes the first secret character. The page is built again without the Seed row,
    // so index 5 is the chime once more.
    EXPECT_EQ(settings.ziraved, "#1");
    EXPECT_EQ(row(seed).label, "Match found chime");
}

}  // namespace
