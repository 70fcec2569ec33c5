// The program qk1 as a headless runner: it is run on a ROM folder holding the
// synthetic boot program, and its lines are checked against the same board
// run here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/board/program_run.h"
#include "core/romset/rom_folder.h"

namespace {


/// Runs qk1; its standard output, with standard error when asked for, as lines.
struct run_result {
    // -1 when the program could not be run or did not exit normally, as program_run::result has
    // it.
    int exit_code;
    std::vector<std::string> lines;
};
// Without with_stderr, standard error is discarded, so a test can count the lines of standard
// output exactly. With it, both streams share one pipe.
run_result run_qk1(const std::vector<std::string>& args, bool with_stderr = false) {
    const program_run::result r = program_run::run(QK1_PROGRAM, args, with_stderr);
    return {r.exit_code, r.lines()};
}

std::string hash_hex(const std::vector<u8>& bytes) {
    // FNV-1a, 64 bits.
    u64 h = 0xCBF29CE484222325ull;
    // The byte is mixed in before the multiplication, which wraps modulo 2^64. The order of the
    // bytes therefore matters, and an empty vector gives the start value.
    for (const u8 b : bytes) h = (h ^ b) * 0x100000001B3ull;
    // 16 hex digits and the terminating NUL. Leading zeros are printed, so the text has the same
    // width for every hash.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

TEST(Qk1Runner, RunsTheFramesAndPrintsTheirRamHashes) {
    const std::string folder = program_run::boot_roms();
    const run_result r = run_qk1({folder, "--frames", "4"});
    ASSERT_EQ(r.exit_code, 0);
    // One heading line and one for each of the four frames, so lines[f] below belongs to frame f,
    // counted from 1.
    ASSERT_EQ(r.lines.size(), 5u);
    EXPECT_NE(r.lines[0].find("headless runner"), std::string::npos) << r.lines[0];
    EXPECT_NE(r.lines[0].find("no picture, sound or input"), std::string::npos) << r.lines[0];

    // The same start here: the board from the folder, a reset, the boot marker cleared.
    ::testing::internal::CaptureStderr();
    kestrel b(load_rom_folder(folder));
    ::testing::internal::GetCapturedStderr();
    b.reset();
    // Done after the reset and before the first frame: these four bytes lie in ram_b, which the
    // hashes cover as a whole.
    std::memset(b.ram_b.data() + 0x17F0, 0, 4);
    for (int f = 1; f <= 4; ++f) {
        b.run_frame();
        EXPECT_EQ(r.lines[f], "frame " + std::to_string(f) + " ram_a " + hash_hex(b.ram_a) + " ram_b " +
                                  hash_hex(b.ram_b));
    }
    EXPECT_NE(r.lines[1].substr(6), r.lines[2].substr(6)) << "the program changes both RAMs each frame";

    // The option comes before the folder here and carries its number after an equals sign. Two
    // frames give three lines, and the second frame must match that of the longer run.
    const run_result equals_form = run_qk1({"--frames=2", folder, "--interp"});
    EXPECT_EQ(equals_form.exit_code, 0);
    ASSERT_EQ(equals_form.lines.size(), 3u);
    EXPECT_EQ(equals_form.lines[2], r.lines[2]);
}

TEST(Qk1Runner, RefusesWhatItDoesNotKnowWithExitCode2) {
    const std::string folder = program_run::boot_roms();
    struct case_ {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    };
    // Each case must fail while the arguments are read. The last one ends the command line right
    // after --frames, so there is no value to take.
    const case_ cases[] = {
        {"an unknown option", {folder, "--fullscreen"}, "unknown option --fullscreen"},
        {"no folder", {"--frames", "3"}, "no ROM folder given"},
        {"two folders", {folder, folder}, "one ROM folder only"},
        {"a frame count that is no number", {folder, "--frames", "ten"}, "--frames needs a number"},
        {"a frame count too large", {folder, "--frames=100000001"}, "--frames needs a number"},
        {"no frame count", {folder, "--frames"}, "--frames needs a number"},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        const run_result r = run_qk1(c.args, true);
        EXPECT_EQ(r.exit_code, 2);
        ASSERT_FALSE(r.lines.empty());
        // Only the start of the first line is compared, so the message may go on after it. The
        // usage text is then looked for in all the lines.
        EXPECT_TRUE(r.lines[0].starts_with(std::string("qk1: ") + c.says)) << r.lines[0];
        bool usage = false;
        for (const std::string& line : r.lines) usage |= line.find("headless runner, without picture, sound or input") != std::string::npos;
        EXPECT_TRUE(usage) << "the usage says what the program is";
    }
}

TEST(Qk1Runner, AFolderWithoutTheImagesEndsWithTheLoadersMessage) {
    const std::filesystem::path empty = program_run::scratch() / "empty";
    // The folder exists but holds nothing, so the failure comes from loading: exit code 1, where
    // wrong arguments give 2.
    std::filesystem::create_directories(empty);
    const run_result r = run_qk1({empty.string()}, true);
    EXPECT_EQ(r.exit_code, 1);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[1], "missing " + empty.string() + "/maincpu.bin (run tools/romset.py on your qk.zip)");
}

} // namespace
