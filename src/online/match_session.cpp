// The match session's set-up (on the room link, hosting or joining by
// address), its end, the connection that starts a match, and what the Start
// prompts and the rooms ask of a running match.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/board/kestrel.h"
#include "online/shared_texts.h"
#include "net/room_link.h"
#include "net/test_links.h"
#include "net/udp_link.h"
#include "netgame/probes.h"
#include "online/lobby_texts.h"
#include "online/online.h"
#include "online/room2.h"
#include "online/session_switches.h"

namespace online_switches {

// Returns 0 for no test. The count goes up even when the value is unset, so a later session can't
// take the test. "600" gives 600, while "-5" or text without a number ends up as 1 through the
// clamp.
u32 desync_test_frame(const char* value, u32& sessions) {
    const bool first = sessions++ == 0;
    if (!first || value == nullptr || value[0] == 0) return 0;
    const long long n = std::strtoll(value, nullptr, 10);
    return static_cast<u32>(std::clamp<long long>(n, 1, 0xFFFFFFFFll));
}

// The value is start and length in seconds, then an optional number of sessions, 1 by default:
// "10,5,2" drops packets from 10 s to 15 s in each of two sessions. Fewer than two numbers give no
// window.
DropPlan drop_plan(const char* value, s32& sessions_left) {
    DropPlan plan;
    if (value == nullptr || value[0] == 0) return plan;
    double start = 0, length = 0, count = 1;
    const int got = std::sscanf(value, "%lf,%lf,%lf", &start, &length, &count);
    if (got < 2) start = length = 0;
    // A negative count means the value hasn't been read yet, so the number of sessions is taken
    // once and then only counted down.
    if (sessions_left < 0) sessions_left = static_cast<s32>(std::clamp(count, 0.0, 1000000.0));
    // A window only within a day keeps the clock's sums finite.
    if (sessions_left > 0 && length > 0 && start >= 0 && start < 86400 && length < 86400) {
        --sessions_left;
        plan.drop = true;
        plan.start_s = start;
        plan.length_s = length;
    }
    return plan;
}

}  // namespace online_switches

namespace {

// The run's test counters: QK1_TEST_DESYNC_AT and QK1_TEST_NET_DROP are each
// taken by the run's first session alone.
u32 sessions_made = 0;
s32 drop_sessions_left = -1;

}  // namespace

// The drop link may sit on top of the lag link, so it goes first. The link under the lag link must
// still exist, because the queue is sent straight to it without waiting out the lag.
void Online::release_test_links() {
    drop_link.reset();
    if (!lag_link) return;
    // What the lag link still holds goes out now: a goodbye must not die with it.
    auto& lag = static_cast<qknet::LagLink&>(*lag_link);
    for (const qknet::LagLink::Queued& q : lag.queue)
        lag.inner->send(reinterpret_cast<const char*>(q.bytes.data()), static_cast<int>(q.bytes.size()));
    lag.queue.clear();
    lag_link.reset();
}

// Returns the link the session is to use: the given one, or a lag link over it, or a drop link
// over either. The old session goes first because it may still refer to the wrappers being
// released.
qknet::Link& Online::test_drop_link(qknet::Link& link) {
    drop_session();
    release_test_links();
    qknet::Link* use = &link;
    if (auto lag = qknet::LagLink::from_env(use, clock)) {
        lag_link = std::move(lag);
        online_log(static_cast<qknet::LagLink&>(*lag_link).describe());
        use = lag_link.get();
    }
    const online_switches::DropPlan plan = online_switches::drop_plan(std::getenv("QK1_TEST_NET_DROP"), drop_sessions_left);
    if (plan.drop) {
        // The clock counts milliseconds and the plan seconds: with the clock at 60000, a plan of
        // 10 s for 5 s drops packets from 70000 to 75000.
        const double from = clock() + plan.start_s * 1000;
        drop_link = std::make_unique<DropLink>(use, from, from + plan.length_s * 1000, clock);
        online_log("(test) this session's packets dropped from " + std::to_string(static_cast<long long>(plan.start_s)) +
                   " s for " + std::to_string(static_cast<long long>(plan.length_s)) + " s, each way");
        use = drop_link.get();
    }
    return *use;
}

