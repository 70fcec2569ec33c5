/*
 * Chooses and builds the online page that fits the client's state, and keeps the open one current.
 * Each page is a list of rows plus a screen function that gets the rows' indexes, so rows must be
 * added before the screen captures them. Handlers first change the client and then rebuild, which
 * runs the choice again; no page decides by itself what follows it. The order of the choice
 * matters: room membership, a running activity, a failure, a finished match, and last the browser.
 * While the browser shows, menu_poll replaces or redraws it when the list or the player count
 * changes.
 */
#include "online/menus/online_page.h"

#include <SDL3/SDL.h>

#include <utility>

#include "host/menu/game_menu.h"
#include "online/menus/activity_screens.h"
#include "online/menus/browser.h"
#include "online/menus/match_over_screen.h"
#include "online/menus/room2_page.h"
#include "online/menus/screen_texts.h"
#include "online/menus/watch_screens.h"
#include "online/online.h"
#include "online/room2.h"
#include "tr/lookup.h"

namespace online_menu {

namespace {

using ctx = page_args;

/// Appends a row; its index.
int add(menu_page& p, menu_item r) {
    p.rows.push_back(std::move(r));
    // Rows are only appended, so an index handed out here stays right while the page is being
    // built.
    return static_cast<int>(p.rows.size()) - 1;
}

/// A start of an activity: on success the page follows it, else the reason shows on the screen.
std::function<void()> start(const ctx& c, const problem& text, std::function<bool(tr::line&)> go) {
    return [c, text, go = std::move(go)] {
        tr::line status;
        // A started activity gets a new page. A refusal keeps this page and writes into the string
        // its screen also holds, so the reason appears without a rebuild.
        if (go(status)) c.rebuild();
        else *text = tr::render(status);
    };
}

/// Escape (not a repeat) or the pad's East close the menu; the activity goes on.
std::function<bool(const SDL_Event&)> close_hook(game_menu& menu) {
    game_menu* m = &menu;
    return [m](const SDL_Event& e) {
        // Backspace doesn't count here, unlike in back_press. Key repeats are left out so that a
        // held Escape acts once.
        const bool esc = e.type == SDL_EVENT_KEY_DOWN && !e.key.repeat && e.key.scancode == SDL_SCANCODE_ESCAPE;
        const bool east = e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN && e.gbutton.button == SDL_GAMEPAD_BUTTON_EAST;
        if (!esc && !east) return false;
        m->close();
        return true;
    };
}

/// A back press clears the failure and shows the next page.
std::function<bool(const SDL_Event&)> clear_status_hook(const ctx& c) {
    return [c](const SDL_Event& e) {
        if (!back_press(e)) return false;
        // The status has to be empty before the rebuild, or page() would choose the failure page
        // again.
        c.online->status.clear();
        c.rebuild();
        return true;
    };
}

/// STOP of every activity page: the activity (and a held room) stopped.
menu_item stop_row(const ctx& c) {
    return row(tr::BUTTON_STOP, [c] {
        // Stopping comes first because the rebuild reads the phase that stopping changes.
        c.online->stop_all();
        c.rebuild();
    });
}

/// Back of the match-over pages: the match forgotten.
menu_item forget_match_row(const ctx& c) {
    return row(tr::BACK, [c] {
        // page() picks the match-over pages from this record, so it is reset before the rebuild.
        c.online->last_match = Online::LastMatch{};
        c.rebuild();
    });
}

}  // namespace

menu_item row(tr::text label, std::function<void()> activate) {
    menu_item r;
    // The label is looked up when the row is built, not at each draw.
    r.label = tr::get(label);
    r.activate = std::move(activate);
    return r;
}

menu_item row(tr::text label, tr::text help, std::function<void()> activate) {
    menu_item r = row(label, std::move(activate));
    r.help = tr::get(help);
    return r;
}

bool back_press(const SDL_Event& e) {
    // The repeat check covers only the keyboard. Without it, holding Escape or Backspace could
    // leave several pages in a row.
    const bool key = e.type == SDL_EVENT_KEY_DOWN && !e.key.repeat &&
                     (e.key.scancode == SDL_SCANCODE_ESCAPE || e.key.scancode == SDL_SCANCODE_BACKSPACE);
    return key || (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN && e.gbutton.button == SDL_GAMEPAD_BUTTON_EAST);
}

std::function<bool(const SDL_Event&)> back_hook(game_menu& menu) {
    return [m = &menu](const SDL_Event& e) {
        // False leaves the event to others; true tells the menu that it has been dealt with.
        if (!back_press(e)) return false;
        m->back();
        return true;
    };
}

menu_page page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change) {
    // A room membership's page comes first of all, even while watching.
    if (online.room2 && online.room2->member) return room2_page(online, settings, menu, std::move(on_change));
    // The handlers below copy this bundle. It holds pointers, so the client, the settings and the
    // menu must outlive the page, and on_change has moved into it and must be taken from there
    // from now on.
    const ctx c{&online, &settings, &menu, std::move(on_change)};
    menu_page p;
    p.title = tr::get(tr::P_ONLINE);
    const Online* o = &online;
    const OnlineSettings* s = &settings;
    // Phases 1 and 2 are the two sides of an activity that has no match yet. Phase 3 is not
    // singled out and goes on to the choices below.
    const bool activity = online.phase == 1 || online.phase == 2;
    if (online.phase == 4 || activity) {
        // The pages of a running activity: Copy code while hosting by code, then
        // STOP; Escape closes the menu and the activity goes on.
        const bool hosting = online.phase == 1;
        // A random match can run through the lobby too, but its player has no code to share, so it
        // is excluded.
        const bool by_code = activity && !online.random_match && online.via_lobby;
        // The copy row goes in before STOP and so comes first. Hosting by code gives copy 0 and
        // stop 1; in the other cases copy is -1, stop is 0 and the page opens on STOP.
        const int copy =
            by_code && hosting ? add(p, row(tr::BUTTON_COPY_CODE, [o, m = &menu] { copy_room_code(*o, *m); })) : -1;
        const int stop = add(p, stop_row(c));
        p.start_row = copy >= 0 ? copy : stop;
        p.on_event = close_hook(menu);
        // Watching is tested first because the random_match test below doesn't look at the phase.
        if (online.phase == 4)
            p.screen = [o, stop](int selected, bool pad) { return watching_screen(*o, stop, selected, pad); };
        else if (online.random_match)
            p.screen = [o, stop](int selected, bool pad) { return quick_match_screen(*o, stop, selected, pad); };
        else if (by_code)
            p.screen = [o, hosting, copy, stop](int selected, bool pad) {
                return room_code_screen(*o, hosting, copy, stop, selected, pad);
            };
        else
            p.screen = [o, s, hosting, stop](int selected, bool pad) {
                return address_screen(*o, *s, hosting, stop, selected, pad);
            };
        return p;
    }

    // Each page gets its own empty string, so a reason from an earlier page doesn't carry over.
    const problem text = std::make_shared<std::string>();
    const Online::LastMatch& last = online.last_match;
    // A failure is shown ahead of a finished match. The match record stays untouched, so clearing
    // the failure brings the match's page up next.
    if (!tr::render(online.status).empty()) {
        const int again = add(p, row(tr::BUTTON_TRY_AGAIN, start(c, text, [c](tr::line& status) {
                                         return c.online->retry(*c.settings, status);
                                     })));
        const int back = add(p, row(tr::BACK, [c] {
                                 c.online->status.clear();
                                 c.rebuild();
                             }));
        p.start_row = again;
        p.on_event = clear_status_hook(c);
        p.screen = [o, s, again, back, text](int selected, bool pad) {
            return couldnt_connect_screen(*o, *s, again, back, *text, selected, pad);
        };
    } else if (last.valid && last.room_flag) {
        // Without a room text there is nothing to watch again: the row is left out and the screen
        // gets -1. The page opens on Back in both cases.
        int again = -1;
        if (!last.room_text.empty())
            again = add(p, row(tr::BUTTON_WATCH_AGAIN, start(c, text, [c](tr::line& status) {
                                   return c.online->watch_begin(*c.settings, c.online->last_match.room_text, status);
                               })));
        const int back = add(p, forget_match_row(c));
        p.start_row = back;
        p.on_event = close_hook(menu);
        p.screen = [o, again, back, text](int selected, bool pad) {
            return watch_over_screen(*o, again, back, *text, selected, pad);
        };
    } else if (last.valid) {
        const int again = add(p, row(tr::BUTTON_PLAY_AGAIN, start(c, text, [c](tr::line& status) {
                                         return c.online->play_again(*c.settings, status);
                                     })));
        // A new opponent is offered only after a random match. Then the rows are 0, 1 and 2;
        // otherwise again is 0, other is -1 and back is 1.
        int other = -1;
        if (last.random)
            other = add(p, row(tr::BUTTON_NEW_OPPONENT, start(c, text, [c](tr::line& status) {
                                   return c.online->find_random(*c.settings, status);
                               })));
        const int back = add(p, forget_match_row(c));
        p.start_row = again;
        p.on_event = close_hook(menu);
        p.screen = [o, s, again, other, back, text](int selected, bool pad) {
            return match_over_screen(*o, *s, again, other, back, *text, selected, pad);
        };
    } else {
        // The browser fills the page already started here, title included.
        browser_page(online, settings, menu, c.on_change, p, text);
    }
    return p;
}

