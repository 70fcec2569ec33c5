// The Cheats page (each player's fighter, random opponents, the looks) and
// its Fight switches page. A player's fighter setting is empty (Normal), "*"
// (Random), a seed name (Seed) or "#" and a number (a secret character); the
// seed entries keep what is being typed across the page's rebuilds.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>

#include "core/board/kestrel.h"
#include "host/files/settings_file.h"
#include "host/pages/page_context.h"
#include "host/pages/page_rows.h"
#include "host/pages/root_page.h"
#include "host/menu/fighter_names.h"

using namespace page_rows;

namespace {

// Builds the rows of two menu pages whose closures read and write the live settings, so a row's
// text follows a setting without being rebuilt. Which rows exist, and the help under a secret
// character, are fixed when cheats_page runs, so a change of fighter kind stores the setting first
// and then replaces the whole page. Each build also records the row numbers in the context, and
// the replacing code reads them afterwards to place the cursor. Typing a seed runs from
// start_typing through the captured events to play_seed or leave_typing. The enum's order is the
// stepping order and the index into fighter_row's labels, and its four values allow wrapping with
// & 3.
enum ziraved_kind { kind_normal, kind_random, kind_seed, kind_secret };

std::string& setting_of(user_settings& s, int p) { return p == 0 ? s.random_p1 : s.random_p2; }

// The empty test comes first, so text[0] is always a real character below. Anything not empty, "*"
// or starting with '#' counts as a seed, with no check that the name is known: "#3" is secret,
// "ABC" is a seed.
int kind_of(const std::string& text) {
    if (text.empty()) return kind_normal;
    if (text == "*") return kind_random;
    return text[0] == '#' ? kind_secret : kind_seed;
}

// Without the callback no name is known: play_seed then refuses whatever is typed, and step_kind
// can't bring a last seed back.
bool is_look(page_context& c, const std::string& name) { return c.is_look_name && c.is_look_name(name); }

menu_item heading(tr::text id) {
    menu_item r;
    r.label = tr::get(id);
    r.info = true;
    r.heading = true;
    return r;
}

// Ends typing without touching the setting or the pending mark, so the fighter plays as before and
// a pending seed row stays on the page. The cursor goes to the fighter row.
void leave_typing(page_context& c, int p) {
    seed_entry& e = *c.seeds[static_cast<std::size_t>(p)];
    e.typing = false;
    e.message.clear();
    reopen_cheats_page(c, p, false);
}

/// Enter or the pad's South: a known seed is played; otherwise a line says why not.
bool play_seed(page_context& c, int p) {
    seed_entry& e = *c.seeds[static_cast<std::size_t>(p)];
    e.message.clear();
    if (e.text.empty()) {
        e.message = tr::get(tr::C_SEED_EMPTY);
    } else if (is_look(c, e.text)) {
        // The setting and both flags are settled before the page is rebuilt, because add_sub_row
        // chooses the row from them.
        set_ziraved_setting(c, p, e.text);
        e.typing = e.pending = false;
        reopen_cheats_page(c, p, true);
        return true;
    } else {
        e.message = tr::format(tr::C_SEED_UNKNOWN, {{"seed", e.text}});
    }
    // A refused seed keeps the capture going: the refresh lets the seed row's status closure show
    // the message, and false tells the capture to stay.
    c.menu.refresh_if_open();
    return false;
}

/// The capture while a seed is typed; true ends it. Only letters A to Z count:
/// text input and IME events are left alone.
bool seed_typing_event(page_context& c, int p, const SDL_Event& ev) {
    seed_entry& e = *c.seeds[static_cast<std::size_t>(p)];
    switch (seed_typing_key(e.text, ev)) {
    case seed_key::none: return false;
    case seed_key::edited:
        // The message spoke of the text before this edit.
        e.message.clear();
        c.menu.refresh_if_open();
        return false;
    case seed_key::play: return play_seed(c, p);
    case seed_key::cancel: leave_typing(c, p); return true;
    }
    return false;
}

void start_typing(page_context& c, int p) {
    seed_entry& e = *c.seeds[static_cast<std::size_t>(p)];
    e.typing = true;
    e.text.clear();
    e.message.clear();
    const std::size_t i = static_cast<std::size_t>(p);
    // Built in its own statement because cheats_page rewrites the row numbers that the next line
    // reads; inside the call's arguments the order of the two would be unspecified.
    menu_page page = cheats_page(c);
    c.menu.replace(std::move(page), c.sub_row[i] >= 0 ? c.sub_row[i] : c.ziraved_row[i]);
    c.menu.capture(
        tr::get(tr::C_SEED_HINT), [&c, p](const SDL_Event& ev) { return seed_typing_event(c, p, ev); },
        [&c, p] { leave_typing(c, p); });
}

/// Left and Right on a fighter row: Normal, Random, Seed, Secret character, round again.
void step_kind(page_context& c, int p, int d) {
    seed_entry& e = *c.seeds[static_cast<std::size_t>(p)];
    // A pending seed has "*" stored, so the setting alone would read as Random and a step right
    // would land on Seed again. The mark must be read before the next line clears it.
    int k = e.pending ? kind_seed : kind_of(setting_of(c.settings, p));
    e.typing = e.pending = false;
    e.message.clear();
    // Wraps both ways over the four kinds: Normal with d = -1 gives -1 & 3 = 3, Secret, and Secret
    // with d = 1 gives 4 & 3 = 0, Normal.
    k = (k + d) & 3;
    if (k == kind_normal) {
        set_ziraved_setting(c, p, "");
    } else if (k == kind_random) {
        set_ziraved_setting(c, p, "*");
    } else if (k == kind_secret) {
        set_ziraved_setting(c, p, "#" + std::to_string(e.preset));
    } else {
        // The last seed played comes back; without one, Random until one is typed.
        const std::string& last = p == 0 ? c.settings.random_p1_name : c.settings.random_p2_name;
        if (!last.empty() && is_look(c, last)) {
            set_ziraved_setting(c, p, last);
        } else {
            // The row says Seed while "*" is what is stored, so the fighter is random until a
            // known seed is typed.
            e.pending = true;
            set_ziraved_setting(c, p, "*");
        }
    }
    menu_page page = cheats_page(c);
    c.menu.replace(std::move(page), c.ziraved_row[static_cast<std::size_t>(p)]);
}

menu_item fighter_row(page_context& c, int p) {
    static constexpr tr::text kinds[] = {tr::C_NORMAL, tr::C_RANDOM, tr::C_SEED, tr::C_SECRET};
    user_settings& s = c.settings;
    // The closures hold their own share of the entry, so it lives as long as the row does.
    std::shared_ptr<seed_entry> e = c.seeds[static_cast<std::size_t>(p)];
    menu_item r = value_row(
        p == 0 ? tr::C_P1_ZIRAVED : tr::C_P2_ZIRAVED, tr::C_ZIRAVED_HELP,
        [&s, e, p] { return tr::get(kinds[e->typing || e->pending ? kind_seed : kind_of(setting_of(s, p))]); },
        [&c, p](int d) { step_kind(c, p, d); });
    r.clear = [&c, e, p] {
        // A pending mark left set would keep the label on Seed although the setting is now empty.
        e->typing = e->pending = false;
        set_ziraved_setting(c, p, "");
        reopen_cheats_page(c, p, false);
    };
    return r;
}

/// The row under a fighter row: the seed, or the secret character; none for Normal and Random.
bool add_sub_row(page_context& c, int p, std::vector<menu_item>& rows) {
    static constexpr tr::text about[] = {tr::C_ABOUT_OKET,  tr::C_ABOUT_TALV, tr::C_ABOUT_WENDOV, tr::C_ABOUT_OSSIN,
                                         tr::C_ABOUT_LEDRA, tr::C_ABOUT_FYOR, tr::C_ABOUT_VEXEL};
    user_settings& s = c.settings;
    std::shared_ptr<seed_entry> e = c.seeds[static_cast<std::size_t>(p)];
    // Taken once per build, unlike the value closures below, so a change of kind needs a new page
    // to add or drop this row.
    const int kind = kind_of(setting_of(s, p));
    if (e->typing || e->pending || kind == kind_seed) {
        menu_item r = row(tr::C_SEED, tr::C_SEED_HELP, [&c, p] { start_typing(c, p); });
        r.value = [&s, e, p] {
            if (e->typing) return e->text + "_";
            return e->pending ? tr::get(tr::C_SEED_PENDING) : setting_of(s, p);
        };
        r.status = [e] { return e->typing ? e->message : std::string(); };
        r.status_good = [] { return false; };
        r.sub = true;
        rows.push_back(std::move(r));
        return true;
    }
    if (kind != kind_secret) return false;
    // Keeps the index into the seven texts within 0 to 6.
    const int preset = std::clamp(e->preset, 1, 7);
    menu_item r = value_row(tr::C_CHARACTER, about[preset - 1],
                            [e] { return ziraved_name_text(static_cast<unsigned>(std::clamp(e->preset, 1, 7))); },
                            [&c, e, p](int d) {
                                // The preset counts from 1, so it is taken down to count from 0
                                // for the wrap over 7 and raised again after: preset 3 with d = 1
                                // hands 3 to wrapped.
                                e->preset = wrapped(e->preset + d - 1, 7) + 1;
                                set_ziraved_setting(c, p, "#" + std::to_string(e->preset));
                                // The help text was picked for the old preset at build time, so
                                // the row is built anew with the cursor kept on it.
                                reopen_cheats_page(c, p, true);
                            });
    r.sub = true;
    rows.push_back(std::move(r));
    return true;
}

} // namespace