void Online::make_session(qknet::Link& raw, bool hosts, u64 session_token) {
    // Every set-up takes the desync test from here, so it never leaks into a later match.
    adapter.desync_test_frame = online_switches::desync_test_frame(std::getenv("QK1_TEST_DESYNC_AT"), sessions_made);
    if (adapter.desync_test_frame != 0)
        online_log("(test) this session's desync check out of step from frame " +
                   std::to_string(adapter.desync_test_frame));
    qknet::Session::Tuning numbers = online_tuning(settings);
    numbers.token = session_token;
    // Only room matches change the limit: seat "a" hosting or seat "b" joining gets 25 s, the
    // opposite pairing 50 s.
    if (const Room2* m = room2->member.get()) {
        // The holder's side connects first; the challenger waits longer for it.
        const bool first = (m->seat_side == "a" && hosts) || (m->seat_side == "b" && !hosts);
        numbers.connect_limit_ms = first ? 25000 : 50000;
    }
    adapter.hosting = hosts;
    adapter.watching = false;
    adapter.own_code = identity.choice;
    snapper.reset();
    std::vector<unsigned char> blob;
    // Only the host fills the settings blob; a guest's session is given an empty one.
    if (hosts) {
        const std::vector<u8> made = qk1net::host_settings(adapter);
        blob.assign(made.begin(), made.end());
    }
    // This drops the old session and its test links before the new one is built, so two sessions
    // never share the adapter.
    qknet::Link& link = test_drop_link(raw);
    session = std::make_unique<qknet::Session>(link, adapter, identity, numbers, hosts, std::move(blob));
    session->log_fn = [](const std::string& line) { online_log(line); };
    // drop_session has already raised the serial if there was a session to drop. Raising it here
    // as well makes a first session count as a change, which poll and tell_refusals rely on.
    ++session_serial;
    hash_logged_through = 0;
}

// Needs room_link to be set, as it is dereferenced. The code_changed callback runs before the
// session is made, as in the two set-ups by address.
void Online::begin_session(bool hosts) {
    if (adapter.code_changed) adapter.code_changed();
    make_session(*room_link, hosts, token);
    if (const Room2* m = room2->member.get()) room2_op("connecting", ",\"n\":" + std::to_string(m->match_n), false, m->match_n);
}

// On failure the line holds the bind error, no UDP link is left and the phase is untouched, so the
// caller must reset it. The old session is gone either way.
bool Online::udp_host_start(tr::line& line) {
    drop_session();
    // The test links wrap the old UDP link: they go before it.
    release_test_links();
    udp_link = std::make_unique<qknet::UdpLink>(*sockets);
    std::string error;
    if (!udp_link->bind(static_cast<u16>(udp_port), error)) {
        line = tr::line::from_text(error);
        udp_link.reset();
        return false;
    }
    if (adapter.code_changed) adapter.code_changed();
    set_identity();
    adapter.choices_forbidden = false;
    make_session(*udp_link, true, 0);
    set_phase(1, poll_step);
    return true;
}

// The caller must have made udp_link already; nothing here creates or binds it.
void Online::udp_join_session() {
    if (adapter.code_changed) adapter.code_changed();
    adapter.choices_forbidden = false;
    make_session(*udp_link, false, 0);
}

// Can be called without a session: the snapshot job and the part slots are cleared all the same,
// but the serial moves only when a session really went.
void Online::drop_session() {
    // The snapshot's job reads the session's ring: it goes first.
    snapper.reset();
    for (PartSlot& slot : parts) {
        slot.post.reset();
        slot.part = {};
    }
    if (!session) return;
    session.reset();
    ++session_serial;
}

