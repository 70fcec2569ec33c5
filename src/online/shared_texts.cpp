/*
 * Turns the state of Online into the short texts that the log, the HUD and the menus share,
 * without changing that state. Names, codes and countries pass through small helpers that give an
 * empty string for input they can't show, and the status functions read that emptiness as a cue
 * for their nameless wording. status_text picks one line by testing conditions in order of
 * priority, handing over to the watching status or to the status by address where those apply.
 * Watching is split in two: one overload gathers a watch_view from Online, the other words it, so
 * the wording depends on plain values only.
 */
#include "online/shared_texts.h"

#include <algorithm>

#include "net/room_link.h"
#include "net/watch_player.h"
#include "net/session.h"
#include "online/lobby_texts.h"
#include "online/online.h"
#include "tr/line.h"
#include "tr/lookup.h"

std::string printed_code(const std::string& code) {
    return code.size() == 6 ? code.substr(0, 3) + "-" + code.substr(3) : std::string();
}

namespace {

/// One of two texts, by whether the path runs through the relay.
std::string relayed(bool relay, tr::text direct, tr::text through, const std::string& name) {
    return tr::format(relay ? through : direct, {{"name", name}});
}

/// The status line of an activity by address (or of a step that says nothing of its own).
std::string address_status(const Online& o, const std::string& name) {
    // Empty without a session, which the cases below dereference. status_text also ends up here
    // for steps without a line of their own.
    if (!o.session) return {};
    switch (o.phase) {
    case 1: return name.empty() ? tr::get(tr::ST_WAITING_PLAYER) : tr::format(tr::ST_JOINING_YOU, {{"name", name}});
    case 2:
        if (o.session->game_begun) return tr::get(tr::ST_STARTING);
        if (!name.empty()) return tr::format(tr::ST_GETTING_SETTINGS, {{"name", name}});
        // Until the other side has given a name, the address being connected to stands in for it.
        return tr::format(tr::ST_CONNECTING_TO, {{"name", o.peer_address}});
    case 3: return tr::format(tr::ST_PLAYING, {{"name", name}});
    default: return {};
    }
}

}  // namespace

std::string country_code(const std::string& text) {
    const auto capital = [](char c) { return c >= 'A' && c <= 'Z'; };
    // "SE" passes, while "se" and "SWE" give an empty string; nothing is converted to capitals.
    return text.size() == 2 && capital(text[0]) && capital(text[1]) ? text : std::string();
}

std::string room_code_text(const Online& online) { return printed_code(online.code); }

std::string watch_code_text(const Online& online) { return printed_code(online.watch_code); }

std::string masked_address(const std::string& text) {
    if (text.empty()) return "none";
    if (text[0] == '[') {
        // Without a closing bracket nothing past the first ten characters is shown.
        const std::size_t close = text.find(']');
        // The first ten characters include the opening bracket. What follows the closing one, such
        // as ":7777", is kept, and substr simply stops early on a shorter text.
        return text.substr(0, 10) + "...]" + (close == std::string::npos ? std::string() : text.substr(close + 1));
    }
    const std::size_t dot = text.rfind('.'), colon = text.rfind(':');
    if (dot == std::string::npos || colon == std::string::npos || colon < dot) return text;
    // Everything up to the last dot stays, the number after it becomes x, and the text from the
    // last colon on, the port, is added back.
    return text.substr(0, dot + 1) + "x" + text.substr(colon);
}

std::string masked_address_list(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& a : list) out += (out.empty() ? "" : ", ") + masked_address(a);
    return out.empty() ? "none" : out;
}

std::string room2_masked_address_list(const std::vector<std::string>& list) { return masked_address_list(list); }

std::string opponent_name(const Online& online) {
    if (!online.session) return {};
    // The test is on the cleaned name: one that cleaning leaves empty falls through to the
    // lobby's, and then to the player number.
    if (std::string name = clean_name(online.session->peer_name); !name.empty()) return name;
    if (std::string name = clean_name(online.peer_name); !name.empty()) return name;
    return tr::get(online.side == 1 ? tr::VS_PLAYER_2 : tr::VS_PLAYER_1);
}

std::string named_opponent(const Online& online) {
    // With neither name known the result is empty rather than PLAYER 1 or 2, which lets
    // status_text choose its nameless lines.
    if (online.session && !online.session->peer_name.empty()) return opponent_name(online);
    return clean_name(online.peer_name);
}

std::string side_name(const Online& online, int side) {
    // A watcher shows the watched match's players.
    if (online.phase == 4) return clean_name(side == 0 ? online.watch_header.p1 : online.watch_header.p2);
    if (!online.session) return {};
    // The two numberings run opposite ways: the host has online.side 1 and is player 1, shown as
    // side 0, while a guest has 0 and is shown as side 1.
    const int own = 1 - online.side;
    return side == own ? clean_name(online.settings.name) : opponent_name(online);
}

std::string side_country(const Online& online, int side) {
    if (online.phase == 4) return country_code(side == 0 ? online.watch_header.c1 : online.watch_header.c2);
    const int own = 1 - online.side;
    return side == own ? online.own_country : online.peer_country;
}

