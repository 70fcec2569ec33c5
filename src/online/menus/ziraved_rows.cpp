/*
 * Builds the fighter row and its Seed row for the settings page and carries out what the player
 * does on them. Stepping the fighter row writes the stored choice; typing on the Seed row runs
 * through a key capture that ends in an accepted seed or a cancel. Both paths share one SeedState
 * and replace the whole page afterwards, because the Seed row exists only while a seed is chosen,
 * pending or being typed.
 */
#include "online/menus/ziraved_rows.h"

#include <array>
#include <memory>
#include <utility>

#include "host/menu/fighter_names.h"
#include "host/menu/game_menu.h"
#include "netgame/choice_codes.h"
#include "online/menus/online_page.h"
#include "online/menus/settings_page.h"
#include "online/online.h"
#include "online/online_settings.h"
#include "tr/lookup.h"

namespace online_menu {

// Kept outside the page because each rebuild makes new rows, which must still find the typed text
// and the flags.
SeedState& seed_state() {
    static SeedState state;
    return state;
}

namespace {

/// The choices in stepping order; "=" stands for a seed and is never stored.
const std::array<const char*, 10> choices{"", "*", "=", "#1", "#2", "#3", "#4", "#5", "#6", "#7"};

/// A stored text that names a seed: not normal, random or a secret character.
bool is_seed(const std::string& stored) { return !stored.empty() && stored != "*" && stored[0] != '#'; }

// The stored text alone is not enough: while a seed is pending the setting holds "*", which would
// otherwise read as random.
bool seed_mode(const OnlineSettings& s) {
    const SeedState& st = seed_state();
    return st.typing || st.pending || is_seed(s.ziraved);
}

/// The secret character a stored "#n" names, read as the match's fighter code reads it; 0 none.
unsigned secret_of(const std::string& stored) {
    if (stored.empty() || stored[0] != '#') return 0;
    const std::string code = qk1net::ziraved_choice_code(stored, {});
    // A code such as "X3" gives 3; any other form gives 0, which choice_text shows as normal.
    return code.size() == 2 && code[0] == 'X' ? static_cast<unsigned>(code[1] - '0') : 0;
}

std::string choice_text(const OnlineSettings& s) {
    if (seed_mode(s)) return tr::get(tr::C_SEED);
    if (s.ziraved == "*") return tr::get(tr::C_RANDOM);
    if (const unsigned n = secret_of(s.ziraved)) return tr::format(tr::C_SECRET_NAMED, {{"name", ziraved_name_text(n)}});
    return tr::get(tr::C_NORMAL);
}

/// What the rows' actions hold.
struct fighter_ctx : page_args {
    int fighter_row;