void set_ziraved_setting(page_context& c, int player, const std::string& text) {
    user_settings& s = c.settings;
    setting_of(s, player) = text;
    // Only a seed is remembered, so stepping through the other kinds leaves the last one for
    // step_kind to bring back. The text may be that remembered string itself, which is then
    // assigned to itself without harm.
    if (!text.empty() && text != "*" && text[0] != '#') (player == 0 ? s.random_p1_name : s.random_p2_name) = text;
    // One player's choice is enough to turn this on; with both empty it follows the random
    // opponents switch.
    s.random_ziraved = !s.random_p1.empty() || !s.random_p2.empty() ? 1 : s.random_opponents;
    s.changed = true;
}

void reopen_cheats_page(page_context& c, int player, bool to_sub_row) {
    menu_page page = cheats_page(c);
    const std::size_t p = static_cast<std::size_t>(player);
    // A sub row number of -1 means the player has none, and the cursor falls back to the fighter
    // row.
    c.menu.replace(std::move(page), to_sub_row && c.sub_row[p] >= 0 ? c.sub_row[p] : c.ziraved_row[p]);
}

menu_page cheats_page(page_context& c) {
    user_settings& s = c.settings;
    hold_restart_baseline(c.baseline, c.board, s);
    for (int p = 0; p < 2; ++p) {
        const std::string& text = setting_of(s, p);
        // The entry's preset follows the stored number, held to 1 to 7: "#9" gives 7, and "#"
        // without a number gives 1. Other kinds leave it alone, so the last character returns when
        // Secret is chosen again.
        if (kind_of(text) == kind_secret)
            c.seeds[static_cast<std::size_t>(p)]->preset = std::clamp(std::atoi(text.c_str() + 1), 1, 7);
    }
    menu_page page = titled_page(tr::P_CHEATS_RESTART);
    page.crumb = tr::get(tr::P_CHEATS);
    std::vector<menu_item>& rows = page.rows;
    rows.push_back(heading(tr::C_H_ZIRAVEDS));
    for (int p = 0; p < 2; ++p) {
        const std::size_t i = static_cast<std::size_t>(p);
        // The number is taken before the push and the sub row's after it, so both name the row
        // just added. Player 2's rows move down by one when player 1 has a sub row.
        c.ziraved_row[i] = static_cast<int>(rows.size());
        rows.push_back(fighter_row(c, p));
        c.sub_row[i] = add_sub_row(c, p, rows) ? static_cast<int>(rows.size()) - 1 : -1;
    }
    rows.push_back(value_row(tr::C_RANDOM_CPU, tr::C_RANDOM_CPU_HELP, [&s] { return on_off(s.random_opponents); },
                             [&s](int) {
                                 s.random_opponents = !s.random_opponents;
                                 // Switching random opponents off leaves this on while either
                                 // player has a fighter setting, the same rule as in
                                 // set_ziraved_setting.
                                 s.random_ziraved = !s.random_p1.empty() ? 1 : (s.random_opponents || !s.random_p2.empty());
                                 s.changed = true;
                             }));
    rows.push_back(heading(tr::C_H_FIGHT));
    menu_item fight = row(tr::C_FIGHT_SWITCHES, tr::C_FIGHT_SWITCHES, [&c] { c.menu.push(fight_switches_page(c)); });
    // Replaces the help given above, which only repeated the label, with the names of the four
    // switches.
    fight.help = join_labels({tr::get(tr::C_INFINITE), tr::get(tr::C_ONE_HIT), tr::get(tr::C_NO_TIME), tr::get(tr::C_RING)});
    fight.value = [&s] { return on_off(s.infinite_energy != 0 || s.one_hit_ko || s.no_time_limit || s.ring_cheat != 0); };
    rows.push_back(std::move(fight));
    rows.push_back(heading(tr::C_H_LOOKS));
    rows.push_back(value_row(tr::C_NUVO_MASK, tr::C_NUVO_MASK_HELP,
                             [&s] { return tr::get(s.nuvo_unmasked ? tr::C_MASK_OFF : tr::C_MASK_ARCADE); },
                             [&c](int) {
                                 c.settings.nuvo_unmasked = !c.settings.nuvo_unmasked;
                                 c.settings.changed = true;
                                 c.board.set_nuvo_unmasked(c.settings.nuvo_unmasked);
                             }));
    rows.push_back(value_row(tr::C_VEXEL_COLOUR, tr::C_VEXEL_COLOUR_HELP,
                             [&s] {
                                 return choice_text({tr::C_VEXEL_CHROME, tr::C_VEXEL_GOLD_P2, tr::C_VEXEL_GOLD},
                                                    s.vexel_colour);
                             },
                             [&c](int d) {
                                 c.settings.vexel_colour = wrapped(c.settings.vexel_colour + d, 3);
                                 c.settings.changed = true;
                                 if (c.set_boss_colour) c.set_boss_colour(c.settings.vexel_colour);
                                 // The menu is open: the still picture shows the new colour at once.
                                 if (c.redraw_paused) c.redraw_paused();
                             }));
    rows.push_back(back_row(c.menu));
    return page;
}

