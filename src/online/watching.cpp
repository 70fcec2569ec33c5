// Watching a match through the lobby: the watch begun by a code, the lobby
// told every few seconds that this watcher is there, the players followed from
// match to match, each match's start and frames asked for as its player wants
// them, and the rules that let a match go or end the watch.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "net/json.h"
#include "net/watch_player.h"
#include "netgame/blobs.h"
#include "online/lobby_texts.h"
#include "online/online.h"
#include "online/room2.h"
#include "online/shared_texts.h"
#include "online/watch_streams.h"
#include "tr/lookup.h"

namespace {

namespace w = qknet::watch;

/// Small lobby answers: a few members, nothing deep.
constexpr qknet::json::Limits answer_limits{8, 256};

// Drives a watch from its code to its end, one watch_poll a pass. Presence answers and WebSocket
// messages name the lobby's current match in lobby_match; when it differs from watch_match,
// follow_match makes a new player, whose start and frames are then fetched one request at a time
// and handed over by play_answer. Growth of the player's frame count, timed by grew_ms, decides
// together with lobby_done when a match has run dry. watch_failed and watch_over end the watch,
// and differ for a room member, who stays in the room. Both can run deep inside a pass, so callers
// check phase and watch_player again afterwards.
tr::line code_line(tr::text message, const Online& online) {
    return tr::line(message, {{"code", tr::line::from_text(watch_code_text(online))}});
}

bool read_json(const std::string& body, qknet::json::Value& out) {
    return qknet::json::parse(body, out, answer_limits) && out.kind == qknet::json::kind_object;
}

}  // namespace

// Refuses a code that isn't six characters once cleaned, or a game without an identity, before any
// state is changed. A failed lobby_check comes later, when start_common has already run and the
// code is stored.
bool Online::watch_begin(const OnlineSettings& s, const std::string& watch, tr::line& line) {
    const std::string cleaned = clean_code(watch);
    if (cleaned.size() != 6) {
        line = tr::line(tr::WATCH_CODE_BAD);
        return false;
    }
    if (identity.game_id.empty()) {
        line = tr::line(tr::ONLINE_NOT_READY);
        return false;
    }
    start_common(6, s, false, false);
    watch_code = cleaned;  // kept for a retry
    if (!lobby_check(line)) return false;
    last_match = LastMatch{};
    watch_start(cleaned);
    return true;
}

// Resets what belongs to the whole watch; follow_match resets what belongs to one match.
// no_snapshots and watch_retries are cleared only here, so they carry over from match to match.
void Online::watch_start(const std::string& watched) {
    if (phase != 0 || session) stop_activity(false, 0);
    watch_code = watched;
    char id[17];
    std::snprintf(id, sizeof id, "%016" PRIx64, w::random_id());
    watcher_id = id;
    // Long past, so the first pass reports presence at once. Its answer is what first names a
    // match, and without one no player is made.
    seen_due_ms = -1e18;
    lobby_done = 0;
    watch_random = 0;
    watch_caught_up = 0;
    watch_live = 1;
    watch_watchers = 0;
    watch_retries = 0;
    // 0 stands for no match in both: watch_poll follows lobby_match only when it is neither 0 nor
    // equal to watch_match.
    lobby_match = 0;
    watch_match = 0;
    no_snapshots = 0;
    stalled_ms = 0;
    // The table's clocks count this watch's own time, never an earlier watch's.
    table_playing_ms = 0;
    table_next[0] = table_next[1] = 0;
    lobby_answer_ms = now_ms;
    watch_began_ms = now_ms;
    table_moved_ms[0] = table_moved_ms[1] = now_ms;
    watch_header = w::Header{};
    watch_choices[0].clear();
    watch_choices[1].clear();
    set_phase(4, 0);
    via_lobby = 0;
    side = 0;
    fresh_rounds();
    online_log("watching " + watch_code_text(*this));
}

void Online::fresh_rounds() {
    // The HUD's plates and counts follow this counter: nothing of the last match or watch carries over.
    live_rounds = qk1net::RoundCounter{};
    rounds_seen = 0;
}

