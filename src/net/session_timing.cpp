// The session's pulse: the receive loop, the silence and connect timers, the
// handshake's resending and the keep-alive, and leaving with a goodbye.

#include <algorithm>
#include <cmath>

#include "net/session.h"

namespace qknet {

namespace {

/// Datagrams one poll reads at most, so that a flood cannot hold the frame loop.
constexpr int max_reads_per_poll = 64;
/// A playing session sends at least one datagram this often, frames or not.
constexpr f64 keep_alive_ms = 50;

/// A clock time that counts as set even at 0.
f64 set_time(f64 now) { return now != 0 ? now : 0.000000001; }

} // namespace

void Session::poll(f64 now) {
    now_ms = now;
    if (connect_start_ms == 0) connect_start_ms = last_arrival_ms = set_time(now);
    if (restart_timers) {
        restart_timers = false;
        connect_start_ms = last_arrival_ms = set_time(now);
    }

    std::vector<unsigned char>& datagram = incoming;
    for (int i = 0; i < max_reads_per_poll && state != 2; ++i) {
        if (!link.receive(datagram)) break;
        // A link that saw the socket empty spares the read that would find nothing.
        const bool last = link.drained();
        if (accept(datagram)) {
            last_arrival_ms = now;
            if (interrupted) {
                interrupted = false;
                events.push_back({2, {}});
            }
        }
        if (last) break;
    }
    if (state == 2) return;

    if (state == 1) {
        const f64 silence = now - last_arrival_ms;
        if (silence > tuning.lost_after_ms) {
            end(3, "The connection to your opponent was lost.");
            return;
        }
        if (!interrupted && silence > tuning.interrupted_after_ms) {
            interrupted = true;
            events.push_back({1, "Connection interrupted"});
        }
        if (now - last_send_ms >= keep_alive_ms) send_inputs();
        return;
    }

    // The handshake. A host waits for its first hello without limit.
    if (host && peer_name.empty() && !game_begun) return;
    if (now - connect_start_ms > tuning.connect_limit_ms) {
        end(6, host ? "Your opponent couldn't finish connecting."
                    : "Couldn't reach the host: check the address, and that the host's game is waiting.");
        return;
    }
    resend_handshake();
}

void Session::on_goodbye(Reader& r) {
    const u8 reason = r.read_u8();
    if (r.ok) peer_goodbye_reason = reason;
    end(2, "Your opponent left the match.");
}

void Session::leave(u8 reason) {
    if (state == 2) return;
    send_goodbyes(reason);
    end(1, "You left the match.");
}

s32 Session::seconds_until_lost() const {
    if (!interrupted) return 0;
    const f64 left = std::ceil((tuning.lost_after_ms - (now_ms - last_arrival_ms)) / 1000);
    return left > 0 ? static_cast<s32>(std::min(left, 2147483647.0)) : 0;
}

} // namespace qknet
