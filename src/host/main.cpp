// qk1: for now a headless runner. It builds the board from a ROM folder,
// resets it as the program will at start-up, runs frames of the game's code on
// the V60 interpreter and prints a line per frame with hashes of the two work
// RAMs, so that the game's code can be seen running. There is no picture,
// sound or input yet.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/board/kestrel.h"
#include "core/common/types.h"
#include "core/romset/rom_folder.h"

namespace {

constexpr unsigned long long default_frames = 60;
constexpr unsigned long long max_frames = 100000000; // about 20 days of game time

constexpr const char* usage_text =
    "usage: qk1 ROM_FOLDER [--frames N]\n"
    "\n"
    "qk1 is for now a headless runner, without picture, sound or input. It builds\n"
    "the arcade board from a ROM folder made with tools/romset.py, resets it and\n"
    "runs N frames (default 60) of the game's code on the V60 interpreter,\n"
    "printing for each frame its number and hashes of RAM A and RAM B.\n"
    "\n"
    "  --frames N   frames to run (0 to 100000000)\n"
    "  --interp     accepted; the interpreter is all there is for now\n";

struct options {
    std::string folder;
    unsigned long long frames = default_frames;
};

/// Prints the reason and the usage; the caller ends with exit code 2.
int refuse(const std::string& why) {
    std::fprintf(stderr, "qk1: %s\n\n%s", why.c_str(), usage_text);
    return 2;
}

bool parse_frames(std::string_view text, unsigned long long& frames) {
    if (text.empty() || text.size() > 12) return false;
    unsigned long long n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > max_frames) return false;
    frames = n;
    return true;
}

/// Fills the options; returns 0, or the exit code when the command line is refused.
int parse(int argc, char** argv, options& out) {
    bool have_folder = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--frames" || arg.starts_with("--frames=")) {
            std::string_view value;
            if (arg == "--frames") {
                if (i + 1 >= argc) return refuse("--frames needs a number of frames");
                value = argv[++i];
            } else {
                value = arg.substr(std::strlen("--frames="));
            }
            if (!parse_frames(value, out.frames)) return refuse("--frames needs a number from 0 to 100000000");
        } else if (arg == "--interp") {
            // The only way the game runs here.
        } else if (arg.starts_with("--")) {
            return refuse("unknown option " + std::string(arg));
        } else if (have_folder) {
            return refuse("one ROM folder only");
        } else {
            out.folder = std::string(arg);
            have_folder = true;
        }
    }
    if (!have_folder) return refuse("no ROM folder given");
    return 0;
}

/// FNV-1a over the bytes: a short fingerprint of a memory.
u64 hash_bytes(std::span<const u8> bytes) {
    u64 h = 0xCBF29CE484222325ull;
    for (const u8 b : bytes) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

} // namespace

int main(int argc, char** argv) {
    options opt;
    if (const int refused = parse(argc, argv, opt)) return refused;

    std::printf("qk1: headless runner, no picture, sound or input: %llu frames of the game's code on the V60 "
                "interpreter, ROM folder %s\n",
                opt.frames, opt.folder.c_str());
    std::fflush(stdout);

    // Start-up as the program will do it, less sound, saves and native code:
    // the board from the folder's images, then a reset with the boot marker cleared.
    auto board = std::make_unique<kestrel>(load_rom_folder(opt.folder));
    board->reset();
    std::memset(board->ram_b.data() + 0x17F0, 0, 4);

    for (unsigned long long f = 0; f < opt.frames; ++f) {
        board->run_frame();
        std::printf("frame %llu ram_a %016llx ram_b %016llx\n", static_cast<unsigned long long>(board->frame_counter),
                    static_cast<unsigned long long>(hash_bytes(board->ram_a)),
                    static_cast<unsigned long long>(hash_bytes(board->ram_b)));
    }
    std::fflush(stdout);
    return 0;
}
