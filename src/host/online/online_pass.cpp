// The host's online pass: the online client moved on, its notices shown, the
// plates' names kept in step, and the end of online play.

#include "host/online/online_pass.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "host/host_program.h"
#include "host/menu/game_menu.h"
#include "host/menu/menu_hud.h"
#include "host/pages/page_context.h"
#include "online/shared_texts.h"
#include "host/sound/chime_player.h"
#include "tr/line.h"
#include "tr/lookup.h"
#include "net/room_link.h"
#include "net/session.h"
#include "netgame/identity.h"
#include "online/lobby_texts.h"
#include "online/online.h"
#include "online/room2.h"

std::string vs_ziraved_text(const std::string& label) {
    if (label == "RANDOM") return tr::get(tr::VS_ZIRAVED_RANDOM);
    if (label.size() >= 8 && label.starts_with("SECRET: "))
        return tr::format(tr::VS_ZIRAVED_SECRET, {{"name", label.substr(8)}});
    if (label.size() >= 5 && label.starts_with("SEED ")) return tr::format(tr::VS_ZIRAVED_SEED, {{"n", label.substr(5)}});
    return label;
}

namespace {

/// The match-found chime, only with the player's chime setting on; silent
/// (the window only flashes) without the game's sound or while recording.
void chime(host_program& h) {
    if (!h.settings.online.chime) return;
    const float volume = h.audio && !h.record_set ? static_cast<float>(h.settings.volume) / 100.0f : 0.0f;
    online_hud& hud = h.online_loop.hud;
    if (hud.chime) hud.chime(volume);
    else play_chime(h.sounds.chime_out, h.window.sdl.get(), volume, h.sounds.chime, 48000);
}

/// A choice code as the card shows it; empty stays empty.
std::string fighter_text(const std::string& code, kestrel& board) {
    return code.empty() ? std::string() : vs_ziraved_text(qk1net::ziraved_choice_text(code, board));
}

/// What a match's and a watch's cards share: the plates' names and
/// countries, the terms kept for a restart dropped, the menu closed, the
/// pacing from now; the fighters' texts and the ping into the card.
void start_steps(host_program& h, vs_info& card, int& ping) {
    Online& o = *h.online;
    online_hud& hud = h.online_loop.hud;
    for (int i = 0; i < 2; ++i) {
        hud.names[static_cast<std::size_t>(i)] = side_name(o, i);
        hud.countries[static_cast<std::size_t>(i)] = side_country(o, i);
    }
    hud.shown_mask = 0xFFFFFFFFu;
    // Closing the menu during the match restarts nothing.
    if (h.pause.pages) h.pause.pages->baseline.held = false;
    if (h.menu && h.menu->shown) {
        h.menu->close();
        hud.menu_closed_for_match = true;
    }
    h.pacing.paused(h.clock->now_ns());
    std::string own, peer;
    if (o.session) {
        own = o.identity.choice;
        peer = o.session->peer_choice;
    }
    const bool host = o.side == 1;
    // A watcher shows the watched match's two choices, player 1's first.
    const bool watching = o.phase == 4;
    card.left_ziraved = fighter_text(watching ? o.watch_choices[0] : host ? own : peer, *h.board);
    card.right_ziraved = fighter_text(watching ? o.watch_choices[1] : host ? peer : own, *h.board);
    ping = o.session ? static_cast<int>(o.session->ping_ms + 0.5) : 0;
    card.left_name = side_name(o, 0);
    card.right_name = side_name(o, 1);
    card.left_country = side_country(o, 0);
    card.right_country = side_country(o, 1);
}

void match_card(host_program& h) {
    Online& o = *h.online;
    vs_info card;
    int ping = 0;
    start_steps(h, card, ping);
    card.left_plate = tr::get(tr::VS_PLAYER_1_HOST);
    card.right_plate = tr::get(tr::VS_PLAYER_2);
    card.relay = o.room_link && o.room_link->via_relay();
    if (ping >= 1) card.line = tr::format(card.relay ? tr::VS_RELAY_MS : tr::VS_DIRECT_MS, {{"ms", std::to_string(ping)}});
    else card.line = tr::get(card.relay ? tr::VS_RELAY : tr::VS_DIRECT);
    // A room's table starts its matches itself: no one is asked to press Start.
    if (!o.room2->member) card.sub = tr::get(tr::VS_BOTH_PRESS_START);
    if (h.menu) h.menu->vs(card, 3.5);
}

void watch_card(host_program& h) {
    vs_info card;
    int ping = 0;
    start_steps(h, card, ping);
    card.left_plate = tr::get(tr::VS_PLAYER_1);
    card.right_plate = tr::get(tr::VS_PLAYER_2);
    card.line = tr::get(tr::WATCHING_BEHIND);
    card.sub = tr::get(tr::WATCHING_HOW_TO_STOP);
    if (h.menu) h.menu->vs(card, 3.5);
}

void notices(host_program& h) {
    Online& o = *h.online;
    online_hud& hud = h.online_loop.hud;
    game_menu* menu = h.menu.get();
    Online::Notice n;
    while (o.next_notice(n)) {
        switch (n.kind) {
        case 0:
            chime(h);
            hud.match_on = true;
            if (h.sounds.match) h.sounds.match->restart(h.audio, h.settings.music_volume, h.settings.effects_volume);
            match_card(h);
            break;
        case 4:
            // A watcher is never called: no chime, and the sound board restarted at the match's begin.
            hud.match_on = true;
            if (o.room2->member) o.room2_notice_clear();
            watch_card(h);
            break;
        case 5:
            chime(h);
            break;
        case 6:
            if (menu) menu->toast(tr::render(n.text), 8.0);
            break;
        case 7:
            if (menu) {
                menu->toast(tr::render(n.text), 8.0);
                menu->end_vs();
                if (menu->loaded() && !menu->shown) h.open_online_page();
            }
            break;
        case 3:
            // A room's notice, shown only to a member of a room.
            if (menu && o.room2->member) menu->toast(tr::render(n.text), 6.0);
            break;
        default: break;
        }
        online_log(tr::render_english(n.text));
    }
}

/// The plates' names: the test's room plates at pass 60, the room-plates
/// switch, then the players in the game (a player not in it shows the
/// game's own plate), given to the board only on a change.
void plates(host_program& h, u64 pass) {
    Online& o = *h.online;
    online_hud& hud = h.online_loop.hud;
    kestrel& board = *h.board;
    if (!hud.test_room2_read) {
        hud.test_room2_read = true;
        if (const char* v = std::getenv("QK1_TEST_HUD_ROOM2")) {
            hud.test_room2_set = true;
            hud.test_room2 = v;
        }
    }
    if (hud.test_room2_set && !hud.match_on && pass == 60) {
        const std::size_t comma = hud.test_room2.find(',');
        const std::array<std::string, 2> texts{hud.test_room2.substr(0, comma),
                                               comma == std::string::npos ? std::string() : hud.test_room2.substr(comma + 1)};
        board.set_player_names({"P1", "P2"}, nullptr, &texts);
    }
    // Only this thread writes the switch, so it is read without the lock; the
    // lock, which the game thread's drawing holds, is taken only to change it.
    if (const bool banner = hud.match_on ? static_cast<bool>(o.room2->member) : hud.test_room2_set;
        board.plate_banner != banner) {
        const std::lock_guard lock(board.names_mutex);
        board.plate_banner = banner;
    }
    if (!hud.match_on) return;
    u32 mask = 0;
    if ((o.phase == 3 && o.session) || (o.phase == 4 && o.watch_caught_up))
        mask = (o.live_rounds.stable_bits | o.live_rounds.last_bits) & 3u;
    if (mask == hud.shown_mask && hud.streaks == hud.shown_streaks) return;
    hud.shown_streaks = hud.streaks;
    hud.shown_mask = mask;
    static const char* const whose[] = {"the game's own (no one in the game yet)", "player 1's (player 2 the CPU's)",
                                        "player 2's (player 1 the CPU's)", "both players'"};
    std::fprintf(stderr, "online: the HUD's names: %s\n", whose[mask]);
    std::array<std::string, 2> names, texts;
    std::array<bool, 2> flags{};
    for (std::size_t i = 0; i < 2; ++i) {
        if ((mask & (1u << i)) == 0) continue;
        names[i] = hud.names[i];
        flags[i] = country_index(hud.countries[i]) != -1;
        texts[i] = hud.streaks[i];
    }
    board.set_player_names(names, &flags, &texts);
}

}  // namespace

void online_pass(host_program& h, u64 pass) {
    Online& o = *h.online;
    online_hud& hud = h.online_loop.hud;
    o.poll(static_cast<double>(h.clock->now_ns()) / 1000000.0);
    const bool catching_up = !o.watch_player || !o.watch_caught_up || o.watch_player->state == qknet::watch::Player::filling;
    h.online_loop.watch_picture_hidden.exchange(o.phase == 4 && catching_up);
    notices(h);
    // The win streaks of a room's table; none outside a room.
    for (int i = 0; i < 2; ++i) {
        const int n = hud.match_on ? o.room2_side_streak(i) : 0;
        hud.streaks[static_cast<std::size_t>(i)] =
            n >= 1 ? std::to_string(n) + (n == 1 ? " WIN" : " WINS") : std::string();
    }
    plates(h, pass);
    // The end of online play; a room's member keeps the match's board: it stays in the room.
    if (o.phase != 3 && o.phase != 4) {
        if (o.room2->member) {
            if (hud.match_on) room2_match_over(h);
        } else if (hud.match_on || (h.online_loop.online_board && !o.match_game_started())) {
            online_match_over(h);
        }
    }
    online_overlay(h, h.menu ? h.menu->now_ms() : SDL_GetTicks());
}
