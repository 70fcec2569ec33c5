#pragma once
// A test run's own records beside the frame loop: QK_TRACE's file, the pass
// statistics (the title's too, when frame_timings asks), QK_RECORD's
// recording, QK_TEST_RAM_LOG's file, and the pictures the run writes with
// those it lost. The loop
// hands each step the facts of its pass; nothing here reaches the run's record.

#include <optional>
#include <string>

#include "core/common/types.h"
#include "host/frame/pass_measures.h"
#include "host/testrun/ram_log.h"
#include "host/testrun/recording.h"
#include "host/testrun/shots.h"
#include "host/testrun/statistics.h"
#include "host/testrun/trace.h"

class kestrel;
class Online;
class window_picture;
struct frame_pacing;
struct online_loop_state;
struct start_switches;
struct user_settings;
struct SDL_Renderer;

/// What QK_TRACE's line of a pass tells beside the board and the measures.
struct trace_facts {
    u64 pass = 0;
    u64 since_start_ns = 0;  ///< from the loop's start to the pass's
    int due = 0;             ///< the frames due
    u64 present_ns = 0;      ///< from the picture step's end to now
    char kind = 'S';         ///< what the pass did with the picture
    bool stopped = false;    ///< the P key's pause or the menu
    bool hold_active = false;
};

/// What the statistics' report of a pass reads beside the measures.
struct report_facts {
    u64 now_ns = 0;
    u64 passes = 0;          ///< the loop's pass counter
    int scale = 1;           ///< the render scale, for the title
    bool show_title = false; ///< frame_timings or QK_PERF
};

/// What the test run's picture steps read of the pass beside their own record.
struct test_picture_scene {
    kestrel& board;
    const user_settings& settings;
    window_picture& picture;   ///< the window's picture: the captures' and the free camera's shots
    SDL_Renderer* renderer;    ///< the recording's and the window shots' pictures are read from its output
    const start_switches& switches;
    frame_pacing& pacing;      ///< a recording sets the schedule itself
    bool stopped = false;      ///< the machine stands still this pass (paused(): the player's pause or an online wait)
};

class test_run {
public:
    std::optional<recording> recorder;  ///< QK_RECORD's
    test_picture_files files;           ///< the run's pictures, and those it lost
    int capture_counter = 0;            ///< the next capture's number
    trace_file trace;                   ///< QK_TRACE's
    frame_statistics stats;             ///< the frames put into an empty audio queue counted there too
    ram_log ram;                        ///< QK_TEST_RAM_LOG's

    // test_run.cpp

    /// Before the loop: unknown test names logged, the trace file with its
    /// header, the recording's record, the statistics started.
    void start(const start_switches& s, u64 now_ns);
    /// After the present: a pass of pass_ns longer than 1.5 display periods counted.
    void count_long_pass(u64 pass_ns, double effective_rate, int due, char kind);
    /// QK_TRACE's line for the pass.
    void trace_pass(const trace_facts& f, const pass_measures& m, kestrel& board);
    /// The pass's times into the statistics and the measures cleared; every
    /// 120 passes the summary: the title's text returned when shown (logged
    /// too), the trace's line, and the counts back to 0.
    std::string report(const report_facts& f, pass_measures& m);
    /// Shut-down: the recording finished, the trace closed; false when a
    /// picture or the recording was lost.
    bool finish();
    /// The renderer's whole output as a PNG file (lost when it can't be read).
    void write_window_png(SDL_Renderer* r, const char* path);
    /// A recording sets the frames due and the schedule itself (not while the machine stands still).
    void record_frames_due(int& due, const test_picture_scene& s);
    /// After drawing: the recording's picture, the script's captures (of a
    /// new picture) and the free camera's shots; false when the loop ends
    /// here (the recording's last frame or the captures' end).
    bool pass_pictures(const test_picture_scene& s, u64 pass, bool new_picture);
    /// The window's picture: an online test's pending or select shot, the
    /// ready check's banner, and the last pass of a QK_QUIT_AFTER run or QK_SHOT_AT.
    /// online: the client when there is one; now_ms: the loop's clock.
    void window_shot(const test_picture_scene& s, u64 pass, online_loop_state& loop, Online* online, u64 now_ms);

private:
    /// The recording's picture of this pass; false at its last frame.
    bool record_picture(const test_picture_scene& s);
};
