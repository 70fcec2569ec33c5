// The online overlay, the second half of the host's online pass: who is to
// press Start, the banner, the notice card, the connection line or panel,
// and the online page's rebuilds and refreshes.

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/controls/control_names.h"
#include "host/host_program.h"
#include "host/menu/game_menu.h"
#include "host/online/online_pass.h"
#include "online/shared_texts.h"
#include "tr/lookup.h"
#include "net/session.h"
#include "online/online.h"
#include "online/room2.h"

namespace {

bool playing(const Online& o) { return o.phase == 3 || o.phase == 4; }

const Online::Room2* member_of(const Online& o) { return o.room2->member.get(); }

/// The card of a room's two seats: names and flags, no fighters.
vs_info seats_card(const Online::Room2& m, bool absent_as_mark) {
    vs_info card;
    card.left_plate = tr::get(tr::VS_PLAYER_1);
    card.right_plate = tr::get(tr::VS_PLAYER_2);
    for (int i = 0; i < 2; ++i) {
        const bool here = m.seat_present[i];
        (i == 0 ? card.left_name : card.right_name) = here || !absent_as_mark ? m.seats[i].name : std::string("?");
        (i == 0 ? card.left_country : card.right_country) = here ? m.seats[i].country : std::string();
    }
    return card;
}

/// A room's member idle at the room (no match, a state applied): the
/// room's page for one left alone at the table, the idle card while the
/// menu is closed, the online page over a menu opened by hand. Otherwise
/// the page the pass opened closes itself once the match begins.
void room_idle(host_program& h, u64 now) {
    Online& o = *h.online;
    online_hud& hud = h.online_loop.hud;
    game_menu& menu = *h.menu;
    const Online::Room2* m = member_of(o);
    const bool capture = static_cast<bool>(menu.capture_hook);
    if (!m || o.phase != 0 || !m->state_applied) {
        if (hud.auto_page && menu.shown && menu.stack.size() <= 2 && !menu.stack.empty() &&
            menu.stack.back().title == tr::get(tr::P_ONLINE) && !capture && (playing(o) || o.match_game_started()))
            menu.close();
        hud.alone_since = 0;
        hud.page_pushed = hud.auto_page = hud.alone_opened = false;
        hud.menu_was_open = menu.shown;
        return;
    }
    if (hud.alone_since == 0) hud.alone_since = now;
    const bool alone = m->place == 0 && m->seat_present[0] != m->seat_present[1];
    // Only one who has played at this table: the page is the way to the next challenger.
    if (alone && !hud.alone_opened && h.online_loop.online_board && now - hud.alone_since > 3000 && menu.loaded()) {
        hud.alone_opened = true;
        if (!menu.shown) {
            hud.page_pushed = hud.auto_page = true;
            std::fprintf(stderr, "online: Rooms 2: alone at the table: the room's page\n");
            h.open_online_page();
        }
        hud.menu_was_open = menu.shown;
        return;
    }
    if (!menu.shown) {
        vs_info card = seats_card(*m, true);
        const bool both = m->seat_present[0] && m->seat_present[1];
        if (both && m->place == 0)
            card.line = tr::get(tr::ROOM2_CHIP_YOUR_TURN) + " · " + tr::get(tr::ST_CONNECTING_OPPONENT);
        else if (!both)
            card.line = tr::get(tr::ROOM2_WAITING);
        card.sub = tr::format(tr::ROOM2_CODE, {{"code", room_code_text(o)}}) + "  ·  " + tr::get(tr::ROOM2_IDLE_HINT);
        // The ready check's banner stands where the card's two lines do: it says what matters now.
        if (o.room2_ready_left() >= 0) card.line.clear(), card.sub.clear();
        menu.vs(card, 1.0);
        hud.menu_was_open = false;
        // The card's hint holds every time: the next menu opened on it opens on the room again (a page
        // the pass opened itself is gone with the menu).
        hud.page_pushed = hud.auto_page = false;
        return;
    }
    if (!hud.menu_was_open && !hud.page_pushed && menu.stack.size() == 1 && !capture && menu.loaded()) {
        // A menu opened by hand on a room's idle picture opens on the room.
        hud.page_pushed = true;
        menu.select(h.pause.online_row);
        menu.push(h.online_page());
    }
    hud.menu_was_open = menu.shown;
}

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
    // A room's table starts its matches itself: only a rematch is asked for.
    if (member_of(o) && s != 3) return 0;
    return s;
}

