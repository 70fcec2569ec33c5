/*
 * Builds the online part of the pause menu from the client's phase and room membership, along with
 * two setting rows that can stand on other pages too. The rows hold pointers to the client, the
 * settings and the menu and read them when drawn or pressed, so those three must outlive the page.
 * Membership is looked at first, then the phase, and the early returns keep the sets of rows
 * apart. Actions that end a match or a watch stop the client before they close the menu.
 */
#include "online/menus/match_rows.h"

#include <algorithm>
#include <utility>

#include "host/menu/game_menu.h"
#include "net/room_link.h"
#include "net/session.h"
#include "online/menus/name_pages.h"
#include "online/menus/online_page.h"
#include "online/menus/room2_page.h"
#include "online/online.h"
#include "online/room2.h"
#include "online/shared_texts.h"
#include "tr/lookup.h"

namespace online_menu {

namespace {


// Phase 3 is a match being played and phase 4 one being watched. The delay row relies on this both
// for its text and for passing a new value on to the client.
bool in_match(const Online& online) { return online.phase == 3 || online.phase == 4; }

/// "Leave the match?": Stay (selected when it opens) goes back, Leave ends the match and closes the menu.
menu_page leave_question(Online& online, game_menu& menu) {
    menu_page p;
    p.title = tr::get(tr::MR_LEAVE_Q);
    // Leaving ends the room's membership as well: the question says so.
    p.note = tr::get(online.room2->member ? tr::MR_LEAVE_ROOM_Q_NOTE : tr::MR_LEAVE_Q_NOTE);
    Online* o = &online;
    game_menu* m = &menu;
    p.rows.push_back(row(tr::MR_STAY, [m] { m->back(); }));
    p.rows.push_back(row(tr::MR_LEAVE_GO, [o, m] {
        o->stop_all();
        m->close();
    }));
    return p;
}

/// Enters the watched match's room to play in it; a refusal becomes the status line and a notice.
void play_next(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change) {
    Online* o = &online;
    OnlineSettings* s = &settings;
    game_menu* m = &menu;
    // The code is copied at the press. The name page may stay open for a while, and the room
    // entered afterwards is still the one watched when the row was chosen.
    const std::string code = watch_code_text(online);
    with_name(settings, menu, std::move(on_change), [o, s, m, code] {
        tr::line status;
        if (!o->room2_enter(*s, code, status, true)) {
            o->status = status;
            o->failed_step = 0;
            o->notices.push_back({2, status});
        }
        // The menu closes after a refusal too; the status and the notice set above carry the
        // reason.
        m->close();
    });
}

}  // namespace

std::string playing_text(const Online& online) {
    const qknet::Session* session = online.session.get();
    // Adding 0.5 before the cast rounds to the nearest millisecond: 16.4 gives 16 and 16.5 gives
    // 17. A negative ping or no session gives 0.
    const int ms = session ? static_cast<int>(std::max(0.0, session->ping_ms) + 0.5) : 0;
    std::string text = opponent_name(online) + "   " + tr::format(tr::N_MS, {{"n", std::to_string(ms)}});
    if (online.room_link && online.room_link->via_relay()) text += "   " + tr::get(tr::MR_RELAY);
    if (session && session->interrupted) text += "   " + tr::get(tr::MR_INTERRUPTED);
    return text;
}

menu_item delay_row(Online& online, OnlineSettings& settings, std::function<void()> on_change) {
    Online* o = &online;
    OnlineSettings* s = &settings;
    menu_item r;
    r.label = tr::get(tr::OS_DELAY);
    r.help = tr::get(tr::OS_DELAY_HELP);
    r.value = [o, s] {
        const int d = s->delay;
        // Any negative value reads as Auto. The frame count in use is shown only during a match or
        // a watch, and is 0 while there is no session.
        if (d < 0) {
            if (!in_match(*o)) return tr::get(tr::AUTO);
            const int n = o->session ? o->session->tuning.input_delay : 0;
            return tr::format(tr::AUTO_N, {{"n", std::to_string(n)}});
        }
        if (d == 1) return tr::get(tr::ONE_FRAME);
        return tr::format(tr::N_FRAMES, {{"n", std::to_string(d)}});
    };
    r.change = [o, s, on_change = std::move(on_change)](int step) {
        // A stored value past either end still steps back inside -1..10.
        const int v = std::clamp(s->delay + step, -1, 10);
        // The setting is stored before the client and on_change hear of it, so both find the new
        // value. At 10 a step of +1 leaves 10, yet on_change still runs.
        s->delay = v;
        if (in_match(*o)) o->set_delay(v);
        if (on_change) on_change();
    };
    return r;
}

menu_item connection_row(OnlineSettings& settings, std::function<void()> on_change) {
    OnlineSettings* s = &settings;
    menu_item r;
    r.label = tr::get(tr::OS_CONNECTION);
    r.help = tr::get(tr::OS_CONNECTION_HELP);
    r.value = [s] {
        if (s->connection == 0) return tr::get(tr::OFF);
        if (s->connection == 2) return tr::get(tr::DETAILED);
        return tr::get(tr::ON);
    };
    r.change = [s, on_change = std::move(on_change)](int step) {
        // Out-of-range values count as On, as the value shows them.
        const int now = s->connection == 0 || s->connection == 2 ? s->connection : 1;
        // The values are 0 Off, 1 On and 2 Detailed. A step back is made as two steps forward, so
        // the remainder never goes negative: from 0, step -1 gives (0 + 1 + 1) % 3 = 2.
        s->connection = (now + 1 + (step < 0 ? 1 : 0)) % 3;
        if (on_change) on_change();
    };
    return r;
}

void match_rows(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change,
                std::vector<menu_item>& rows) {
    Online* o = &online;
    OnlineSettings* s = &settings;
    game_menu* m = &menu;
    const bool member = online.room2 && online.room2->member;
    if (member) {
        rows.push_back(row(tr::P_ROOM, [o, s, m, on_change] { m->push(room2_page(*o, *s, *m, on_change)); }));
        if (online.phase == 4) {
            rows.push_back(row(tr::STOP_WATCHING, [o, s, m, on_change] {
                // A member stops only the watching and keeps the place in the room, whose page
                // opens next; stop_all would end the membership as well.
                o->room2_watch(false);
                m->push(room2_page(*o, *s, *m, on_change));
            }));
            return;
        }
        // A member who is neither playing nor watching needs just the room row, since the rows
        // below are about a running match.
        if (online.phase != 3) return;
    } else if (online.phase == 4) {
        rows.push_back(row(tr::STOP_WATCHING, tr::STOP_WATCHING_HELP, [o, m] {
            o->stop_all();
            m->close();
        }));
        // After a randomly chosen watch there is no offer to play next.
        if (!online.watch_random)
            rows.push_back(row(tr::PLAY_NEXT, tr::PLAY_NEXT_HELP,
                               [o, s, m, on_change] { play_next(*o, *s, *m, on_change); }));
        return;
    }
    // A member gets here only in phase 3, but a player without a room gets here in any phase
    // except 4, so the caller decides when to ask for these rows.
    menu_item playing;
    playing.label = tr::get(tr::MR_PLAYING);
    playing.info = true;
    playing.value = [o] { return playing_text(*o); };
    rows.push_back(std::move(playing));
    rows.push_back(delay_row(online, settings, on_change));
    rows.push_back(connection_row(settings, on_change));
    rows.push_back(row(tr::MR_LEAVE, online.room2->member ? tr::MR_LEAVE_ROOM_HELP : tr::MR_LEAVE_HELP,
                       [o, m] { m->push(leave_question(*o, *m)); }));
}

}  // namespace online_menu
