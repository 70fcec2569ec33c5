// The connection panel's record: what the overlay's panel shows of a running
// match, filled at most every 250 ms by the host's online pass.

#include <algorithm>

#include "online/net_stats.h"
#include "tr/lookup.h"
#include "net/room_link.h"
#include "net/session.h"
#include "online/online.h"

namespace {

// A frame of the game in ms: stalled time over this is stalled frames.
constexpr double frame_ms = 17.391304347826086;

/// The opponent's name: the session's peer, else the lobby's name, else the side's plate.
std::string panel_opponent(const Online& o) {
    if (o.session && !o.session->peer_name.empty()) return o.session->peer_name;
    if (!o.peer_name.empty()) return o.peer_name;
    return tr::get(o.side == 1 ? tr::VS_PLAYER_2 : tr::VS_PLAYER_1);
}

} // namespace

bool Online::fill_net_stats(net_stats& record, bool detail) {
    // The guest asks how many watch only while the panel shows it.
    count_shown_ms = now_ms;
    // Watching has no player to read in this build: the panel stays as it was.
    if (phase != 3 || !session) return false;
    const qknet::Session& s = *session;
    record = net_stats{};
    if (!watch_code.empty())
        record.watchers = side == 1 ? (feed.active && !feed.dead ? feed.watchers : -1) : std::max(guest_watchers, 0);
    record.name = panel_opponent(*this);
    fill_next_in_line(record);
    record.relay = room_link && room_link->via_relay();
    record.interrupted = s.interrupted;
    record.ping = static_cast<int>(s.ping_ms + 0.5);
    record.delay = s.tuning.input_delay;
    record.rollbacks = s.max_rollback_1s;

    // The stall total and its samples are all on the session's monotonic clock,
    // so a step of the wall clock can't make a rate negative.
    const double now = clock();
    double total = s.stall_ms;
    if (s.stalled_frame != qknet::no_frame) total += now - static_cast<double>(s.stall_start_ns) / 1e6;
    const int m = std::max(record.delay, record.rollbacks);
    if (stall_sample_ms < 0 || total < stall_total_ms || now - stall_sample_ms > 3000) {
        stall_rate = 0;
        stall_total_ms = total;
        stall_sample_ms = now;
        record.level = record.interrupted || m > 10 ? 2 : m > 7 ? 1 : 0;
    } else {
        if (now - stall_sample_ms >= 1000) {
            stall_rate = (total - stall_total_ms) / (now - stall_sample_ms) * 1000 / frame_ms;
            stall_total_ms = total;
            stall_sample_ms = now;
        }
        record.level = record.interrupted || m > 10 || stall_rate > 10 ? 2 : m > 7 || stall_rate > 3 ? 1 : 0;
    }

    record.details = detail;
    if (detail) {
        record.jitter = s.jitter_ms;
        record.rollback_avg = s.rollbacks ? static_cast<double>(s.frames_resimulated) / static_cast<double>(s.rollbacks) : 0;
        record.ahead = s.advantage;
        record.frame = s.frames_run ? (s.save_ms + s.simulate_ms + s.resimulate_ms + s.hash_ms) /
                                          static_cast<double>(s.frames_run)
                                    : 0;
    }
    return true;
}

void Online::fill_next_in_line(net_stats& record) {
    // The room's line belongs to a room membership, which this build does not hold: nothing to fill.
    static_cast<void>(record);
}