/// The name the ready check's banner says this member plays: the table's holder, else a seat that is there.
std::string holder_name(const Online& o) {
    const Online::Room2* m = member_of(o);
    if (!m) return {};
    if (m->holder == "a") return m->seats[0].name;
    if (m->holder == "b") return m->seats[1].name;
    return m->seat_present[0] ? m->seats[0].name : m->seats[1].name;
}

/// The room's banner (the ready check, then the room's notice); false when none applies.
bool room_banner(host_program& h, u64 now) {
    Online& o = *h.online;
    online_hud& hud = h.online_loop.hud;
    game_menu& menu = *h.menu;
    if (const int left = o.room2_ready_left(); left >= 0) {
        const std::string name = holder_name(o);
        menu.banner(tr::format(tr::ROOM2_GET_READY_N, {{"n", std::to_string(left)}}),
                    name.empty() ? tr::get(tr::ROOM2_CHIP_YOUR_TURN) : tr::format(tr::ROOM2_YOU_PLAY, {{"name", name}}),
                    "");
        if (hud.ready_since == 0) hud.ready_since = now;
        if (std::getenv("QK1_ROOM2_SHOT") != nullptr && !hud.shot_taken && now - hud.ready_since > 1000) {
            hud.shot_taken = true;
            hud.ready_shot = true;
        }
        return true;
    }
    std::string text;
    const int kind = o.room2_notice(text);
    const Online::Room2* m = member_of(o);
    if (kind == 1) {
        menu.banner(tr::format(tr::ROOM2_LOST_NEXT, {{"name", text}}), tr::get(tr::ROOM2_TO_LINE), "");
    } else if (kind == 3) {
        menu.banner(tr::get(tr::ROOM2_YOURE_NEXT), "", "");
    } else if (kind == 5 && m) {
        menu.banner(room2_streak_text(m->streak), tr::format(tr::ROOM2_FORFEIT, {{"name", text}}), "");
    } else {
        return false;
    }
    return true;
}

void banner(host_program& h, int prompt, u64 now) {
    Online& o = *h.online;
    game_menu& menu = *h.menu;
    if (o.make_way_ms > 0 && o.session && o.phase == 3 && !o.session->interrupted) {
        menu.banner(tr::get(tr::BANNER_NEXT_IN_LINE), tr::format(tr::BANNER_MAKES_WAY, {{"name", opponent_name(o)}}), "");
    } else if (room_banner(h, now)) {
    } else if (prompt == 1 || prompt == 3) {
        menu.banner(tr::get(tr::BANNER_PRESS), prompt == 3 ? tr::get(tr::BANNER_FOR_REMATCH) : std::string(),
                    start_control_name(h.controls_view()));
    } else if (prompt == 2 || prompt == 4) {
        menu.banner(tr::format(tr::BANNER_WAITING_FOR, {{"name", opponent_name(o)}}),
                    tr::get(prompt == 2 ? tr::BANNER_TO_PRESS_START : tr::BANNER_TO_PRESS_REMATCH), "");
    } else {
        menu.banner("", "", "");
    }
    // The room's page says it all while the menu is open.
    if (member_of(o) && menu.shown) menu.banner("", "", "");
}

/// What the watcher's player has of the match: frames the lobby holds that
/// it hasn't run, how far through them it is, and whether it still gets more.
u32 feed_backlog(const Online& o) {
    const qknet::watch::Player* p = o.watch_player.get();
    return p && p->held > p->next ? p->held - p->next : 0;
}
u32 feed_percent(const Online& o) {
    const qknet::watch::Player* p = o.watch_player.get();
    if (!p || p->held == 0) return 0;
    return static_cast<u32>(std::min(100.0, static_cast<double>(p->next) * 100.0 / static_cast<double>(p->held)));
}
bool feed_live(const Online& o) {
    const qknet::watch::Player* p = o.watch_player.get();
    if (!p || p->state != 2 || p->held == 0) return false;
    return !(o.lobby_done && o.now_ms - o.grew_ms > 1000.0 + p->target);
}

/// The table card's line while the watcher catches up: the percent never goes down and 0% never shows.
std::string catch_up_text(host_program& h, const std::string& status) {
    Online& o = *h.online;
    online_hud& hud = h.online_loop.hud;
    const u64 match = o.phase == 4 ? o.watch_match : 0;
    if (!feed_live(o)) {
        if (hud.catchup_pct >= 1 && hud.catchup_match == match)
            return tr::format(tr::WATCH_CATCHING_UP, {{"pct", std::to_string(hud.catchup_pct)}});
        return status;
    }
    if (match != hud.catchup_match) {
        hud.catchup_pct = -1;
        hud.catchup_match = match;
        hud.catchup_small = feed_backlog(o) < 300;
    }
    const int p = static_cast<int>(feed_percent(o));
    if (p > hud.catchup_pct && p > 0 && !hud.catchup_small) hud.catchup_pct = p;
    return hud.catchup_pct >= 1 ? tr::format(tr::WATCH_CATCHING_UP, {{"pct", std::to_string(hud.catchup_pct)}})
                                : tr::get(tr::WATCH_GETTING);
}

