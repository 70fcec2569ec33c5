#pragma once
// What the hostile lobby tests read of a run: the loop's trace (each pass's
// start and the time its measured sections took), its pass marks in the
// output, and the process's resident memory.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lobby_server.h"
#include "qk1_process.h"

namespace hostile_run {

namespace fs = std::filesystem;
using qklobby_test::eventually;

/// A trace's pass line: its number, start time, the time its measured
/// sections took (the board's frames and the picture's steps, ms) and text.
struct PassLine {
    long pass = 0;
    double t = 0;
    double sections = 0;
    std::string text;
};

inline std::vector<PassLine> pass_lines(const fs::path& trace) {
    std::vector<PassLine> out;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        PassLine p;
        long due = 0, frame = 0;
        double emu = 0, draw = 0, compose = 0, upload = 0, present = 0;
        if (!(fields >> p.pass >> p.t >> due >> frame >> emu >> draw >> compose >> upload >> present)) continue;
        p.sections = emu + draw + compose + upload + present;
        p.text = line;
        out.push_back(std::move(p));
    }
    return out;
}

/// The passes from `from` on: the longest (from one pass's start to the
/// next's), and the longest time a pass spent outside its measured sections,
/// which is where the online client's pass runs; each with its trace line.
struct Longest {
    double pass_ms = 0, outside_ms = 0;
    std::string pass_line, outside_line;
};

inline Longest longest_passes(const std::vector<PassLine>& lines, long from) {
    Longest l;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const PassLine& p = lines[i - 1];
        if (p.pass < from) continue;
        const double took = lines[i].t - p.t;
        if (took > l.pass_ms) {
            l.pass_ms = took;
            l.pass_line = p.text;
        }
        if (took - p.sections > l.outside_ms) {
            l.outside_ms = took - p.sections;
            l.outside_line = p.text;
        }
    }
    return l;
}

/// What every hostile run must show of its passes. The time a pass spends
/// outside the board's frames and the picture is where the online client's
/// pass runs: it took seconds when the frame read what the lobby sent, and
/// takes a few ms now. Its bound, and the looser one on a whole pass, leave
/// room for a machine shared by several builds or a sanitizer build, where
/// any step may wait for the CPU (3.5 s for a whole pass at a load of 20 on
/// 8 cores; 1.6 s outside at a load of over 100): they catch a program that
/// stopped, as the floods made it, not one that is slow. How much a pass takes
/// of a flood is the clients' own tests' to bound. The shut-down waits 1.5 s
/// for farewells and 1.2 s for transfers at most.
inline void expect_no_stall(const Longest& l, double quit_ms) {
    EXPECT_LT(l.outside_ms, 3000) << l.outside_line;
    EXPECT_LT(l.pass_ms, 10000) << l.pass_line;
    EXPECT_LT(quit_ms, 10000);
}

/// The process's resident memory in KiB; 0 when unknown.
inline long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return 0;
}

/// "test: pass N: mark" lines every 300 passes, for the waits.
inline std::string marks() {
    std::string s;
    for (int pass = 300; pass <= 12000; pass += 300) s += (s.empty() ? "" : ",") + std::to_string(pass) + ":mark";
    return s;
}

/// The first pass mark at or after the current end of the output.
inline long next_mark(const qk1_process::running& program, std::size_t from, int limit_ms) {
    long found = -1;
    eventually([&] {
        const std::string out = program.output();
        const std::size_t at = out.find("test: pass ", from);
        if (at == std::string::npos || out.find(": mark\n", at) == std::string::npos) return false;
        found = std::stol(out.substr(at + 11));
        return true;
    }, limit_ms);
    return found;
}

}  // namespace hostile_run
