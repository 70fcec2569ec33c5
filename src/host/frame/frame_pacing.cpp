/*
 * Turns the time between passes into a whole number of board frames to run. frames_due measures
 * the elapsed time, evens it to display refreshes where that applies, multiplies it by the rate
 * and adds it to schedule; what falls due is the whole part by which schedule exceeds frames_done,
 * within limits. Once the frames are counted in frames_done, frames_ran trims the schedule.
 * look_at_display and presented supply the effective rate that the evening relies on.
 */
#include "host/frame/frame_pacing.h"

#include "core/sound/frame_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

pacing_switches pacing_switches::from_environment() {
    pacing_switches s;
    // Text that is no number reads as 0, which the pacing treats as unset because it tests for
    // step_hz > 0.
    if (const char* v = std::getenv("QK_STEP_HZ")) s.step_hz = std::atof(v);
    s.no_even_pace = std::getenv("QK_NO_EVEN_PACE") != nullptr;
    s.hidden = std::getenv("QK_HIDDEN") != nullptr;
    if (const char* v = std::getenv("QK_HZ"); v && std::atof(v) > 0) s.hz = std::atof(v);
    if (const char* v = std::getenv("QK_TEST_SCREEN_HZ")) {
        double real = 0, reported = 0;
        const int n = std::sscanf(v, "%lf,%lf", &real, &reported);
        // A rate whose refresh period is below a nanosecond (or infinite, or
        // not a number) can't be slept to: as good as unset.
        if (n >= 1 && real > 1.0 && real <= 1e9) {
            s.test_screen_hz = real;
            // "59.94,60" sets both rates; "59.94" alone leaves the reported one at 120.
            s.test_screen_reported = n == 2 ? reported : 120.0;
        }
    }
    s.screen_keep = std::getenv("QK_TEST_SCREEN_KEEP") != nullptr;
    return s;
}

void frame_pacing::start(const pacing_switches& s, u64 now_ns) {
    switches = s;
    screen.frozen = s.screen_keep;
    last_pass_ns = now_ns;
}

double frame_pacing::elapsed_of_pass(u64 now_ns, bool& gap) {
    // The unsigned difference needs now_ns to be no earlier than the last pass. A fixed step
    // ignores the clock, so it can't report a gap.
    double elapsed = switches.step_hz > 0 ? 1.0 / switches.step_hz : static_cast<double>(now_ns - last_pass_ns) / 1e9;
    gap = switches.step_hz <= 0 && elapsed > 2.0;
    if (gap) {
        // A sleep, a suspended machine or a debugger stop: start again rather
        // than run a burst of frames.
        if (gap_messages < 5) std::fprintf(stderr, "a %.1f s gap (asleep?): the pacing starts again\n", elapsed);
        ++gap_messages;
        schedule = static_cast<double>(frames_done);
        real_time = paced_time = 0.0;
        pass_interval = effective_rate > 0 ? 1.0 / effective_rate : 0.0;
        // About one board frame's time (1 / 57.524 s) replaces the gap, so the averages below
        // never take in the long sleep.
        elapsed = 0.017384;
        frame_time = 1.0 / 120.0;
        sound_level = 3.0 * sound_frame_bytes;
    }
    last_pass_ns = now_ns;
    pass_interval += (elapsed - pass_interval) * 0.05;
    return elapsed;
}

double frame_pacing::even_step(double elapsed, const pass_facts& facts) {
    const double r = effective_rate;
    if (!switches.no_even_pace && switches.step_hz <= 0 && facts.captures_on && !switches.hidden &&
        facts.window_shown && vsync && r > 0) {
        // At 60 Hz, passes averaging 16.9 ms make 1.014 refreshes and count as one; 1.2 refreshes
        // would fall back to the raw time.
        const double refreshes = pass_interval * r;
        const double n = std::round(refreshes);
        if (n >= 1 && std::abs(refreshes - n) < 0.12) {
            // The passes keep step with whole refreshes: count whole refreshes,
            // drawing the counted time slowly towards the real time.
            const double k = std::max(1.0, std::round(r * elapsed));
            const double target = k / r;
            real_time += elapsed;
            double d = real_time - paced_time;
            // At 60 Hz a first pass of 18 ms has a target of 16.67 ms and counts 16.67 + 0.1 *
            // 1.33 = 16.8 ms; the rest stays owed to later passes. More than two refreshes off
            // target, the whole difference is taken at once.
            if (std::abs(d - target) <= 2.0 / r) d = target + (d - target) * 0.1;
            const double step = std::max(d, 0.0);
            paced_time += step;
            if (paced_time > 1'000'000.0) {
                // Both accumulators drop by the same amount, so the time still owed survives.
                real_time -= paced_time;
                paced_time = 0.0;
            }
            return step;
        }
    }
    real_time = paced_time = 0.0;
    return elapsed;
}

bool frame_pacing::sound_paced(const pass_facts& facts) const {
    // A stepped run counts fixed time, so it follows no device's clock either.
    return !facts.online_play && facts.sound_queued >= 0 && !facts.tab_held && switches.step_hz <= 0;
}