// Reached straight from session_event or after the ping check. It clears what the last match left
// behind, and with stats_ms set to now the first report comes 10 s into the match.
void Online::connected(const std::string& text) {
    set_phase(3, poll_step);
    match_started_ms = now_ms;
    stats_ms = now_ms;
    stats = StatsSnapshot{};
    if (via_lobby) {
        if (room_link)
            online_log(std::string("connected ") + (room_link->via_relay() ? "through a relay" : "directly") + ", " +
                       masked_address(room_link->path_text()) + ": " + room_link->gather_text(masked_address));
        // A persistent room stays open and its host's hold starts now; any other room is closed as
        // soon as the two are connected.
        if (persist && side == 1) hold_ms = now_ms;
        if (!persist) close_room();
    }
    notices.push_back({0, tr::line(tr::PLAYING_PRESS_START, {{"name", tr::line::from_text(text)}})});
    live_rounds = qk1net::RoundCounter{};
    confirmed_rounds = qk1net::RoundCounter{};
    tuner = qknet::DelayTuner{};
    tuner.frame_ms = 17.38400004450304;
    seen_both = 0;
    both_confirmed = 0;
    next_confirmed = 0;
    for (RingEntry& e : select_ring) e = RingEntry{};
    match_result = -1;
    game_running = 0;
    draw_seen = 0;
    bits_prev = 0;
    // With 3 here room2_start_state answers 0 until another value is stored.
    bits_after_game = 3;
    bits_stable_prev = 0;
    left_game_frame[0] = left_game_frame[1] = -1;
    select_byte = -1;
    logged_game = 0;
    alone_frames = 0;
    rounds_seen = 0;
    rounds_frame = 0;
    for (int p = 0; p < 2; ++p) {
        start_seen[p] = 0;
        start_scan[p] = 0;
        out_scan[p] = -1;
        start_after_out[p] = 0;
        out_seen_at[p] = 0;
    }
    connect_failures = 0;
    status2.clear();
    ticket.clear();
    hold_fetch.reset();
    hold_next_ms = game_over_ms = hold_asked_ms = make_way_ms = 0;
    guest_watchers = -1;
    count_ms = now_ms + 3000;
    if (side == 1 && !watch_key.empty()) feed_begin();
}

namespace {

/// Whether the word at i begins a Start press (set here, clear in the word before).
bool start_onset(const std::vector<u16>& words, std::size_t i) {
    return (words[i] & 0x100) != 0 && (i == 0 || (words[i - 1] & 0x100) == 0);
}

}  // namespace

