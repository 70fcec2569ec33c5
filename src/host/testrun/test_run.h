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
struct start_switches;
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
};
