#pragma once
// Frame pacing: once a pass, how many board frames fall due. A fractional
// schedule counts the frames that should have run by now; a pass runs at most
// about its own share of frames, so a slow machine falls behind gracefully.
// The time a pass counts can be evened to whole display refreshes, an online
// player who runs ahead is slowed, Tab fast-forwards, and a long gap restarts
// the pacing. Outside online play the audio queue steers the rate a little,
// so the sound's latency stays near three frames however the sound device's
// clock and ours differ.
// Time is handed in, never read here: the tests drive it with a clock of their own.

#include <optional>

#include "core/common/types.h"
#include "host/frame/screen_rate.h"

/// The board's frame rate.
inline constexpr double board_hz = 57.52416014726185;
/// One board frame of 48 kHz 16-bit stereo sound, in bytes (rounded).
inline constexpr int sound_frame_bytes = 3336;
/// Above this many queued bytes of sound the device is slow or stalled.
inline constexpr int sound_queue_limit = 56712;

/// The environment switches pacing reads (once, at the loop's start).
struct pacing_switches {
    double step_hz = 0.0;          ///< QK_STEP_HZ: each pass counts 1/value s; 0 unset
    bool no_even_pace = false;     ///< QK_NO_EVEN_PACE
    bool hidden = false;           ///< QK_HIDDEN
    double hz = 120.0;             ///< QK_HZ: the hidden passes' rate
    double test_screen_hz = 0.0;   ///< QK_TEST_SCREEN_HZ's real rate; 0 unset
    double test_screen_reported = 120.0;  ///< the rate that simulated display reports
    bool screen_keep = false;      ///< QK_TEST_SCREEN_KEEP

    // frame_pacing.cpp

    static pacing_switches from_environment();
};

/// What the loop knows of this pass when it asks for the frames due.
struct pass_facts {
    bool captures_on = false;   ///< smooth motion's capture drawing
    bool window_shown = true;   ///< neither occluded nor minimised
    bool online_play = false;   ///< an online match or watching (Online phases 3 and 4)
    std::optional<double> frame_advantage;  ///< the netplay session's, when there is one
    bool tab_held = false;
    int sound_queued = -1;      ///< bytes queued in the audio stream; -1 no stream
};

/// The answer for one pass.
struct frames_due_result {
    int due = 0;
    bool clear_sound = false;  ///< a gap: the audio stream's queue is cleared
};

struct frame_pacing {
    pacing_switches switches;
    double schedule = 0.0;      ///< frames that should have run by now
    u64 frames_done = 0;        ///< frames completed (after_frame counts them)
    u64 last_pass_ns = 0;
    double pass_interval = 0.0; ///< s, moving average of the time between passes
    double frame_time = 1.0 / 120.0;  ///< s, moving average for the catch-up limit
    double real_time = 0.0, paced_time = 0.0;  ///< even pacing's accumulators
    double sound_level = 3.0 * sound_frame_bytes;  ///< bytes, moving average of the queued sound
    double refresh_rate = 0.0;  ///< Hz the display reports; 0 unknown
    double effective_rate = 0.0;  ///< screen_rate's judgement, else the refresh rate
    bool vsync = false;
    double frame_limit = 1'000'000.0;  ///< pictures a second (1,000,000: none)
    int gap_messages = 0;
    bool stall_logged = false;  ///< the stalled-sound line is written once a run
    bool display_looked = false;
    u64 last_display_look_ns = 0;
    screen_rate screen;

    // frame_pacing.cpp

    /// Takes the switches; the first pass counts from now.
    void start(const pacing_switches& s, u64 now_ns);
    /// The frames this pass runs (before QK_RECORD's own count).
    frames_due_result frames_due(u64 now_ns, const pass_facts& facts);
    /// A pass of a machine that stands still: no frame, and no catching up afterwards.
    void paused(u64 now_ns);
    /// After the frames ran: the schedule never more than a frame ahead of them.
    void frames_ran();
    /// The board's frame rate for this pass.
    double rate(const pass_facts& facts) const;
    /// Whether a look at the display is due: the first pass, then once a second.
    bool display_look_due(u64 now_ns) const {
        return !display_looked || now_ns - last_display_look_ns > 1'000'000'000;
    }
    /// At most once a second: the display's refresh rate (none without a
    /// display mode), the renderer's vsync and the frame-limit setting.
    void look_at_display(u64 now_ns, std::optional<double> mode_refresh, bool renderer_vsync, int frame_limit_setting);
    /// After each present that began at before_ns.
    void presented(u64 before_ns, u64 now_ns);

private:
    double elapsed_of_pass(u64 now_ns, bool& gap);
    double even_step(double elapsed, const pass_facts& facts);
    bool sound_paced(const pass_facts& facts) const;
};