    bool busy() const { return online->phase != 0; }
    /// The settings page again, on the fighter row (offset 0) or the Seed row (1).
    void rebuild(int offset) const {
        // fighter_row is an index into the page's rows, so the rows above it must come out the
        // same in number for the cursor to land right.
        menu->replace(settings_page(*online, *settings, *menu, on_change), fighter_row + offset);
    }
};

void step_choice(const fighter_ctx& c, int d) {
    if (c.busy()) return;
    OnlineSettings& s = *c.settings;
    SeedState& st = seed_state();
    // A stored text that matches no entry, such as "#9", leaves place at 0 and steps on from
    // normal.
    int place = 0;
    if (seed_mode(s)) {
        place = 2;
    } else {
        for (std::size_t i = 0; i < choices.size(); ++i)
            if (s.ziraved == choices[i]) place = static_cast<int>(i);
    }
    // Adding 10 keeps a step back from going negative: from place 0, d = -1 gives 9, which is
    // "#7", and from 9, d = 1 gives 20 % 10 = 0.
    const std::string next = choices[static_cast<std::size_t>((place + d + 10) % 10)];
    // Cleared before the new choice is applied, since either flag left set would keep seed_mode
    // true after stepping away from the seed.
    st.typing = st.pending = false;
    st.refusal.clear();
    if (next != "=") {
        s.ziraved = next;
    } else if (s.look.empty() || (s.look_known && !s.look_known(s.look))) {
        // No seed to offer yet: Random until one is typed.
        st.pending = true;
        s.ziraved.assign(1, '*');
    } else {
        // look keeps the last accepted seed while other fighters are chosen, so stepping back to
        // the seed restores it.
        s.ziraved = s.look;
    }
    c.on_change();
    c.rebuild(0);
}

/// The capture while a seed is typed; true ends it.
bool seed_event(const fighter_ctx& c, const SDL_Event& e) {
    SeedState& st = seed_state();
    OnlineSettings& s = *c.settings;
    switch (seed_typing_key(st.typed, e)) {
    case seed_key::none: return false;
    case seed_key::edited:
        st.refusal.clear();
        c.menu->refresh_if_open();
        return false;
    case seed_key::cancel:
        // The settings and pending stay untouched, so an earlier seed remains in force and
        // on_change is not called.
        st.typing = false;
        st.refusal.clear();
        c.rebuild(1);
        return true;
    case seed_key::play: break;
    }
    st.refusal.clear();
    // look_known may be unset, and then any text that isn't empty is accepted. A refusal keeps the
    // capture running with the typed text intact, so it can be corrected.
    if (st.typed.empty()) st.refusal = tr::get(tr::C_SEED_EMPTY);
    else if (s.look_known && !s.look_known(st.typed))
        st.refusal = tr::format(tr::C_SEED_UNKNOWN, {{"seed", st.typed}});
    if (!st.refusal.empty()) {
        c.menu->refresh_if_open();
        return false;
    }
    s.look = st.typed;
    s.ziraved = s.look;
    st.typing = st.pending = false;
    c.on_change();
    c.rebuild(1);
    return true;
}

void start_typing(const fighter_ctx& c) {
    if (c.busy()) return;
    SeedState& st = seed_state();
    // Set before the rebuild, so that the new page has its Seed row and shows the typing cursor.
    st.typing = true;
    st.typed.clear();
    st.refusal.clear();
    c.rebuild(1);
    c.menu->capture(
        tr::get(tr::C_SEED_HINT), [c](const SDL_Event& e) { return seed_event(c, e); },
        [c] {
            SeedState& st = seed_state();
            st.typing = false;
            st.refusal.clear();
            c.rebuild(1);
        });
}

}  // namespace

void ziraved_rows(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change,
                  std::vector<menu_item>& rows) {
    // The row count before anything is added is the fighter row's own index; with 4 rows present
    // it is 4 and the Seed row becomes 5. The row actions copy this context but hold plain
    // pointers, so online, settings and menu must outlive the rows.
    const fighter_ctx c{{&online, &settings, &menu, std::move(on_change)}, static_cast<int>(rows.size())};
    const OnlineSettings* s = &settings;

    menu_item fighter;
    fighter.label = tr::get(tr::OS_ZIRAVED);
    fighter.help = tr::get(tr::OS_ZIRAVED_HELP);
    fighter.value = [s] { return choice_text(*s); };
    fighter.change = [c](int d) { step_choice(c, d); };
    rows.push_back(std::move(fighter));
    if (!seed_mode(settings)) return;

    menu_item seed;
    seed.label = tr::get(tr::C_SEED);
    seed.help = tr::get(tr::C_SEED_HELP);
    seed.value = [s] {
        const SeedState& st = seed_state();
        // Typing comes first because a pending flag or an older stored seed can still be set while
        // new text is entered.
        if (st.typing) return st.typed + "_";
        return st.pending ? tr::get(tr::C_SEED_PENDING) : s->ziraved;
    };
    seed.activate = [c] { start_typing(c); };
    seed.status = [] {
        const SeedState& st = seed_state();
        return st.typing ? st.refusal : std::string();
    };
    seed.sub = true;
    rows.push_back(std::move(seed));
}

}  // namespace online_menu
