// The automatic input delay's decisions.

#include "net/delay_tuner.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "net/session.h"

namespace qknet {

namespace {

/// The peer's rollback frames assumed while it has not said.
constexpr s32 unknown_budget = 2;
constexpr f64 raise_after_ms = 2000;
constexpr f64 lower_after_ms = 3000;
constexpr f64 window_ms = 3000;
constexpr f64 trial_hold_ms = 15000;
constexpr f64 first_trial_after_ms = 15000;
constexpr f64 retry_trial_after_ms = 120000;
/// Held-back frames in one 3-second window that count as many.
constexpr u64 many_held = 9;

[[gnu::format(printf, 2, 3)]] void set_line(std::string& line, const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    line = text;
}

} // namespace

s32 DelayTuner::wanted(const Session& session, f64 p) const {
    // A negative budget means the peer has not told its own yet; a reported one counts for at most
    // 3 frames.
    const s32 b = session.peer_budget >= 0 ? std::min(session.peer_budget, 3) : unknown_budget;
    // Half the round trip plus jitter, in whole frames, less what the peer can roll back. At p =
    // 100, jitter 5 and a budget of 2: 55 / 17.384 rounds up to 4, giving a delay of 2.
    const f64 need = std::ceil((0.5 * p + session.jitter_ms) / frame_ms) - b;
    const f64 least = frame_ms <= p ? 1 : 0;
    return static_cast<s32>(std::min(std::max(need, least), 15.0));
}

s32 DelayTuner::rollback_budget(const Session& session) const {
    // Too few frames or no cost measured yet: assume 3, or 2 on a slow machine.
    if (session.frames_run < 120 || !(session.frame_cost_ms > 0)) return 3 - (slow ? 1 : 0);
    const f64 r = session.resim_cost_ms > 0 ? session.resim_cost_ms : 0.8 * session.frame_cost_ms;
    if (r <= 0.05) return 3;
    // What a frame has left after 1.5 ms of reserve and its own new frame, in re-run frames: costs
    // of 5 ms and 4 ms give 10.884 / 4, so 2.
    const f64 frames = std::floor((frame_ms - 1.5 - session.frame_cost_ms) / r);
    return static_cast<s32>(std::clamp(frames, 0.0, 3.0));
}

s32 DelayTuner::pick_delay(const Session& session, f64 now, bool between_rounds) {
    if (session.frame <= 120 || !(session.ping_ms > 0)) return -1;
    const s32 d = session.tuning.input_delay;
    const s32 target = wanted(session, session.ping_ms);
    // The need has fallen at least two frames below the one the trial began with, so the trial's
    // floor no longer holds the delay up.
    if (trial_base - 1 > target) hold_until = 0;
    const s32 floor = hold_until > now ? hold_floor : 0;
    const s32 want = std::max(target, floor);

    // The first decision goes straight to the wanted delay, with no waiting or stepping.
    if (!started) {
        window_at = start_at = now;
        held_mark = session.window_stalls;
        started = true;
        set_line(log_line, "ping %.0f ms, jitter %.0f ms%s", session.ping_ms, session.jitter_ms,
                 slow ? ", a slow frame here" : "");
        return want;
    }

    if (d < want) {
        if (raise_since < 0) {
            raise_since = now;
            raise_target = want;
        } else {
            // Keeps the smallest need seen during the 2 s, so a brief spike cannot set the height
            // of the raise: needs of 3, 5 and 4 raise to 3.
            raise_target = std::min(raise_target, want);
        }
        if (now - raise_since >= raise_after_ms && std::max(d, raised_to) < raise_target) {
            raised_to = raise_target;
            set_line(log_line, "ping %.0f ms, jitter %.0f ms, for 2 s", session.ping_ms, session.jitter_ms);
            raise_target = want;
            raise_since = now;
        }
    } else {
        raise_since = -1;
    }

    if (now - window_at >= window_ms) {
        const u64 held = session.window_stalls - held_mark;
        held_mark = session.window_stalls;
        window_at = now;
        const bool many = held > many_held;
        if (trial) {
            trial_held += held;
            if (++trial_windows >= 2) {
                trial = false;
                // Failed: the two trial windows held back at least 1.4 times
                // as many frames as the one window before the trial.
                if (10 * trial_held >= 14 * baseline_held) {
                    // With 10 frames held before the trial, 14 over both windows fail and 13 pass.
                    // The floor of this call is already computed, so the release acts from the
                    // next call.
                    hold_until = 0;
                    ++trial_fails;
                    // A second failure rules out trials until the tuner is reset.
                    no_trial_before = trial_fails == 1 ? now + retry_trial_after_ms : 1e300;
                }
            }
        }
        if (now - start_at >= first_trial_after_ms && now >= no_trial_before && !trial && many && prev_many_held &&
            d < std::min(target + 2, 15)) {
            // While a raise is on its way no trial starts: the raise step below goes on.
            if (d >= raised_to) {
                baseline_held = held;
                trial = true;
                trial_base = target;
                // The trial only sets a goal one frame up; the raise step below carries it out,
                // and the floor keeps it from being lowered.
                raised_to = hold_floor = d + 1;
                trial_windows = 0;
                trial_held = 0;
                hold_until = now + trial_hold_ms;
                set_line(log_line, "%llu frames held back in 3 s", static_cast<unsigned long long>(held));
            }
        }
        prev_many_held = many;
    }

    if (raised_to > d) {
        lower_since = -1;
        // Raises go one frame at a time, more than 5 game frames apart, until the session's delay
        // reaches raised_to.
        if (session.frame - last_step_frame <= 5) return -1;
        last_step_frame = session.frame;
        return d + 1;
    }

    raised_to = -1;
    // Lowering is judged at a ping 10% higher, so a delay on the border does not swing. At ping
    // 98, jitter 3 and a budget of 2, the need is 1 but this gives 2, so a delay of 2 stays.
    const s32 want2 = std::max(wanted(session, 1.1 * session.ping_ms), floor);
    if (d <= want2) {
        lower_since = -1;
        return -1;
    }
    if (lower_since < 0) lower_since = now;
    if (now - lower_since < lower_after_ms) return -1;
    // lower_since keeps running after a step, so further steps during play wait only for this one
    // second.
    if (!between_rounds && now - last_lower_log_at < 1000) return -1;
    last_lower_log_at = now;
    set_line(log_line, "ping %.0f ms, jitter %.0f ms%s", session.ping_ms, session.jitter_ms,
             between_rounds ? ", between rounds" : "");
    return between_rounds ? want2 : d - 1;
}

} // namespace qknet
