#pragma once
// The loop's trace (QK_TRACE): a header, then one line per pass with its
// times, the picture's kind, the board's drawing counters and a few game
// facts, and a summary of long passes every 120 passes. Diagnostics only:
// write errors are ignored.

#include <cstdio>
#include <memory>
#include <string>

#include "core/common/types.h"

/// Nanoseconds as the trace's milliseconds.
inline double trace_ms(u64 ns) { return static_cast<double>(ns) / 1e6; }

/// One pass's columns, in the line's order.
struct trace_values {
    s64 pass = 0;
    double t_ms = 0;
    int due = 0;
    u64 frame = 0;
    double emu_ms = 0, draw_ms = 0, compose_ms = 0, upload_ms = 0, present_ms = 0;
    char kind = 'S';
    double now = -1;
    int hold = 0;
    int tiles_full = 0;
    double tiles_ms = 0;
    int layers = 0;
    double layers_ms = 0;
    int sky_build = 0;
    double sky_build_ms = 0;
    int sky_scale = 0;
    double sky_scale_ms = 0;
    int padded = 0;
    int tex_made = 0;
    u64 up_kpx = 0;
    int stopped = 0;
    unsigned hp1 = 0, hp2 = 0, replay = 0, live = 0, r1 = 0, r2 = 0;
    int quads = 0;
    unsigned mode = 0;
    double alpha = 0;
    int list0 = 0, list1 = 0;
    double px = 0, py = 0, pz = 0;
    double edge_ms = 0;
};

/// The header line (with its newline).
extern const char trace_header[];

// trace.cpp

/// The pass's line (with its newline).
std::string trace_line(const trace_values& v);
/// "# pass N long passes: ..." (with its newline).
std::string trace_summary(s64 passes, int with_frame, int picture_only, int neither, int frames_during_present);
/// The trace's kind letter: X while the machine stands still by the P key or
/// the menu, H for a still picture while the hold is active, else the pass's.
char trace_kind(char kind, bool stopped, bool hold_active);

class trace_file {
public:
    // trace.cpp

    /// Opens the file ("w") and writes the header; false when it can't be opened.
    bool open(const std::string& path);
    void write(const std::string& text);
    bool is_open() const { return file_ != nullptr; }
    void close() { file_.reset(); }

private:
    struct close_file {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, close_file> file_;
};
