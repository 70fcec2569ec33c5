// qk_map_tool: makes the code map from a run of the game. It runs the game
// from a ROM folder on the V60 interpreter, records what ran, where jumps and
// calls through registers went and which interrupt handlers were entered,
// adds the entries the native code's run time noted, finds the functions and
// writes the map. A developer's tool: the player never runs it.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/board/kestrel.h"
#include "core/rec/analyser.h"
#include "core/rec/map_writers.h"
#include "core/rec/run_trace.h"
#include "core/rec/tool/run_recorder.h"
#include "core/romset/rom_folder.h"

namespace {

constexpr const char* usage_text =
    "usage: qk_map_tool ROM_FOLDER [--frames N] [--out FILE] [--runtime-entries FILE]\n"
    "\n"
    "Runs the game from a ROM folder (made with tools/romset.py) on the V60\n"
    "interpreter, recording the addresses that run, where jumps and calls\n"
    "through registers go and the interrupt handlers entered; adds the entry\n"
    "lines of the runtime entries file; finds the functions and writes a code map.\n"
    "\n"
    "  --frames N               frames to run (default 600, at most 100000000)\n"
    "  --out FILE               the map to write (default qk_map.txt)\n"
    "  --runtime-entries FILE   entries noted by the native code's run time\n"
    "                           (default build/cov/runtime_entries.txt; skipped when absent)\n";

struct options {
    std::string folder;
    unsigned long long frames = 600;
    std::string out = "qk_map.txt";
    std::string runtime_entries = "build/cov/runtime_entries.txt";
};

int refuse(const std::string& why) {
    std::fprintf(stderr, "qk_map_tool: %s\n\n%s", why.c_str(), usage_text);
    return 2;
}

bool parse_count(std::string_view text, unsigned long long& n) {
    if (text.empty() || text.size() > 9) return false;
    n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    return n <= 100000000;
}

/// Fills the options; returns 0, or the exit code when the command line is refused.
int parse(int argc, char** argv, options& out) {
    bool have_folder = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (!arg.starts_with("--")) {
            if (have_folder) return refuse("one ROM folder only");
            out.folder = std::string(arg);
            have_folder = true;
            continue;
        }
        // --name value or --name=value
        std::string_view value;
        bool inline_value = false;
        if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inline_value = true;
        }
        if (arg != "--frames" && arg != "--out" && arg != "--runtime-entries")
            return refuse("unknown option " + std::string(argv[i]));
        if (!inline_value) {
            if (i + 1 >= argc) return refuse(std::string(arg) + " needs a value");
            value = argv[++i];
        }
        if (arg == "--frames") {
            if (!parse_count(value, out.frames)) return refuse("--frames needs a number from 0 to 100000000");
        } else if (value.empty()) {
            return refuse(std::string(arg) + " needs a file");
        } else if (arg == "--out") {
            out.out = std::string(value);
        } else {
            out.runtime_entries = std::string(value);
        }
    }
    if (!have_folder) return refuse("no ROM folder given");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    options opt;
    if (const int refused = parse(argc, argv, opt)) return refused;

    // The game starts as the program starts it: a reset with the boot marker cleared.
    auto board = std::make_unique<kestrel>(load_rom_folder(opt.folder));
    board->reset();
    std::memset(board->ram_b.data() + 0x17F0, 0, 4);

    rec::run_trace trace;
    {
        rec_tool::run_recorder recorder(*board);
        for (unsigned long long f = 0; f < opt.frames; ++f) board->run_frame();
        trace = recorder.trace();
    }
    if (board->cpu.m_stopped)
        std::fprintf(stderr, "qk_map_tool: the V60 stopped on an error at %06x; the map covers the run up to there\n",
                     board->cpu.m_reg[v60_pc]);

    const rec::code_map map = rec::make_code_map(trace, opt.runtime_entries);
    const rec::analysis result = rec::analyse(board->maincpu, map, false);
    std::string error;
    if (!rec::write_code_map(result, opt.out, &error)) {
        std::fprintf(stderr, "qk_map_tool: %s\n", error.c_str());
        return 1;
    }
    std::printf("qk_map_tool: %llu frames, %zu addresses ran, %zu places jumping or calling through registers, "
                "%zu interrupt handlers: %zu functions written to %s\n",
                opt.frames, trace.seen.size(), trace.edges.size(), trace.irq_handlers.size(), result.functions.size(),
                opt.out.c_str());
    return 0;
}