void rebuild(Online& online, OnlineSettings& settings, game_menu& menu, const std::function<void()>& on_change) {
    // The page is chosen afresh from the client's state, so callers must finish changing that
    // state first.
    menu.replace(page(online, settings, menu, on_change), -1);
}

bool menu_poll(Online& online, const OnlineSettings& s, game_menu& menu, const std::function<menu_page()>& build) {
    // These tests match the ones in page() that lead to the browser. With an activity, a failure
    // or a finished match on show, polling does nothing.
    if (online.phase != 0 || !tr::render(online.status).empty() || online.last_match.valid) return false;
    // Asked before the revisions are compared, so a change it makes at once is noticed in the same
    // poll.
    online.room_list(s, false);
    BrowserState& browser = browser_state();
    // The shown revision isn't updated here. Building the browser page has to do that, or each
    // poll would replace the page again.
    if (static_cast<s32>(online.list_revision) != browser.page_revision) {
        menu.replace(build(), -1);
        return true;
    }
    const s32 n = online.players_online(s);
    if (n != browser.players_shown) {
        // A changed count needs only a redraw, so the page and its selection stay. The count is
        // stored to keep the next poll from redrawing for the same number, and the result stays
        // false because no page was replaced.
        browser.players_shown = n;
        menu.refresh_if_open();
    }
    return false;
}

}  // namespace online_menu
