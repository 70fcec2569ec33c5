// The online overlay, the second half of the host's online pass: who is to
// press Start, the banner, the notice card, the connection line or panel,
// and the online page's rebuilds and refreshes.

#include <SDL3/SDL.h>

#include <cstdio>
#include <string>

#include "host/controls/control_names.h"
#include "host/host_program.h"
#include "host/menu/game_menu.h"
#include "host/online/online_pass.h"
#include "online/menus/online_page.h"
#include "online/shared_texts.h"
#include "tr/lookup.h"
#include "net/session.h"
#include "online/online.h"

namespace {

bool playing(const Online& o) { return o.phase == 3 || o.phase == 4; }

/// The Start prompt state: 0 none, 1 this player (the match's start), 2 the
/// other, 3 this player (a rematch), 4 the other (a rematch, shown at most 8 s).
int prompt_state(host_program& h, u64 now, bool vs_over) {
    Online& o = *h.online;
    online_hud& hud = h.online_loop.hud;
    int s = 0;
    if (!playing(o)) {
        hud.dropped_latch = false;
        hud.prompt4_since = 0;
    } else {
        // The dropped card takes over once the session is within 7 s of being given up.
        if (!o.session || !o.session->interrupted) hud.dropped_latch = false;
        else if (!hud.dropped_latch && o.session->seconds_until_lost() < 7 && vs_over) hud.dropped_latch = true;
        if ((h.menu && h.menu->shown) || !vs_over || hud.dropped_latch) {
            hud.prompt4_since = 0;
        } else {
            s = o.start_presses();
            if (s != 4) {
                hud.prompt4_since = 0;
            } else {
                if (hud.prompt4_since == 0) hud.prompt4_since = now;
                if (now - hud.prompt4_since > 8000) s = 0;
            }
        }
    }
    if (s != hud.prompt_state) {
        static const char* const who[] = {"no one", "this player (the match's start)", "the other (the match's start)",
                                          "this player (a rematch)", "the other (a rematch)"};
        if (playing(o)) std::fprintf(stderr, "online: to press Start: %s\n", who[s]);
        hud.prompt_state = s;
    }
    // TODO: rooms: a member of a room sees only state 3.
    return s;
}

void banner(host_program& h, int prompt) {
    Online& o = *h.online;
    game_menu& menu = *h.menu;
    if (o.make_way_ms > 0 && o.session && o.phase == 3 && !o.session->interrupted) {
        menu.banner(tr::get(tr::BANNER_NEXT_IN_LINE), tr::format(tr::BANNER_MAKES_WAY, {{"name", opponent_name(o)}}), "");
    } else if (prompt == 1 || prompt == 3) {
        menu.banner(tr::get(tr::BANNER_PRESS), prompt == 3 ? tr::get(tr::BANNER_FOR_REMATCH) : std::string(),
                    start_control_name(h.controls_view()));
    } else if (prompt == 2 || prompt == 4) {
        menu.banner(tr::format(tr::BANNER_WAITING_FOR, {{"name", opponent_name(o)}}),
                    tr::get(prompt == 2 ? tr::BANNER_TO_PRESS_START : tr::BANNER_TO_PRESS_REMATCH), "");
    } else {
        // TODO: rooms: the ready check and the room's notices come before the prompts.
        menu.banner("", "", "");
    }
}

void notice_card(host_program& h) {
    Online& o = *h.online;
    game_menu& menu = *h.menu;
    // TODO: rooms: a room's table card.
    if (h.online_loop.hud.dropped_latch) {
        const int n = o.session ? o.session->seconds_until_lost() : 0;
        menu.notice(tr::format(tr::BANNER_WAITING_FOR, {{"name", opponent_name(o)}}),
                    tr::format(tr::NOTICE_DROPPED, {{"n", std::to_string(n)}}), tr::get(tr::NOTICE_CARRIES_ON));
    } else if ((o.phase == 1 || o.phase == 2) && o.session && o.session->game_begun) {
        menu.notice(tr::get(tr::NOTICE_STARTING), status_text(o), "");
    } else if (o.phase == 4 && !o.watch_caught_up) {
        menu.notice(tr::get(tr::NOTICE_STARTING), status_text(o), "");
    } else if (o.phase == 4 && o.watch_stalled()) {
        menu.notice(tr::get(tr::MATCH_OVER), watch_status_text(o), "");
    } else {
        menu.notice("", "", "");
    }
}

/// The hosting or joining line of a player who isn't in a match yet.
std::string hosting_line(const host_program& h) {
    const Online& o = *h.online;
    if (h.settings.online.connection == 0 || (o.phase != 1 && o.phase != 2)) return {};
    if (o.session && o.session->game_begun) return {};
    if (o.phase == 2) return status_text(o);
    if (!o.via_lobby) {
        const std::string address = o.local_address.empty() ? tr::get(tr::LINE_NO_NETWORK) : o.local_address;
        return tr::format(tr::LINE_HOSTING_AT, {{"address", address}}) + "   " + status_text(o);
    }
    if (o.random_match) return status_text(o);
    const std::string code = room_code_text(o);
    return (code.empty() ? tr::get(tr::LINE_HOSTING_A_ROOM) : tr::format(tr::LINE_HOSTING_ROOM, {{"code", code}})) +
           "   " + status_text(o);
}

void connection_line(host_program& h, u64 now, bool vs_over) {
    Online& o = *h.online;
    online_hud& hud = h.online_loop.hud;
    game_menu& menu = *h.menu;
    if (playing(o) && (h.settings.online.connection != 0 || o.phase == 4) && vs_over) {
        // The panel at most every 250 ms, at once when the connection drops or comes back.
        const bool interrupted = o.session && o.session->interrupted;
        if (!hud.net_ok || now - hud.net_ms >= 250 || interrupted != hud.stats.interrupted) {
            hud.net_ok = o.fill_net_stats(hud.stats, h.settings.online.connection == 2 && o.phase != 4);
            hud.net_ms = now;
            if (hud.net_ok) menu.set_net_stats(hud.stats);
            else menu.set_net("", 0);
        }
        return;
    }
    hud.net_ok = false;
    menu.set_net(vs_over ? hosting_line(h) : std::string(), 0);
}

/// The online page: rebuilt when the phase or the room code changed,
/// refreshed as the activity goes on.
void online_page(host_program& h, u64 now) {
    Online& o = *h.online;
    online_hud& hud = h.online_loop.hud;
    game_menu& menu = *h.menu;
    const bool capture = static_cast<bool>(menu.capture_hook);
    const std::string code = room_code_text(o);
    if (menu.shown) {
        const bool on_top = !menu.stack.empty() && menu.stack.back().title == tr::get(tr::P_ONLINE);
        const bool phase_changed = o.phase != hud.last_phase;
        // TODO: rooms: a rebuild for a new revision of the room, and the ready check's refresh.
        if ((phase_changed || code != hud.shown_code) && on_top && !capture) {
            menu.replace(h.online_page(), -1);
        } else if (phase_changed && !capture) {
            menu.refresh_if_open();
        } else if (!phase_changed || o.phase <= 2) {
            if (playing(o)) {
                if (!capture && now - hud.last_refresh_ms > 500) {
                    hud.last_refresh_ms = now;
                    menu.refresh_if_open();
                }
            } else if (o.phase == 1 || o.phase == 2) {
                if (now - hud.last_refresh_ms > 250) {
                    hud.last_refresh_ms = now;
                    if (const std::string s = status_text(o); s != hud.shown_status) {
                        hud.shown_status = s;
                        menu.refresh_if_open();
                    }
                }
            } else if (on_top) {
                if (capture) {
                    hud.last_phase = o.phase;
                    return;
                }
                online_menu::menu_poll(o, h.settings.online, menu, [&h] { return h.online_page(); });
            }
        }
    }
    hud.last_phase = o.phase;
    if (!capture) hud.shown_code = code;
}

}  // namespace

void online_overlay(host_program& h, u64 now) {
    if (!h.menu) return;
    // TODO: rooms: a member idle at the room, and its page for one left alone at the table.
    const bool vs_over = now >= h.menu->vs_until;
    const int prompt = prompt_state(h, now, vs_over);
    banner(h, prompt);
    notice_card(h);
    connection_line(h, now, vs_over);
    online_page(h, now);
}
