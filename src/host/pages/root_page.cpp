/*
 * Builds the pause menu's root page as a list of rows whose actions are closures over the menu,
 * the settings and the page builders. open_pause_menu sets the title, then builds the page and
 * hands it to the menu. A row that leads deeper pushes its page when pressed. The closures hold
 * the long-lived objects or copies, not the host record, so the rows don't depend on that record
 * staying alive.
 */
#include "host/pages/root_page.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <memory>

#include "host/files/settings_file.h"
#include "host/pages/page_rows.h"
#include "tr/lookup.h"
#include "host/updates/release_answer.h"

namespace {

using page_rows::row;

/// A row that opens the page its builder makes; inert while the page is not there.
menu_item page_row_or_inert(game_menu& menu, tr::text label, tr::text help, const std::function<menu_page()>& build) {
    if (!build) return row(label, help, nullptr);
    // The builder is copied into the row and runs at each press, so the page is made from the
    // state at that moment.
    return row(label, help, [&menu, build] { menu.push(build()); });
}

/// The update row; it opens a copy of the address taken now. Once pressed the
/// address stands under it: the system's opener reports success as soon as it
/// starts, so a desktop without a browser can't be told from one with.
menu_item update_row(pause_menu_host& h) {
    menu_item r;
    r.label = tr::format(tr::UPD_OUT, {{"v", update_check::strip_v(h.settings.update_tag)}});
    r.help = tr::get(tr::UPD_OUT_HELP);
    r.value = [] { return tr::get(tr::UPD_GET); };
    // Shared by the two closures below and by copies of the row, so a press seen by one is seen by
    // the other.
    auto pressed = std::make_shared<bool>(false);
    r.activate = [open = h.open_url, url = h.settings.update_url, pressed] {
        if (open) open(url);
        *pressed = true;
    };
    r.status = [url = h.settings.update_url, pressed] { return *pressed ? url : std::string(); };
    r.status_good = [] { return true; };
    return r;
}

} // namespace

menu_page root_page(pause_menu_host& h) {
    menu_page page;
    std::vector<menu_item>& rows = page.rows;
    game_menu& menu = h.menu;
    // match_running counts by itself: a match on this machine gets the short page even when the
    // phase reads idle.
    const bool match = h.online_phase == 3 || h.online_phase == 4 || h.match_running;
    if (match) {
        rows.push_back(row(tr::M_RESUME, tr::M_RESUME_MATCH_HELP, [&menu] { menu.close(); }));
        if (h.match_rows) h.match_rows(rows);
        rows.push_back(page_row_or_inert(menu, tr::P_DISPLAY, tr::M_DISPLAY_HELP, h.display));
        rows.push_back(page_row_or_inert(menu, tr::P_SOUND, tr::M_SOUND_HELP, h.sound));
        rows.push_back(page_row_or_inert(menu, tr::P_CONTROLS, tr::M_CONTROLS_MATCH_HELP, h.controls));
        return page;
    }
    rows.push_back(row(tr::M_RESUME, tr::M_RESUME_HELP, [&menu] { menu.close(); }));
    rows.push_back(page_row_or_inert(menu, tr::P_DISPLAY, tr::M_DISPLAY_HELP, h.display));
    rows.push_back(page_row_or_inert(menu, tr::P_SOUND, tr::M_SOUND_HELP, h.sound));
    rows.push_back(page_row_or_inert(menu, tr::P_GAME, tr::M_GAME_HELP, h.game));
    rows.push_back(row(tr::M_ARCADE, tr::M_ARCADE_HELP, h.arcade));
    // Taken before the push, so it is the row's own index: five rows precede it, giving 5. The
    // match page leaves the last value standing.
    h.online_row = static_cast<int>(rows.size());
    rows.push_back(page_row_or_inert(menu, tr::P_ONLINE, tr::M_ONLINE_HELP, h.online));
    rows.push_back(page_row_or_inert(menu, tr::P_CONTROLS, tr::M_CONTROLS_HELP, h.controls));
    rows.push_back(page_row_or_inert(menu, tr::P_CHEATS, tr::M_CHEATS_HELP, h.cheats));
    if (h.update_due && h.update_due()) {
        // A newer release opens the menu on its row once; then on Resume again.
        if (h.settings.update_seen != h.settings.update_tag) {
            // Eight rows stand before this one, so the menu starts at index 8. The tag is noted as
            // seen while the page is built, so the next build keeps the default start.
            page.start_row = static_cast<int>(rows.size());
            h.settings.update_seen = h.settings.update_tag;
            h.settings.changed = true;
        }
        rows.push_back(update_row(h));
    }
    bool& running = h.running;
    rows.push_back(row(tr::M_QUIT, tr::M_QUIT_HELP, [&running] { running = false; }));
    return page;
}

void title_pause_menu(pause_menu_host& h) {
    const tr::text title = h.online_phase == 4   ? tr::TITLE_WATCHING
                           : h.online_phase == 3 ? tr::TITLE_ONLINE_MATCH
                                                 : tr::TITLE_PAUSED;
    h.menu.set_title(tr::get(title));
}

void open_pause_menu(pause_menu_host& h) {
    title_pause_menu(h);
    // The page is built only when it is about to open, because building it can use up the update
    // row's one-time start.
    if (h.menu.loaded() && !h.menu.shown) h.menu.open(root_page(h));
}

menu_item back_row(game_menu& menu) {
    return row(tr::BACK, tr::BACK_HELP, [&menu] { menu.back(); });
}

std::string join_labels(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& t : texts) {
        if (t.empty()) continue;
        // Folds from the left: "a", "b", "c" become the pair of "a" and "b", then the pair of that
        // text and "c".
        joined = joined.empty() ? t : tr::format(tr::LIST_PAIR, {{"a", joined}, {"b", t}});
    }
    return joined;
}

void open_release_page(const std::string& url) {
    if (SDL_OpenURL(url.c_str())) std::fprintf(stderr, "updates: opened %s\n", url.c_str());
    else std::fprintf(stderr, "updates: couldn't open %s: %s\n", url.c_str(), SDL_GetError());
}
