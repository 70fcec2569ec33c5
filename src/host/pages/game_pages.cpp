// The Game page (language, play style, reset, log file, update check) and the
// Arcade page (the game's own options in its EEPROM image, the ring size and
// the way into the arcade's service menu).

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "core/board/kestrel.h"
#include "host/files/settings_file.h"
#include "host/pages/page_context.h"
#include "host/pages/page_rows.h"
#include "host/pages/root_page.h"
#include "tr/language.h"
#include "tr/system_language.h"

using namespace page_rows;

namespace {

/// A row that flips a setting on a step or Enter alike; `after` runs once it changed.
menu_item flip_row(page_context& c, tr::text label, tr::text help, bool user_settings::*field,
                   std::function<void()> after = nullptr) {
    // The row's functions keep a reference to the settings, so the settings must outlive the page.
    user_settings& s = c.settings;
    // The setting and its changed mark are written before `after` runs, so a page rebuilt there
    // already reads the new value.
    const auto flip = [&s, field, after] {
        s.*field = !(s.*field);
        s.changed = true;
        if (after) after();
    };
    // The step's direction is dropped: with two states, left and right both mean the other one.
    menu_item r = value_row(label, help, [&s, field] { return on_off(s.*field); }, [flip](int) { flip(); });
    r.activate = flip;
    return r;
}

using option = kestrel::game_assignment;

/// One of the game's own options: "-" and no steps while the EEPROM image is not valid.
menu_item option_row(page_context& c, tr::text label, tr::text help, option which,
                     std::function<std::string(int)> format) {
    kestrel& board = c.board;
    user_settings& s = c.settings;
    return value_row(
        label, help,
        [&board, which, format] {
            // Read from the board at each call, so the row shows what the board holds and not what
            // a step asked for.
            const int a = board.assignment(which);
            return a < 0 ? std::string("-") : format(a);
        },
        [&board, &s, which](int d) {
            const int a = board.assignment(which);
            // Without this return, a step of +1 from -1 would write 0 as if it were a real choice.
            if (a < 0) return;
            // The sum goes to the board unclamped: at 2, a step of +1 asks for 3. The settings
            // aren't marked changed for the option itself, only for the flags below.
            board.set_assignment(which, a + d);
            // The player's own choice: start-up's one-time adjustments stay away from it.
            if (which == option::language && !s.english_set) {
                s.english_set = true;
                s.changed = true;
            }
            // vs_rounds_3 alone guards both flags, so later steps leave the settings unmarked.
            if (which == option::rounds_vs && !s.vs_rounds_3) {
                s.vs_rounds_set = true;
                s.vs_rounds_3 = true;
                s.changed = true;
            }
        });
}

// The names are copied into a vector the function owns, because the list's own storage ends with
// the caller's expression. A value past the end shows the nearest name: with four names, 7 gives
// the fourth. The list must not be empty, or the clamp's bounds would cross.
std::function<std::string(int)> texts_of(std::initializer_list<tr::text> ids) {
    return [names = std::vector<tr::text>(ids)](int a) {
        return tr::get(names[static_cast<std::size_t>(std::clamp(a, 0, static_cast<int>(names.size()) - 1))]);
    };
}

// The order pairs each size with its name in ring_size_text, and the Ring size row clamps to index
// 4; a new size has to be added in all three places.
constexpr std::array<int, 5> ring_sizes = {0, 1200, 1300, 1400, 1500};

std::string ring_size_text(int size) {
    static constexpr tr::text names[] = {tr::A_RING_DEFAULT, tr::A_RING_SMALL, tr::A_RING_MEDIUM, tr::A_RING_LARGE,
                                         tr::A_RING_XL};
    // A size outside the list, such as 1250, shows the default's name and stays as it is in the
    // settings.
    const auto at = std::find(ring_sizes.begin(), ring_sizes.end(), size);
    return tr::get(names[at == ring_sizes.end() ? 0 : at - ring_sizes.begin()]);
}

} // namespace

menu_page game_page(page_context& c) {
    user_settings& s = c.settings;
    menu_page page = titled_page(tr::P_GAME);
    page.rows.push_back(value_row(tr::G_LANGUAGE, tr::G_LANGUAGE_HELP,
                                  [&s] { return tr::language_row_value(s.language); },
                                  [&c](int d) { step_language(c, d); }));
    page.rows.push_back(value_row(tr::G_PLAY_STYLE, tr::G_PLAY_STYLE_HELP,
                                  [&s] { return tr::get(s.arcade_mode ? tr::G_ARCADE : tr::G_PC); },
                                  [&c](int) {
                                      // Calling an empty std::function throws, so an operation the
                                      // host hasn't set leaves the row without effect.
                                      if (c.switch_play_style) c.switch_play_style();
                                  }));
    page.rows.push_back(row(tr::G_RESET, tr::G_RESET_HELP, [&c] {
        if (c.restart_game) c.restart_game(true);
    }));
    // Logging follows the setting from the next start.
    page.rows.push_back(flip_row(c, tr::G_LOG, tr::G_LOG_HELP, &user_settings::log));
    // The root page's update row depends on it: the pages are built again.
    page.rows.push_back(flip_row(c, tr::G_UPDATES, tr::G_UPDATES_HELP, &user_settings::update_check, [&c] {
        if (c.reopen_game_page) c.reopen_game_page();
    }));
    page.rows.push_back(back_row(c.menu));
    return page;
}