// The order of the tests is the priority: watching first, then play by address, then a ping check,
// and only then the step of the room poll.
std::string status_text(const Online& o) {
    if (o.phase == 4) return watch_status_text(o);
    const std::string name = named_opponent(o);
    const bool relay = o.room_link && o.room_link->via_relay();
    if (!o.via_lobby) return address_status(o, name);
    if (o.ping_check) {
        if (name.empty()) return tr::get(relay ? tr::ST_CHECKING_PING_ANON_RELAY : tr::ST_CHECKING_PING_ANON);
        return relayed(relay, tr::ST_CHECKING_PING, tr::ST_CHECKING_PING_RELAY, name);
    }
    const std::string code = room_code_text(o);
    switch (o.poll_step) {
    case 1: return tr::get(tr::ST_GETTING_READY);
    case 2: return tr::get(tr::ST_OPENING_ROOM);
    case 3:
        if (!o.random_match) return tr::get(tr::SEND_THE_CODE);
        return name.empty() ? tr::get(tr::ST_CONNECTING_OPPONENT) : tr::format(tr::ST_CONNECTING_TO, {{"name", name}});
    case 4:
        // Tested before the deadline, because join_answer also sets join_deadline_ms for a player
        // in line; the other way round the line would say that a host is awaited.
        if (o.queue_pos > 0)
            return tr::format(tr::IN_LINE, {{"code", code},
                                            {"n", std::to_string(o.queue_pos)},
                                            {"of", std::to_string(o.queue_of)}});
        if (o.join_deadline_ms > o.now_ms) {
            if (o.awaited_host.empty()) return tr::format(tr::ST_WAITING_HOST_REOPEN, {{"code", code}});
            return tr::format(tr::ST_WAITING_REOPEN, {{"name", o.awaited_host}, {"code", code}});
        }
        return tr::format(tr::ST_FINDING_ROOM, {{"code", code}});
    case 5:
        // A note set for the search, by id or as plain text, replaces the usual line.
        if (o.status2.id >= 0 || !o.status2.text.empty()) return tr::render(o.status2);
        if (o.players <= 1) return tr::get(tr::ST_LOOKING);
        // Shows one less than the lobby's count, leaving this player out: 5 players read as 4, and
        // 0 or 1 gives the line without a number.
        return tr::format(tr::ST_LOOKING_N, {{"n", std::to_string(o.players - 1)}});
    case 6:
        // From the furthest stage back: the game begun, then a path chosen, then still connecting.
        // The furthest one reached decides the line.
        if (o.session && o.session->game_begun) return tr::get(relay ? tr::ST_STARTING_RELAY : tr::ST_STARTING);
        if (o.session && o.room_link && o.room_link->path_chosen()) {
            if (name.empty())
                return tr::get(relay ? tr::ST_CONNECTED_READY_ANON_RELAY : tr::ST_CONNECTED_READY_ANON);
            return relayed(relay, tr::ST_CONNECTED_READY, tr::ST_CONNECTED_READY_RELAY, name);
        }
        // The wait is shown in whole seconds, cut and not rounded: 12900 ms reads 12. Without a
        // name the plain connecting line stays.
        if (const double waited = o.room2_unanswered(); waited >= Online::room2_no_answer_ms && !name.empty())
            return tr::format(tr::ST_NO_ANSWER, {{"name", name}, {"n", std::to_string(static_cast<int>(waited / 1000))}});
        return name.empty() ? tr::get(tr::ST_CONNECTING_OTHER) : tr::format(tr::ST_CONNECTING_TO, {{"name", name}});
    default: return address_status(o, name);
    }
}

std::string watch_status_text(const watch_view& v, const std::string& code) {
    // No player yet: a match number means its data is being fetched, 0 means that there is no
    // match to show so far.
    if (!v.player) return v.match != 0 ? tr::get(tr::WATCH_GETTING) : tr::format(tr::WATCH_LOOKING, {{"code", code}});
    // Comes before the state, since a stalled match reads as between matches whatever state the
    // player is in.
    if (v.stalled) return tr::get(tr::WATCH_BETWEEN);
    switch (v.state) {
    case 4: return tr::get(tr::WATCH_BUFFERING);
    case 2: {
        // Also keeps the division below from dividing by zero.
        if (v.target <= 0) return tr::get(tr::WATCH_STARTING);
        // Held to 0..100: 150 of 600 frames gives 25, a negative count gives 0 and frames past the
        // target give 100.
        const double pct = std::min(100.0, std::max(0.0, v.played) * 100.0 / v.target);
        return tr::format(tr::WATCH_CATCHING_UP, {{"pct", std::to_string(static_cast<int>(pct))}});
    }
    case 0:
    case 1: return tr::get(tr::WATCH_STARTING);
    default: return tr::get(tr::WATCH_ON);
    }
}

std::string watch_status_text(const Online& online) {
    if (online.phase != 4) return {};
    watch_view v;
    v.match = online.watch_match;
    if (const qknet::watch::Player* p = online.watch_player.get()) {
        v.player = true;
        v.stalled = online.watch_stalled();
        v.state = p->state;
        // The frames to catch up since the catch-up began, and how many of them ran.
        v.target = static_cast<double>(std::max(p->held, p->received())) - online.catchup_frame;
        // Both counts start from catchup_frame, so the percentage covers the catch-up alone. If it
        // began at frame 1000 with 1600 received and 1150 next, that is 150 of 600, or 25 percent.
        v.played = static_cast<double>(p->next) - online.catchup_frame;
    }
    return watch_status_text(v, watch_code_text(online));
}