double frame_pacing::rate(const pass_facts& facts) const {
    if (facts.online_play) {
        // Each frame of lead over the peer slows this side by 2 %, at most 6 %; never faster.
        const double s = facts.frame_advantage ? std::clamp(0.02 * *facts.frame_advantage, 0.0, 0.06) : 0.0;
        return board_hz * (1.0 - s);
    }
    if (sound_paced(facts)) {
        // Half a percent per frame of sound above or below three, at most one percent.
        const double x = std::clamp((sound_level / sound_frame_bytes - 3.0) * 0.005, -0.01, 0.01);
        // An average of five queued frames gives x = 0.01 and 56.95 Hz, so the queue drains; below
        // three the game runs faster.
        return board_hz * (1.0 - x);
    }
    return board_hz;
}

frames_due_result frame_pacing::frames_due(u64 now_ns, const pass_facts& facts) {
    frames_due_result out;
    const double elapsed = elapsed_of_pass(now_ns, out.clear_sound);
    const double step = even_step(elapsed, facts);

    const bool by_sound = sound_paced(facts);
    const int queued = out.clear_sound ? 0 : facts.sound_queued;
    if (by_sound) {
        if (queued > sound_queue_limit) {
            if (!stall_logged)
                std::fprintf(stderr, "sound: %d ms queued (the device is slow or stalled): the game waits for it\n",
                             static_cast<int>(static_cast<s64>(queued) * 1000 / (sound_out_rate * sound_out_frame_bytes)));
            stall_logged = true;
            // Leaving before the schedule advances drops this pass's time, so a stall builds up no
            // frames to catch up on.
            return out;
        }
        // The weight grows with elapsed time; capped at 1, it can't overshoot after a pass longer
        // than half a second.
        sound_level += std::min(2.0 * elapsed, 1.0) * (queued - sound_level);
    }
    const double r = rate(facts);

    schedule += r * step;
    frame_time += (std::min(step, 0.1) - frame_time) * 0.05;
    // At the board's rate, 60 passes a second give ceil(0.96 + 0.25) = 2, and 120 give ceil(0.48 +
    // 0.25) = 1.
    const int max = std::max(1, static_cast<int>(std::ceil(r * frame_time + 0.25)));
    const s32 behind = static_cast<s32>(static_cast<s64>(std::floor(schedule)) - static_cast<s64>(frames_done));
    if (behind > max) {
        // Too far behind: the schedule moves on, keeping its fraction.
        schedule = static_cast<double>(frames_done) + max + (schedule - std::floor(schedule));
        out.due = max;
    } else {
        out.due = std::max(behind, 0);
    }
    if (by_sound && queued <= 5003) {
        // Less than a frame and a half queued: top the queue up before it runs dry.
        const int refill = static_cast<int>(std::ceil(3.0 - static_cast<double>(queued) / sound_frame_bytes));
        // 4000 queued bytes are 1.2 frames, so refill is ceil(1.8) = 2. An empty queue asks for 3,
        // but a top-up goes at most one frame over max.
        out.due = std::max(out.due, std::min(refill, max + 1));
    }
    // Topped-up frames enter the schedule too; otherwise the next passes would run fewer frames to
    // make up for them.
    schedule = std::max(schedule, static_cast<double>(frames_done + static_cast<u64>(out.due)));
    if (facts.tab_held && !facts.online_play) {
        out.due = 8;
        schedule = static_cast<double>(frames_done + 8);
    }
    return out;
}

void frame_pacing::paused(u64 now_ns) {
    // Moving the time along keeps a long pause from looking like a gap on the first pass
    // afterwards.
    last_pass_ns = now_ns;
    schedule = static_cast<double>(frames_done);
    real_time = paced_time = 0.0;
}

// Due frames that didn't run are forgiven: 103 done with a schedule of 105.3 leaves 103.999.
void frame_pacing::frames_ran() { schedule = std::min(schedule, static_cast<double>(frames_done) + 0.999); }

void frame_pacing::look_at_display(u64 now_ns, std::optional<double> mode_refresh, bool renderer_vsync,
                                   int frame_limit_setting) {
    if (!display_look_due(now_ns)) return;
    display_looked = true;
    last_display_look_ns = now_ns;
    if (switches.test_screen_hz > 0) {
        mode_refresh = switches.test_screen_reported;
        renderer_vsync = true;
    }
    if (!mode_refresh) {
        if (refresh_rate != 0.0) {
            refresh_rate = 0.0;
            screen.forget();
        }
        effective_rate = 0.0;
    } else if (*mode_refresh == refresh_rate) {
        effective_rate = screen.judged_rate > 0 ? screen.judged_rate : std::max(refresh_rate, 0.0);
    } else {
        refresh_rate = *mode_refresh;
        // The judged rate belonged to the old mode, so the reported rate serves until a new
        // judgement exists.
        screen.forget();
        effective_rate = std::max(refresh_rate, 0.0);
    }
    vsync = renderer_vsync;
    if (frame_limit_setting == 0) frame_limit = 1'000'000.0;
    else if (frame_limit_setting < 0) frame_limit = effective_rate > 0 ? effective_rate : 60.0;
    else frame_limit = frame_limit_setting;
}

void frame_pacing::presented(u64 before_ns, u64 now_ns) {
    screen.presented(before_ns, now_ns, refresh_rate, vsync && !switches.hidden);
    if (refresh_rate > 0) effective_rate = screen.judged_rate > 0 ? screen.judged_rate : refresh_rate;
}