void Online::watch_log(const std::string& text) { online_log("watching " + watch_code_text(*this) + text); }

// True when nothing more is to come: the player is over, or the lobby has no more and the count
// hasn't grown for the player's target plus a second. With a target of 2000 that is after 3000 ms.
// Without a player it is false, so callers test for that case themselves.
bool Online::watch_stalled() const {
    if (!watch_player) return false;
    if (watch_player->state == w::Player::over) return true;
    return lobby_done && now_ms - grew_ms > 1000 + watch_player->target;
}

// Takes the fields that presence answers and WebSocket messages have in common. A missing watcher
// count or random flag resets its value, but a match that isn't 16 hex digits leaves lobby_match
// as it was.
void Online::watch_fields(const qknet::json::Value& v) {
    const qknet::json::Value& watchers = v.get("watchers");
    watch_watchers = watchers.kind == qknet::json::kind_number
                         ? static_cast<s32>(std::clamp(watchers.number, 0.0, 10000000.0))
                         : 0;
    const qknet::json::Value& random = v.get("random");
    watch_random = random.kind == qknet::json::kind_bool && random.flag;
    const std::string match = v.get("match").string();
    if (is_hex(match, 16)) lobby_match = std::strtoull(match.c_str(), nullptr, 16);
}

void Online::seen_answer(const Fetch& a) {
    const double now = now_ms;
    // Status 0 means no answer came. Stream records, WebSocket messages and play answers also
    // refresh lobby_answer_ms, so lost presence requests alone don't end a watch whose frames
    // still arrive.
    if (a.status == 0) {
        if (now - lobby_answer_ms > 20000) watch_failed(tr::line(tr::WATCH_LOBBY_GONE));
        return;
    }
    lobby_answer_ms = now;
    qknet::json::Value v;
    const bool readable = read_json(a.body, v);
    if (a.status < 400) {
        if (a.status != 200 || !readable) return;
        const qknet::json::Value& live = v.get("live");
        // Only an explicit false turns live streams off; a missing or odd value counts as true.
        watch_live = live.kind != qknet::json::kind_bool || live.flag;
        if (!watch_live) stream_stop();
        // Kept between half a second and ten seconds: 100 becomes 500, and 60000 becomes 10000.
        const qknet::json::Value& poll = v.get("poll_ms");
        if (poll.kind == qknet::json::kind_number && watch_player)
            watch_player->timing.poll_base_ms = std::clamp(poll.number, 500.0, 10000.0);
        watch_fields(v);
        return;
    }
    // An unreadable body leaves the error empty, so only the plain 404 below can still match. That
    // one counts only while no match is followed; during a match it is passed over, and
    // play_answer learns of the match's end instead.
    const std::string error = readable ? v.get("error").string() : std::string();
    if ((a.status == 503 && error == "off") || (a.status == 404 && error == "bad"))
        watch_failed(tr::line(tr::WATCH_OFF));
    else if (a.status == 429 && error == "full")
        watch_failed(tr::line(tr::WATCH_FULL));
    else if (a.status == 429 && error == "busy")
        watch_failed(tr::line(tr::WATCH_BUSY));
    else if (a.status == 404 && watch_match == 0)
        watch_failed(code_line(tr::WATCH_NOTHING, *this));
}

void Online::follow_match() {
    watch_match = lobby_match;
    // Stopped before the player is replaced, because a stream still running would feed the last
    // match's frames to the new player. The fetches are dropped below for the same reason.
    stream_stop();
    watch_player = std::make_unique<w::Player>(adapter, w::Timing{});
    watch_player->catch_up_hook = [this](bool on) { adapter.catching_up = on; };
    play_fetch.reset();
    snap_fetch.reset();
    snap_get.reset();
    snap_state = 0;
    watch_caught_up = 0;
    snap_pending = -1;
    lobby_done = 0;
    grew_count = 0;
    stalled_ms = 0;
    player_made_ms = now_ms;
    grew_ms = now_ms;
    table_next[0] = table_next[1] = 0;
    table_moved_ms[0] = table_moved_ms[1] = now_ms;
}