/// The room's table card: both seats, while the table's match is being connected or caught up with.
bool table_card(host_program& h, u64 now) {
    Online& o = *h.online;
    online_hud& hud = h.online_loop.hud;
    game_menu& menu = *h.menu;
    const Online::Room2* m = member_of(o);
    if (!m || !m->seat_present[0] || !m->seat_present[1] || hud.dropped_latch) return false;
    if (m->table_phase != "CONNECTING" && m->table_phase != "PLAYING") return false;
    bool applies = o.match_game_started();
    if (o.phase == 1 || o.phase == 2) {
        applies = applies || m->seated_session;
    } else if (o.phase == 4) {
        const qknet::watch::Player* p = o.watch_player.get();
        applies = applies || o.watch_stalled() || !o.watch_caught_up ||
                  (m->table_phase == "CONNECTING" && p && o.now_ms - o.grew_ms > 700.0);
    } else {
        applies = false;
    }
    if (!applies) return false;
    if (hud.card_since == 0) hud.card_since = now;
    if (menu.shown) {
        menu.end_vs();
    } else {
        vs_info card = seats_card(*m, false);
        if (o.phase == 4) card.sub = tr::get(tr::WATCHING_HOW_TO_STOP);
        const bool soon = now - hud.card_since <= 3000;
        const std::string status = o.phase == 4 ? watch_status_text(o) : soon ? std::string() : status_text(o);
        if (o.watch_player && !o.watch_caught_up && !o.watch_stalled()) card.line = catch_up_text(h, status);
        else card.line = status;
        menu.vs(card, 1.0);
    }
    menu.notice("", "", "");
    return true;
}

void notice_card(host_program& h, u64 now) {
    Online& o = *h.online;
    game_menu& menu = *h.menu;
    online_hud& hud = h.online_loop.hud;
    if (table_card(h, now)) return;
    hud.card_since = 0;
    hud.catchup_pct = -1;
    hud.catchup_match = 0;
    hud.catchup_small = false;
    const bool room = member_of(o) != nullptr;
    if (hud.dropped_latch) {
        const int n = o.session ? o.session->seconds_until_lost() : 0;
        menu.notice(tr::format(tr::BANNER_WAITING_FOR, {{"name", opponent_name(o)}}),
                    tr::format(tr::NOTICE_DROPPED, {{"n", std::to_string(n)}}), tr::get(tr::NOTICE_CARRIES_ON));
    } else if ((o.phase == 1 || o.phase == 2) && o.session && o.session->game_begun) {
        menu.notice(tr::get(tr::NOTICE_STARTING), status_text(o), "");
    } else if (o.phase == 4 && room) {
        // A room's watcher: a stall is the table's business, shown on its card.
        if (!o.watch_stalled() && !o.watch_caught_up) menu.notice(tr::get(tr::NOTICE_STARTING), status_text(o), "");
        else menu.notice("", "", "");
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
        const Online::Room2* m = member_of(o);
        const int revision = m ? m->page_revision * 4 + 1 + (o.phase == 4 ? 2 : 0) : 0;
        if (revision != hud.shown_revision && on_top && !capture) {
            menu.replace(h.online_page(), -1);
            hud.shown_revision = revision;
        } else if (o.room2_ready_left() >= 0 && on_top && now - hud.last_refresh_ms >= 251) {
            // The ready check's seconds count down on the page too.
            hud.last_refresh_ms = now;
            menu.refresh_if_open();
        } else if ((phase_changed || code != hud.shown_code) && on_top && !capture) {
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
                if (h.online_pages.poll)
                    h.online_pages.poll(o, h.settings.online, menu, [&h] { return h.online_page(); });
            }
        }
    }
    hud.last_phase = o.phase;
    if (!capture) hud.shown_code = code;
}

}  // namespace

void online_overlay(host_program& h, u64 now) {
    if (!h.menu) return;
    room_idle(h, now);
    const bool vs_over = now >= h.menu->vs_until;
    const int prompt = prompt_state(h, now, vs_over);
    banner(h, prompt, now);
    notice_card(h, now);
    connection_line(h, now, vs_over);
    online_page(h, now);
}
