// The Cheats page: the fighter kinds and their sub rows, seed typing with keys
// and with a pad, the secret characters, random opponents, the looks, and the
// Fight switches page; a change undone before closing restarts nothing.
#include "pages_rig.h"

#include <RmlUi/Core/ElementText.h>
#include <RmlUi/Core/ElementUtilities.h>

#include "host/menu/game_menu_private.h"

#include "core/looks/looks_fixture.h"

namespace {

using pages_test::PagesTest;
using pages_test::ring_step;

// Drives the page by row number and reads back labels, values and settings. Row 0 is a heading,
// row 1 is player 1 and row 2 is player 2, but only while player 1 has no sub row: a Character or
// Seed row under player 1 becomes row 2 and pushes everything below it down by one. Random has no
// sub row.
class CheatsPage : public PagesTest {
protected:
    explicit CheatsPage(menu_test::font_set fonts = menu_test::font_set::latin) : PagesTest(fonts) {}
    // The cheats page lies over a plain root page, so the stack holds two pages. Tests count on
    // that to tell whether a key left the page or only ended the typing.
    void open_cheats() {
        open(menu_test::plain_page("root", 2));
        menu->push(cheats_page(*c));
    }
    // Key code and scancode are set apart from each other, so a test can send a key that has only
    // one of them.
    bool key_named(SDL_Keycode k, SDL_Scancode code = SDL_SCANCODE_UNKNOWN) {
        SDL_Event e{};
        e.type = SDL_EVENT_KEY_DOWN;
        e.key.key = k;
        e.key.scancode = code;
        e.key.down = true;
        return send(e);
    }
    // Counts from SDL's scancode for A, as the letters' scancodes follow one another: 'c' is A +
    // 2. Upper case is lowered first. Only letters may be passed; any other character would land
    // on some unrelated key.
    void type(const std::string& letters) {
        for (char ch : letters) key(static_cast<SDL_Scancode>(SDL_SCANCODE_A + (std::tolower(ch) - 'a')));
    }
    // Sends the press alone, with no release after it.
    void pad(SDL_GamepadButton b) {
        SDL_Event e{};
        e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
        e.gbutton.button = static_cast<Uint8>(b);
        e.gbutton.down = true;
        send(e);
    }
    // Player 1 is index 0 and player 2 is index 1, one less than in the row labels.
    const seed_entry& seed(int p) const { return *c->seeds[static_cast<std::size_t>(p)]; }
    /// The label of the selected row.
    std::string selected_label() const { return row(menu->selected).label; }
};

TEST_F(CheatsPage, RowsAndTheKindsRoundInBothDirections) {
    open_cheats();
    EXPECT_EQ(top().title, "Cheats: most changes restart the game");
    EXPECT_EQ(top().crumb, "Cheats");
    EXPECT_EQ(labels(), (std::vector<std::string>{"ZIRAVEDS", "Player 1 fighter", "Player 2 fighter", "Random opponents",
                                                  "FIGHT", "Fight switches", "LOOKS", "Nuvo's mask", "Vexel's colour",
                                                  "Back"}));
    EXPECT_TRUE(row(0).heading && row(0).info);
    // The heading on row 0 is passed over, so the first fighter row starts out selected.
    EXPECT_EQ(menu->selected, 1);
    EXPECT_EQ(row(5).help, "Infinite energy, One-hit KO, No time limit, Ring");
    // Opening the page takes the baseline that restart_due() later compares the settings with.
    EXPECT_TRUE(c->baseline.held);

    // Left from Normal is a secret character, with its row beneath.
    step(1, -1);
    EXPECT_EQ(settings.random_p1, "#1");
    EXPECT_EQ(value(1), "Secret character");
    EXPECT_EQ(row(2).label, "Character");
    EXPECT_TRUE(row(2).sub);
    EXPECT_EQ(value(2), "Oket (Farrow)");
    EXPECT_EQ(row(2).help, tr::get(tr::C_ABOUT_OKET));
    EXPECT_EQ(menu->selected, 1);
    // random_ziraved follows the fighters: it is 1 as soon as one player has a secret character,
    // and 0 again once both are Normal with random opponents off.
    EXPECT_EQ(settings.random_ziraved, 1);
    // Right from a secret character is Normal again; right from Normal, Random.
    step(1, +1);
    EXPECT_EQ(settings.random_p1, "");
    EXPECT_EQ(row(2).label, "Player 2 fighter");
    EXPECT_EQ(settings.random_ziraved, 0);
    step(1, +1);
    EXPECT_EQ(settings.random_p1, "*");
    EXPECT_EQ(value(1), "Random");
    // Player 2's row moves down under player 1's sub row and back.
    step(2, -1);
    // Player 1 is on Random here, which has no sub row, so row 2 is still player 2's and its own
    // Character row opens at 3.
    EXPECT_EQ(settings.random_p2, "#1");
    EXPECT_EQ(c->ziraved_row[1], 2);
    EXPECT_EQ(c->sub_row[1], 3);
    // Delete on a fighter row: Normal, and the sub row goes.
    menu->select(2);
    // clear_row() takes no row and works on the selected one, so the row is selected first. A
    // sub_row of -1 means that the player has none.
    menu->clear_row();
    EXPECT_EQ(settings.random_p2, "");
    EXPECT_EQ(c->sub_row[1], -1);
    EXPECT_EQ(menu->selected, 2);
    EXPECT_TRUE(settings.changed);
}

TEST_F(CheatsPage, CharactersRoundWithinOneToSeven) {
    // Set before the page is made, since the page takes its kind and character from the settings
    // as it is built.
    settings.random_p1 = "#7";
    open_cheats();
    EXPECT_EQ(value(2), "Vexel");
    // The characters go round at both ends: up from 7 is 1, and down from 1 is 7.
    step(2, +1);
    EXPECT_EQ(settings.random_p1, "#1");
    EXPECT_EQ(menu->selected, 2) << "the Character row stays selected";
    step(2, -1);
    EXPECT_EQ(settings.random_p1, "#7");
    // Three steps down from 7 pass 6 and 5 and stop at 4; the two further down reach 2.
    step(2, -1);
    step(2, -1);
    step(2, -1);
    EXPECT_EQ(settings.random_p1, "#4");
    EXPECT_EQ(value(2), "Ossin (Brevik brother)");
    step(2, -1);
    step(2, -1);
    EXPECT_EQ(value(2), "Talv");

    // Odd texts from settings.ini.
    const struct {
        const char* text;
        int preset;
    } odd[] = {{"#", 1}, {"#0", 1}, {"#99", 7}, {"#x", 1}, {"#3", 3}};
    for (const auto& o : odd) {
        SCOPED_TRACE(o.text);
        settings.random_p1 = o.text;
        menu->replace(cheats_page(*c));
        EXPECT_EQ(value(1), "Secret character");
        EXPECT_EQ(seed(0).preset, o.preset);
        step(2, 0 + 1);
        // The step starts from the corrected number, not from the text: "#99" counts as 7 and goes
        // round to "#1", "#x" counts as 1 and becomes "#2", and "#3" becomes "#4".
        EXPECT_EQ(settings.random_p1, std::string("#").append(std::to_string(o.preset % 7 + 1)));
    }
}

TEST_F(CheatsPage, ASeedIsTypedWithKeys) {
    open_cheats();
    // The first choice of Seed: nothing to play yet.
    step(1, +1);
    step(1, +1);
    EXPECT_EQ(value(1), "Seed");
    // Until a seed is accepted the setting holds "*", the same text as for Random. Only `pending`
    // tells the two kinds apart.
    EXPECT_EQ(settings.random_p1, "*");
    EXPECT_TRUE(seed(0).pending);
    EXPECT_EQ(row(2).label, "Seed");
    EXPECT_EQ(value(2), "Enter to type a seed (Random till then)");

    // Entering the Seed row sets the capture hook, which takes the keys until the typing ends.
    enter(2);
    ASSERT_TRUE(menu->capture_hook);
    EXPECT_EQ(menu->selected, 2);
    EXPECT_EQ(value(2), "_");
    EXPECT_EQ(menu->capture_prompt, tr::get(tr::C_SEED_HINT));
    // Enter on nothing: the line under the row says what to do.
    key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(row(2).status(), "Type a seed: a random fighter's name, from its energy bar");
    frame();
    sdl->keep("pages_cheats_seed_message_en");
    key(SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ(row(2).status(), "") << "Backspace on nothing only clears the line";
    // Thirteen letters are sent, and the last one, m, is dropped.
    type("abcdefghijklm");
    EXPECT_EQ(seed(0).text, "ABCDEFGHIJKL") << "12 letters at most, in upper case";
    key(SDL_SCANCODE_1);
    key(SDL_SCANCODE_SPACE);
    // One key press can bring both a key event and a text event. The seed is built from key events
    // alone, so no letter is entered twice.
    SDL_Event text{};
    text.type = SDL_EVENT_TEXT_INPUT;
    text.text.text = "xyz";
    send(text);
    EXPECT_EQ(seed(0).text, "ABCDEFGHIJKL") << "only letters by key";
    // One Backspace for each of the twelve letters leaves the text empty for the next part.
    for (int i = 0; i < 12; ++i) key(SDL_SCANCODE_BACKSPACE);
    // A letter by scancode when the key has no code.
    key_named(0, SDL_SCANCODE_Z);
    key_named(SDLK_E, SDL_SCANCODE_UNKNOWN);
    EXPECT_EQ(seed(0).text, "ZE");
    key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(row(2).status(), "No fighter has the seed ZE");
    EXPECT_TRUE(menu->capture_hook) << "typing goes on";
    // A refused seed stays in the row to be corrected, so its two letters have to be deleted
    // before another is typed.
    for (int i = 0; i < 2; ++i) key(SDL_SCANCODE_BACKSPACE);
    type("karoshi");
    key(SDL_SCANCODE_KP_ENTER);
    EXPECT_FALSE(menu->capture_hook);
    EXPECT_EQ(settings.random_p1, "KAROSHI");
    // The name is kept beside the setting itself. Going back to Normal empties random_p1, and
    // choosing Seed again fills it from this name.
    EXPECT_EQ(settings.random_p1_name, "KAROSHI");
    EXPECT_FALSE(seed(0).pending);
    EXPECT_EQ(value(2), "KAROSHI");
    EXPECT_EQ(menu->selected, 2);

    // Back to Normal and to Seed again: the last seed is played without typing.
    step(1, -1);
    step(1, -1);
    EXPECT_EQ(settings.random_p1, "");
    step(1, +1);
    step(1, +1);
    EXPECT_EQ(settings.random_p1, "KAROSHI");
    EXPECT_FALSE(seed(0).pending);
}

TEST_F(CheatsPage, EscapeBackAndCloseCancelTypingAndAPendingSeedStaysPending) {
    open_cheats();
    // Player 1 is on Normal without a sub row, so player 2's fighter is row 2 and the Seed row is
    // 3.
    step(2, +1);
    step(2, +1);
    ASSERT_TRUE(seed(1).pending);
    enter(3);
    type("ab");
    key(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(menu->capture_hook);
    EXPECT_FALSE(seed(1).typing);
    EXPECT_TRUE(seed(1).pending);
    // The unfinished letters stay in the entry, but the row shows its prompt again and the setting
    // never receives them.
    EXPECT_EQ(seed(1).text, "AB");
    EXPECT_EQ(menu->stack.size(), 2u) << "Escape ended only the typing";
    EXPECT_EQ(menu->selected, 2) << "the fighter row";
    EXPECT_EQ(value(3), "Enter to type a seed (Random till then)");

    // back() ends the typing and leaves the page as well, so the stack drops to one where Escape
    // kept two.
    enter(3);
    menu->back();
    EXPECT_FALSE(seed(1).typing);
    EXPECT_EQ(menu->stack.size(), 1u);
    // The seed entries outlive the page. The new page finds `pending` still set and shows the Seed
    // row at 3, although the setting says "*" as it would for Random.
    menu->push(cheats_page(*c));
    enter(3);
    menu->close();
    EXPECT_FALSE(seed(1).typing);
    EXPECT_TRUE(seed(1).pending);
    EXPECT_EQ(settings.random_p2, "*");
}

TEST_F(CheatsPage, ASeedIsTypedWithAPad) {
    settings.random_p1 = "ZENITH";
    open_cheats();
    EXPECT_EQ(value(1), "Seed");
    EXPECT_EQ(value(2), "ZENITH");
    enter(2);
    // Typing starts from an empty text, not from ZENITH. Up on nothing gives A, and up again gives
    // B.
    pad(SDL_GAMEPAD_BUTTON_DPAD_UP);
    EXPECT_EQ(seed(0).text, "A");
    pad(SDL_GAMEPAD_BUTTON_DPAD_UP);
    EXPECT_EQ(seed(0).text, "B");
    // Down goes from B to A and then round to Z.
    pad(SDL_GAMEPAD_BUTTON_DPAD_DOWN);
    pad(SDL_GAMEPAD_BUTTON_DPAD_DOWN);
    EXPECT_EQ(seed(0).text, "Z");
    // Right adds a letter equal to the last one, so Z becomes ZZ. Left removes one, and the third
    // left finds nothing to remove. Right on an empty text starts at A.
    pad(SDL_GAMEPAD_BUTTON_DPAD_RIGHT);
    EXPECT_EQ(seed(0).text, "ZZ");
    pad(SDL_GAMEPAD_BUTTON_DPAD_LEFT);
    pad(SDL_GAMEPAD_BUTTON_DPAD_LEFT);
    pad(SDL_GAMEPAD_BUTTON_DPAD_LEFT);
    EXPECT_EQ(seed(0).text, "");
    pad(SDL_GAMEPAD_BUTTON_DPAD_RIGHT);
    EXPECT_EQ(seed(0).text, "A");
    pad(SDL_GAMEPAD_BUTTON_SOUTH);
    EXPECT_EQ(row(2).status(), "No fighter has the seed A");
    pad(SDL_GAMEPAD_BUTTON_EAST);
    EXPECT_FALSE(menu->capture_hook);
    EXPECT_FALSE(seed(0).typing);
    EXPECT_EQ(menu->selected, 1) << "B leaves typing on the fighter row";
    // Cancelling leaves the seed that was set before the typing began.
    EXPECT_EQ(settings.random_p1, "ZENITH");

    // A lower-case seed from settings.ini is a seed as it stands.
    settings.random_p1 = "zenith";
    menu->replace(cheats_page(*c));
    EXPECT_EQ(value(1), "Seed");
    EXPECT_EQ(value(2), "zenith");
}

TEST_F(CheatsPage, RandomOpponentsAndTheLooks) {
    const user_settings& s = settings;
    // Each case gives a row, a preparation, a step, the value then shown, a check and the calls
    // expected. A step of 0 ends where +1 would: from colour 2 the row goes to 0. Turning random
    // opponents off leaves random_ziraved at 1 while player 2 is still random, and the mask must
    // change on the board as well as in the settings.
    run_cases(cheats_page, {
        {"random opponents on", 3, nullptr, +1, "On", [&] { return s.random_opponents && s.random_ziraved == 1; }, ""},
        {"random opponents off", 3, [&] { settings.random_opponents = true; settings.random_ziraved = 1; }, 0, "Off",
         [&] { return !s.random_opponents && s.random_ziraved == 0; }, ""},
        {"random opponents off with a random player 2", 3,
         [&] { settings.random_opponents = true; settings.random_p2.assign(1, '*'); }, -1, "Off",
         [&] { return s.random_ziraved == 1; }, ""},
        {"mask comes off", 7, nullptr, +1, "Comes off", [&] { return s.nuvo_unmasked && board->nuvo_unmasked; }, ""},
        {"mask as the arcade", 7, [&] { settings.nuvo_unmasked = true; board->set_nuvo_unmasked(true); }, 0,
         "As the arcade", [&] { return !s.nuvo_unmasked && !board->nuvo_unmasked; }, ""},
        {"Vexel gold", 8, nullptr, +1, "Gold", [&] { return s.vexel_colour == 2; }, "set_boss_colour 2; redraw_paused"},
        {"Vexel gold wraps to chrome", 8, [&] { settings.vexel_colour = 2; }, 0, "Chrome (arcade)", nullptr,
         "set_boss_colour 0; redraw_paused"},
        {"Vexel chrome -1 wraps to gold", 8, [&] { settings.vexel_colour = 0; }, -1, "Gold", nullptr,
         "set_boss_colour 2; redraw_paused"},
    });
}

TEST_F(CheatsPage, FightSwitches) {
    const user_settings& s = settings;
    // Infinite energy is 0 for Off, 1 for player 1 and 3 for both, and goes round from 3 to 0 and
    // back. The ring cheat is 0, 1 or 2 for Normal, Tiny and Huge. Tiny and Huge set steps of 30
    // and 250 on the board, while Normal returns to the player's own ring size: 1400 gives 70.
    run_cases(fight_switches_page, {
        {"infinite energy for player 1", 0, nullptr, +1, "Player 1", [&] { return s.infinite_energy == 1; }, ""},
        {"infinite energy Both +1 is Off", 0, [&] { settings.infinite_energy = 3; }, 0, "Off",
         [&] { return s.infinite_energy == 0; }, ""},
        {"infinite energy Off -1 is Both", 0, nullptr, -1, "Both", [&] { return s.infinite_energy == 3; }, ""},
        {"one-hit KO", 1, nullptr, -1, "On", [&] { return s.one_hit_ko; }, ""},
        {"no time limit", 2, nullptr, 0, "On", [&] { return s.no_time_limit; }, ""},
        {"ring Normal -1 is Huge", 3, nullptr, -1, "Huge", [&] { return s.ring_cheat == 2 && ring_step(*board) == 250; },
         ""},
        {"ring Tiny", 3, nullptr, +1, "Tiny", [&] { return s.ring_cheat == 1 && ring_step(*board) == 30; }, ""},
        {"ring back to Normal gives the Ring size", 3, [&] { settings.ring_cheat = 2; settings.ring_size = 1400; }, +1,
         "Normal", [&] { return s.ring_cheat == 0 && ring_step(*board) == 70; }, ""},
    });
    open_cheats();
    EXPECT_EQ(value(5), "Off");
    enter(5);
    EXPECT_EQ(top().title, "Fight switches");
    // Row 1 is One-hit KO and row 4 is Back, which returns to the cheats page below. Its row 5
    // then sums up the switches.
    step(1, +1);
    enter(4);
    EXPECT_EQ(menu->stack.size(), 2u);
    EXPECT_EQ(value(5), "On") << "as soon as any switch is on";
}

TEST_F(CheatsPage, AFighterChangedAndChangedBackRestartsNothing) {
    open_cheats();
    step(1, +1);
    step(8, +1);  // the colour never restarts
    step(1, -1);
    // The fighter is Normal again, as in the baseline, while the colour still differs from it. The
    // result is false only because the colour does not count.
    EXPECT_FALSE(restart_due(c->baseline, *board, settings));
    menu->replace(cheats_page(*c));
    step(1, +1);
    EXPECT_TRUE(restart_due(c->baseline, *board, settings));
}

TEST_F(CheatsPage, ASeedIsOneOfTheRomSetsNamedLooks) {
    // A board with the looks tests' fighters: the Seed row asks its named looks,
    // made at the first lookup.
    const looks_fixture::built fighters = looks_fixture::build(looks_fixture::compact());
    const std::unique_ptr<kestrel> looks_board = looks_fixture::make_board(fighters);
    // The lookup holds a reference to this test's own board, so it is good only while the test
    // runs.
    c->is_look_name = [&](const std::string& name) { return looks_board->look_list().contains(name); };
    std::string listed;
    // The seed must be one the row can accept: at most 12 letters, all from A to Z. The last such
    // name in the list is used.
    for (const auto& [name, seed] : looks_board->look_list())
        if (name.size() <= 12 && name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos) listed = name;
    // Without a name that can be typed, the rest would prove nothing, so the test stops here.
    ASSERT_FALSE(listed.empty());

    open_cheats();
    step(1, +1);
    step(1, +1);
    enter(2);
    type("QEMQEM");
    key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(row(2).status(), "No fighter has the seed QEMQEM");
    for (int i = 0; i < 6; ++i) key(SDL_SCANCODE_BACKSPACE);
    type(listed);
    key(SDL_SCANCODE_RETURN);
    EXPECT_FALSE(menu->capture_hook);
    EXPECT_EQ(settings.random_p1, listed);
}

/// The Cheats page with every face the menus load, for the languages that need their own.
class CheatsPageAllFonts : public CheatsPage {
protected:
    CheatsPageAllFonts() : CheatsPage(menu_test::font_set::all) {}
};

TEST_F(CheatsPageAllFonts, TheSeedPromptKeepsTheGapsBetweenItsKeysAsLaidOut) {
    const struct {
        int language;
        const char* shot;
        std::vector<std::string> before_gaps;  ///< the words a gap of three spaces follows
    } cases[] = {
        {0, "pages_cheats_seed_prompt_en", {"type", "delete", "play it"}},
        {2, "pages_cheats_seed_prompt_ja", {"\u5165\u529b", "\u524a\u9664", "\u6c7a\u5b9a"}},  // 入力, 削除, 決定
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.shot);
        // The settings and the entry from the previous language would leave the fighter on a
        // pending Seed, and two steps to the right would no longer start from Normal.
        settings = user_settings{};
        *c->seeds[0] = seed_entry{};
        tr::set_language(k.language);
        menu->apply_language();
        open_cheats();
        step(1, +1);
        step(1, +1);
        enter(2);
        ASSERT_TRUE(menu->capture_hook);
        // A frame has to be laid out before the note's lines can be read.
        frame();
        sdl->keep(k.shot);

        // The prompt as the layout made its lines: each gap three spaces, drawn three spaces wide.
        Rml::Element* note = element(menu->parts().menu_doc, "note");
        // The check is made on the text after layout, because layout may fold a run of spaces into
        // one that the source text would still show as three.
        const std::string laid_out = menu_test::laid_out_text(note);
        Rml::ElementText* first = menu_test::text_elements(note).at(0);
        // One space is measured in the note's own face, so the expected width of a gap follows the
        // font of each language.
        const int space = Rml::ElementUtilities::GetStringWidth(first, " ");
        for (const std::string& word : k.before_gaps) {
            const std::string gap = menu_test::gap_after(laid_out, word);
            EXPECT_EQ(menu_test::space_count(gap), 3) << "after " << word << " in " << laid_out;
            EXPECT_NEAR(Rml::ElementUtilities::GetStringWidth(first, gap), 3 * space, 1) << word;
        }
        // Closed so that the next language builds its page afresh.
        menu->close();
    }
    // The language is shared by the whole program, so English is put back for the tests that run
    // after this one.
    tr::set_language(0);
    menu->apply_language();
}

} // namespace