void step_language(page_context& c, int step) {
    tr::language_row_step(c.settings.language, step, c.settings.changed);
    c.menu.apply_language();
    // Rows hold their labels as finished strings, so the rebuild has to come after the language
    // has changed.
    if (c.reopen_game_page) c.reopen_game_page();
}

void reopen_game_page(page_context& c) {
    game_menu& menu = c.menu;
    // Taken before the menu is opened anew, since the selection then belongs to the root page.
    const int saved = menu.selected;
    if (c.set_title) c.set_title();
    if (!c.root_page) return;
    menu_page root = c.root_page();
    const std::string game = tr::get(tr::P_GAME);
    int game_row = 0;
    // The row is looked up by its text in the current language, not by a fixed index; with no
    // match, row 0 is selected.
    for (std::size_t i = 0; i < root.rows.size(); ++i)
        if (root.rows[i].label == game) game_row = static_cast<int>(i);
    menu.open(std::move(root));
    menu.select(game_row);
    // The root's selection is set before this push and the Game page's after it. The saved index
    // still fits because game_page always builds the same six rows: 4 is the update check again.
    menu.push(game_page(c));
    menu.select(saved);
}

menu_page arcade_page(page_context& c) {
    user_settings& s = c.settings;
    menu_page page = titled_page(tr::P_ARCADE);
    const auto number = [](int a) { return std::to_string(a); };
    const auto on = [](int a) { return on_off(a != 0); };
    page.rows.push_back(option_row(c, tr::A_LANGUAGE, tr::A_LANGUAGE_HELP, option::language,
                                   texts_of({tr::A_JAPANESE, tr::A_ENGLISH})));
    // A text's place in the list is the option's value: 0 is Easy, 3 is Hardest.
    page.rows.push_back(option_row(c, tr::A_DIFFICULTY, tr::A_DIFFICULTY_HELP, option::difficulty,
                                   texts_of({tr::A_EASY, tr::A_NORMAL, tr::A_HARD, tr::A_HARDEST})));
    page.rows.push_back(value_row(tr::A_RING_SIZE, tr::A_RING_SIZE_HELP, [&s] { return ring_size_text(s.ring_size); },
                                  [&c](int d) {
                                      const auto at = std::find(ring_sizes.begin(), ring_sizes.end(), c.settings.ring_size);
                                      // An unlisted size counts as index 0, so a step up from it
                                      // gives 1200. From 1300, index 2, a step up gives 1400; at
                                      // 1500 the clamp keeps it there.
                                      const int i = at == ring_sizes.end() ? 0 : static_cast<int>(at - ring_sizes.begin());
                                      c.settings.ring_size = ring_sizes[static_cast<std::size_t>(std::clamp(i + d, 0, 4))];
                                      c.settings.changed = true;
                                      // The Ring cheat's Tiny or Huge stays on the board.
                                      c.board.set_ring_size(ring_for_board(c.settings));
                                  }));
    page.rows.push_back(option_row(c, tr::A_ROUNDS_CPU, tr::A_ROUNDS_CPU_HELP, option::rounds_cpu, number));
    page.rows.push_back(option_row(c, tr::A_ROUNDS_VS, tr::A_ROUNDS_VS_HELP, option::rounds_vs, number));
    page.rows.push_back(option_row(c, tr::A_CONTINUE, tr::A_CONTINUE_HELP, option::continues, on));
    page.rows.push_back(option_row(c, tr::A_DEMO_SOUND, tr::A_DEMO_SOUND_HELP, option::demo_sound, on));
    page.rows.push_back(row(tr::A_SERVICE, tr::A_SERVICE_HELP, [&c] {
        c.menu.close();
        if (c.request_service_menu) c.request_service_menu();
    }));
    page.rows.push_back(back_row(c.menu));
    return page;
}

void open_arcade_page(page_context& c) {
    // The baseline comes before the page, whose rows write to the board at once; taken later, it
    // could already contain a change and no restart would follow.
    hold_restart_baseline(c.baseline, c.board, c.settings);
    c.menu.push(arcade_page(c));
}

int ring_for_board(const user_settings& s) {
    // The cheat hides the setting without altering it: with ring_size 1400 and cheat 2 the board
    // gets 5000, and with any cheat value but 1 or 2 it gets 1400.
    return s.ring_cheat == 1 ? 600 : s.ring_cheat == 2 ? 5000 : s.ring_size;
}