// Checks that this game, content and version can run the match, then unwraps the start, and only
// after that changes any state. A refusal up to there leaves the header and choices of the last
// match in place, with the reason in why.
bool Online::watch_title(const w::Start& start, tr::line& why) {
    const w::Header& h = start.header;
    if (h.game != identity.game_id) {
        why = tr::line(tr::WATCH_OTHER_GAME);
        return false;
    }
    if (h.content != hex64(identity.rom_id)) {
        why = tr::line(tr::WATCH_OTHER_ROM);
        return false;
    }
    if (h.terms != identity.version) {
        why = tr::line(tr::WATCH_OTHER_VERSION, {{"version", tr::line::from_text(clean_name(h.build))}});
        return false;
    }
    std::vector<u8> blob;
    std::array<std::string, 2> texts;
    if (!qk1net::unwrap_start(start.start_bytes, blob, texts)) {
        why = tr::line(tr::WATCH_START_BAD);
        return false;
    }
    watch_header = h;
    watch_choices[0] = texts[0];
    watch_choices[1] = texts[1];
    if (Room2* m = room2->member.get()) {
        m->watched_pair = m->pair_counter;
        m->watch_begun_at = now_ms;
    }
    fresh_rounds();
    // watch_let_go leaves this on to silence the board between matches, so it has to be cleared
    // before the new match starts.
    adapter.catching_up = false;
    // The adapter takes the watchers' wrapped start.
    adapter.watching = true;
    if (!watch_player || !watch_player->start(start)) {
        why = tr::line(tr::WATCH_START_BAD);
        return false;
    }
    const auto choice = [](const std::string& t) { return t.empty() ? std::string("the select's") : t; };
    std::string fighters;
    if (!texts[0].empty() || !texts[1].empty()) fighters = "; fighters " + choice(texts[0]) + " and " + choice(texts[1]);
    online_log("watching " + clean_name(h.p1) + " vs " + clean_name(h.p2) + " (" + h.terms + fighters + ")");
    return true;
}

// play_kind was set with the request, and only one such request is out at a time, so it tells how
// to read this body.
void Online::play_answer(const Fetch& a) {
    const double now = now_ms;
    if (a.status != 0) lobby_answer_ms = now;
    qknet::json::Value v;
    if (a.status == 404 && read_json(a.body, v) && v.get("error").string() == "no_match") {
        if (!lobby_done) {
            // From here on watch_poll sends no more requests, and watch_stalled turns true once
            // the player's count stops growing.
            lobby_done = 1;
            watch_log(": the lobby has no more of this match");
        }
    } else if (a.status == 200 && play_kind == "start") {
        w::Start start;
        if (w::read_start({reinterpret_cast<const u8*>(a.body.data()), a.body.size()}, start)) {
            tr::line why;
            if (!watch_title(start, why)) {
                // The watch has been ended here, so the player mustn't be touched any more, not
                // even by the answered call at the end.
                watch_failed(why);
                return;
            }
        }
    } else if (a.status == 200 && play_kind == "frames") {
        w::RelayedFrames r;
        if (w::read_frames({reinterpret_cast<const u8*>(a.body.data()), a.body.size()}, r)) {
            watch_player->add_frames(r, now);
            watch_watchers = static_cast<s32>(std::min<u32>(r.watchers, 10000000));
        }
    }
    // Failed requests and unreadable bodies get here too, so the player learns that its request is
    // over and can want another.
    watch_player->answered(now);
}