menu_page fight_switches_page(page_context& c) {
    user_settings& s = c.settings;
    menu_page page = titled_page(tr::C_FIGHT_SWITCHES);
    page.rows.push_back(value_row(tr::C_INFINITE, tr::C_INFINITE_HELP,
                                  [&s] {
                                      return choice_text({tr::OFF, tr::P_PLAYER_1, tr::P_PLAYER_2, tr::C_BOTH},
                                                         s.infinite_energy & 3);
                                  },
                                  [&s](int d) {
                                      // Two bits, one for each player: 0 off, 1 player 1, 2 player
                                      // 2, 3 both. The mask wraps either way, so 3 + 1 gives 0 and
                                      // 0 - 1 gives 3.
                                      s.infinite_energy = (s.infinite_energy + d) & 3;
                                      s.changed = true;
                                  }));
    // Two plain on and off rows from one body; the closures copy the member pointer, since the
    // loop's variables are gone when the row is used.
    for (const auto& [label, help, field] : {std::tuple{tr::C_ONE_HIT, tr::C_ONE_HIT_HELP, &user_settings::one_hit_ko},
                                             std::tuple{tr::C_NO_TIME, tr::C_NO_TIME_HELP, &user_settings::no_time_limit}})
        page.rows.push_back(value_row(label, help, [&s, field] { return on_off(s.*field); }, [&s, field](int) {
            s.*field = !(s.*field);
            s.changed = true;
        }));
    page.rows.push_back(value_row(tr::C_RING, tr::C_RING_HELP,
                                  [&s] {
                                      return choice_text({tr::C_RING_NORMAL, tr::C_RING_TINY, tr::C_RING_HUGE},
                                                         s.ring_cheat);
                                  },
                                  [&c](int d) {
                                      c.settings.ring_cheat = wrapped(c.settings.ring_cheat + d, 3);
                                      c.settings.changed = true;
                                      // The board's ring size is worked out from the settings, so
                                      // the new choice must be stored first.
                                      c.board.set_ring_size(ring_for_board(c.settings));
                                  }));
    page.rows.push_back(back_row(c.menu));
    return page;
}