// Returns the prompt to show: 0 none, 1 this player hasn't pressed Start yet, 2 the other hasn't,
// 3 and 4 the same for a player who went out and hasn't pressed it since. Index 0 is the hosting
// side's player. Scan positions are kept between calls, so old input isn't read again.
int Online::start_presses() {
    if (!session || phase != 3) return 0;
    const std::vector<u16>* history[2];
    const int own = side == 1 ? 0 : 1;
    history[own] = &session->local_inputs;
    history[1 - own] = &session->remote_inputs;
    for (int p = 0; p < 2; ++p) {
        const std::vector<u16>& words = *history[p];
        for (; !start_seen[p] && start_scan[p] < words.size(); ++start_scan[p])
            if (words[start_scan[p]] & 0x100) start_seen[p] = 1;
    }
    if (!seen_both) {
        // The table presses Start for a seated member who has not joined.
        if (room2->member && room2->member->seated_session) return 0;
        if (!start_seen[own]) return 1;
        if (!start_seen[1 - own]) return 2;
        return 0;
    }
    bool waiting[2] = {false, false};
    const u8 bit_of[2] = {1, 2};
    for (int p = 0; p < 2; ++p) {
        const std::vector<u16>& words = *history[p];
        // A player in the stable bits is in, and the out scan starts afresh. One seen only in the
        // latest bits is undecided: nothing is reset and no wait is reported.
        if (live_rounds.stable_bits & bit_of[p]) {
            out_scan[p] = -1;
            start_after_out[p] = 0;
            continue;
        }
        if (live_rounds.last_bits & bit_of[p]) continue;
        if (out_scan[p] < 0) {
            // Never before the history: a player who never left counts from 0.
            const s64 m = std::clamp<s64>(left_game_frame[p], 0, static_cast<s64>(words.size()));
            out_scan[p] = m;
            // A press shortly before going out counts too. With m at 1000 this looks from 999 back
            // to 828 and stops at the latest onset.
            for (s64 i = m - 1; i >= 0 && i >= m - 172 && !start_after_out[p]; --i) {
                if (!start_onset(words, static_cast<std::size_t>(i))) continue;
                start_after_out[p] = 1;
                std::fprintf(stderr, "online: player %d pressed Start at frame %zu, %zu frames before they went out at %zu\n",
                             p + 1, static_cast<std::size_t>(i), static_cast<std::size_t>(m - i),
                             static_cast<std::size_t>(m));
            }
            // The history's length when the exit was noticed. An onset found below it was already
            // recorded by then, and the log line says so.
            out_seen_at[p] = words.size();
            std::fprintf(stderr, "online: player %d out of the game at frame %zu (seen at %zu)\n", p + 1,
                         static_cast<std::size_t>(m), words.size());
        }
        for (; !start_after_out[p] && static_cast<std::size_t>(out_scan[p]) < words.size(); ++out_scan[p]) {
            const std::size_t i = static_cast<std::size_t>(out_scan[p]);
            if (!start_onset(words, i)) continue;
            start_after_out[p] = 1;
            std::fprintf(stderr, "online: player %d pressed Start at frame %zu%s\n", p + 1, i,
                         i < out_seen_at[p] ? " (before the reading caught up: missed before)" : "");
        }
        waiting[p] = !start_after_out[p];
    }
    if (waiting[own]) return 3;
    if (waiting[1 - own]) return 4;
    return 0;
}

int Online::room2_start_state() {
    if (!session || phase != 3 || !seen_both || bits_after_game == 3) return 0;
    // Called only to bring start_after_out up to date; the prompt it returns isn't needed.
    start_presses();
    const u8 a = live_rounds.stable_bits, b = bits_after_game;
    // Gives 0 while a player in bits_after_game is missing from the stable bits: with b = 2 and a
    // = 1, player 2's bit is left over. Past this, 1 means that a player who is out has pressed
    // Start.
    if (b & ~a & 3) return 0;
    if (!((a | b) & 1) && start_after_out[0]) return 1;
    if ((a | b) & 2) return 0;
    return start_after_out[1];
}

// Player records lie 128 bytes apart, so player 1's flag is at 0x7503 and the fighter at 0x751C,
// both within the size tested first. A fighter above 8 returns false although the output was
// already written.
bool Online::select_pick(int player, int& slot, int& fighter) const {
    if (player < 0 || player > 1) return false;
    const std::vector<u8>& b = board->ram_b;
    const std::vector<u8>& a = board->ram_a;
    if (b.size() <= 0x1138 || b[0x1138] != 7 || a.size() < 0x7600) return false;
    if (!(a[0x7483 + 128 * player] & 8)) return false;
    slot = 0;
    fighter = a[0x749C + 128 * player];
    return fighter <= 8;
}

bool Online::in_play(int player) const {
    if (player < 0 || player > 1) return false;
    const std::vector<u8>& a = board->ram_a;
    if (a.size() >= 0x7600 && (a[0x7483 + 128 * player] & 8)) return true;
    // Falls back on the latest bits, not the stable ones, when the flag in memory is clear or the
    // memory is too small: last_bits of 2 means player 1 is in.
    return (live_rounds.last_bits >> player) & 1;
}