void Online::watch_poll() {
    const double now = now_ms;

    // 1. Presence, but for a watch WebSocket that is open.
    const bool ws_open = watch_ws && watch_ws->state() == 1;
    if (!seen_fetch && now >= seen_due_ms && !ws_open) {
        // Every 2 s while a next match is awaited, since this answer names it, and every 15 s
        // while one is running. An open WebSocket carries the same fields, and stream_poll keeps
        // pushing the due time back meanwhile.
        seen_due_ms = now + (!watch_player || watch_stalled() ? 2000 : 15000);
        seen_fetch = fetch("POST", lobby + "/v1/watch/seen?w=" + watch_code + "&s=" + watcher_id, "", 5000, 4096);
    }
    if (seen_fetch && seen_fetch->done.load()) {
        const std::shared_ptr<Fetch> a = std::move(seen_fetch);
        seen_answer(*a);
        if (phase != 4) return;
    }

    // 2 and 3. The match the lobby names.
    if (!watch_player) {
        // After watch_let_go the match just left equals watch_match and isn't taken again, unless
        // it was let go with same_again, which sets watch_match to 0.
        if (lobby_match != 0 && lobby_match != watch_match) {
            follow_match();
        } else if (!room2->member && now - watch_began_ms > 120000) {
            watch_failed(code_line(tr::WATCH_NONE_STARTED, *this));
            return;
        }
    } else {
        if (watch_player->received() > grew_count) {
            grew_count = watch_player->received();
            grew_ms = now;
        }
        if (lobby_match != 0 && lobby_match != watch_match) {
            // A newly named match doesn't cut the running one short. While the lobby may still
            // have frames, the quiet must pass both 3 s and the wait: a target of 1000 gives a
            // wait of 2000, so 3 s decides; a target of 5000 gives 6000, which decides.
            const double quiet = now - grew_ms, wait = watch_player->target + 1000;
            if (watch_stalled()) {
                watch_log(": their next match");
                follow_match();
            } else if (!lobby_done && quiet > 3000 && quiet > wait) {
                watch_log(": their next match (no more frames of the last)");
                follow_match();
            } else if (lobby_done && quiet > wait) {
                watch_log(": their next match (the lobby has no more of the last)");
                follow_match();
            }
        }
    }

    // 5. The player's state: let go, start again or stop.
    if (watch_player) {
        const s32 state = watch_player->state;
        if (state == w::Player::failed) {
            // A player that failed after starting from a snapshot may do better from the start, so
            // snapshots stay off for the rest of this watch.
            if (watch_player->snapshot_frame != 0) no_snapshots = 1;
            // One new try for the whole watch, not one for each match: the first failure finds 0
            // here, a second finds 1 and ends the watch.
            if (watch_retries++ == 0) {
                online_log("watching: " + watch_player->error + " From the start again");
                stream_stop();
                watch_player.reset();
                play_fetch.reset();
                snap_fetch.reset();
                snap_get.reset();
                // With 0 here the next pass finds lobby_match different and follows the same match
                // again with a new player.
                watch_match = 0;
                return;
            }
            watch_failed(tr::line(tr::WATCH_OUT_OF_STEP));
            return;
        }
        if ((state == w::Player::made || state == w::Player::loaded) && !lobby_done &&
            now - player_made_ms > 120000) {
            watch_failed(code_line(tr::WATCH_NONE_STARTED, *this));
            return;
        }
        if (state == w::Player::bad_start) {
            watch_failed(tr::line::from_text(watch_player->error));
            return;
        }
        if (watch_stalled()) {
            // The first stalled pass only starts the clock. The lobby then has watch_over_ms to
            // name another match, and follow_match clears the clock if it does.
            if (stalled_ms == 0) {
                stalled_ms = now;
            } else if (now - stalled_ms > watch_over_ms) {
                watch_over(tr::line(tr::WATCH_MATCH_OVER));
                return;
            }
        }
    }

    // True means the rules dropped the player or ended the activity, so nothing below may run in
    // this pass.
    if (room2->member && watch_table_rules()) return;

    // 6 to 8. Snapshots, then the live stream unless a snapshot is on its way.
    snap_poll();
    if (phase != 4 || !watch_player) return;
    if (snap_state != 1 && snap_state != 2) {
        stream_poll();
        if (phase != 4 || !watch_player) return;
    }

    // 9. The start or frames answer.
    if (play_fetch && play_fetch->done.load()) {
        const std::shared_ptr<Fetch> a = std::move(play_fetch);
        play_answer(*a);
        if (phase != 4 || !watch_player) return;
    }

    // 10. The next request the player wants.
    if (!lobby_done && !play_fetch) {
        const std::string want = watch_player->next_request(now);
        // Frames wanted now are left for later: in_flight isn't set, so the player is simply asked
        // again next pass. State 4 doesn't count, as a pending snapshot may take up to 90 s and
        // the match plays from its start meanwhile.
        const bool snapping = snap_state == 1 || snap_state == 2;
        if (want == "start" || (want == "frames" && !snapping)) {
            w::Player& p = *watch_player;
            // Noted on the player before the request goes out. The count in held_at_request is the
            // same one the frames request sends as its from.
            p.in_flight = true;
            p.answer_had_frames = false;
            p.last_request = now;
            p.held_at_request = p.received();
            const std::string query = "?w=" + watch_code + "&m=" + hex64(watch_match);
            play_kind = want;
            if (want == "start")
                play_fetch = fetch("GET", lobby + "/v1/watch/start" + query, "", 10000, 0x402000);
            else
                play_fetch = fetch("GET", lobby + "/v1/watch/frames" + query + "&from=" + std::to_string(p.received()),
                                   "", 3000, 0x10000);
        }
    }

    // 11. A statistics line now and then once caught up.
    if (watch_caught_up && now - watch_stats_ms >= 10000) {
        watch_stats_ms = now;
        const w::Player& p = *watch_player;
        char line[256];
        std::snprintf(line, sizeof line,
                      "watching: frame %u of the lobby's %u, %.1f s behind, %u of the players' hashes matched, "
                      "%d watching, %llu frames run unseen",
                      p.next, p.held, p.seconds_behind(), static_cast<unsigned>(p.hashes_matched), watch_watchers,
                      static_cast<unsigned long long>(p.frames_unseen));
        online_log(line);
    }
}

