#pragma once
// A whole match of the toy game over the simulated wire: both sides polled
// every simulated millisecond and stepped once per frame of their own clock,
// with inputs that change every few frames, as the online code drives a
// session (and, when tuned, its automatic delay).

#include <algorithm>

#include "net/delay_tuner.h"
#include "session_harness.h"

namespace qknet_test {

struct Match : SessionPair {
    struct Driver {
        double next_frame_at = 0;
        /// Until this time the side's loop is stuck in one long pass: neither polled nor stepped.
        double stalled_until = 0;
        u32 random = 1;
        u16 input = 0;
        qknet::DelayTuner tuner;

        /// The input of the next frame: a new one about every fourth frame.
        u16 next_input() {
            random = random * 1664525u + 1013904223u;
            if ((random >> 28) < 4) input = static_cast<u16>((random >> 8) & 0x3FF);
            return input;
        }
    };

    Driver drivers[2];
    bool tuned = false;
    int delay_changes = 0;

    Match(qknet::SimWire::Path host_to_joiner, qknet::SimWire::Path joiner_to_host, s32 input_delay, u32 seed)
        : SessionPair(host_to_joiner, joiner_to_host, seed, bytes(700, 3), tuning(input_delay), tuning(input_delay)) {
        step_ms = 1;
        drivers[0].random = seed * 2 + 1;
        drivers[1].random = seed * 2 + 2;
    }

    static qknet::Session::Tuning tuning(s32 input_delay) {
        qknet::Session::Tuning t;
        t.input_delay = input_delay;
        return t;
    }

    bool handshake() {
        return run_until([this] { return both_playing(); }, 10000);
    }

    /// One simulated millisecond: the wire, then each side's poll and, when its clock says so, a frame.
    void play_tick() {
        wire.clock_ms = now;
        for (int i = 0; i < 2; ++i) {
            Side& side = i == 0 ? host : joiner;
            Driver& d = drivers[i];
            if (now < d.stalled_until) continue;
            side.poll(now);
            qknet::Session& s = *side.session;
            if (s.state != 1) continue;
            const double clock = now * side.rate;
            if (tuned) {
                s.own_budget = static_cast<u8>(std::clamp(d.tuner.rollback_budget(s), 0, 30));
                d.tuner.slow = s.frames_run > 0 && (s.save_ms + s.simulate_ms) / s.frames_run > 7;
                const s32 r = d.tuner.pick_delay(s, clock, false);
                if (r >= 0 && r != s.tuning.input_delay) {
                    s.tuning.input_delay = std::min(r, 15);
                    ++delay_changes;
                }
            }
            // The two sides' frame loops meet at some phase: the joiner's half a frame later.
            if (d.next_frame_at == 0) d.next_frame_at = clock + (i == 0 ? 0 : s.tuning.frame_ms / 2);
            if (clock >= d.next_frame_at) {
                s.step(d.next_input());
                d.next_frame_at += s.tuning.frame_ms;
            }
        }
        now += step_ms;
    }

    /// Plays until both sides ran the frames; false when a side ended or the time ran out.
    bool play(u32 frames) {
        const double until = now + frames * 17.384 * 3;
        while (now < until) {
            if (host.session->state != 1 || joiner.session->state != 1) return false;
            if (host.session->frame >= frames && joiner.session->frame >= frames) return true;
            play_tick();
        }
        return false;
    }

    /// Every frame both sides have confirmed ran from the same inputs to the same state.
    void expect_agreement() const {
        const u32 confirmed = std::min(host.session->confirmed(), joiner.session->confirmed());
        ASSERT_GT(confirmed, 0u);
        ASSERT_GE(host.game.after_frame.size(), confirmed);
        ASSERT_GE(joiner.game.after_frame.size(), confirmed);
        u32 differing = 0;
        for (u32 f = 0; f < confirmed; ++f) {
            if (host.game.after_frame[f] != joiner.game.after_frame[f] ||
                host.game.frame_inputs[f] != joiner.game.frame_inputs[f]) {
                if (differing++ == 0) ADD_FAILURE() << "frame " << f << " differs";
            }
        }
        EXPECT_EQ(differing, 0u);
    }
};

} // namespace qknet_test