void Online::watch_failed(const tr::line& why) {
    watch_log(": " + tr::render_english(why));
    if (!room2->member) {
        // Copied first, and the status, step, kind and code are written only after stop_all, so
        // that stopping can't wipe what the page needs for the message and a retry.
        const std::string kept = watch_code;
        stop_all();
        status = why;
        failed_step = 0;
        kind = 6;
        watch_code = kept;
        notices.push_back({2, why});
    } else {
        stop_activity(false, 0);
        // A failure puts the next watch at least 5 s off, against 1 s after a match that ended
        // normally in watch_over.
        if (Room2* m = room2->member.get()) m->watch_not_before = now_ms + 5000;
    }
}

// Builds the record before stop_all, while the names, countries and the player's tally can still
// be read, and stores it afterwards so that stopping can't clear it. A room member gets no record.
void Online::watch_over(const tr::line& why) {
    if (!room2->member) {
        LastMatch record;
        record.valid = 1;
        record.end_text = why;
        for (int i = 0; i < 2; ++i) {
            record.room_names[i] = side_name(*this, i);
            record.countries[i] = side_country(*this, i);
            record.match_info[i] = watch_player ? watch_player->tally[i] : 0;
        }
        // Counted from the start of the whole watch, not of its last match, and cut to whole
        // seconds: 95900 ms gives 95.
        record.seconds = static_cast<s32>((now_ms - watch_began_ms) / 1000);
        record.code = watch_code;
        // The online page tells a watched match's end from a played one's by these two.
        record.room_flag = 1;
        record.room_text = watch_code;
        watch_log(": " + tr::render_english(why));
        stop_all();
        last_match = std::move(record);
        notices.push_back({1, why});
    } else {
        watch_log(": " + tr::render_english(why) + " (still in the room's line)");
        stop_activity(false, 0);
        if (Room2* m = room2->member.get()) m->watch_not_before = now_ms + 1000;
    }
}
