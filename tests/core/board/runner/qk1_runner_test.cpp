// The program qk1 as a headless runner: it is run on a ROM folder holding the
// synthetic boot program, and its lines are checked against the same board
// run here.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/board/boot_program.h"
#include "core/romset/rom_folder.h"

namespace {

namespace fs = std::filesystem;

/// The boot program's ROM folder, written once per test process and removed at its exit.
class boot_folder {
public:
    static const fs::path& path() {
        static const boot_folder folder;
        return folder.m_path;
    }
    ~boot_folder() {
        if (::getpid() != m_owner) return;
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }

private:
    boot_folder() {
        std::random_device rd;
        m_path = fs::temp_directory_path() / ("qk_runner_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
        boot_program::write_folder(m_path / "roms");
    }
    fs::path m_path;
    pid_t m_owner = ::getpid();
};

struct run_result {
    int exit_code = -1;
    std::vector<std::string> lines; // standard output, and standard error when asked
};

/// Runs qk1 with the arguments (each quoted for the shell).
run_result run_qk1(const std::vector<std::string>& args, bool with_stderr = false) {
    std::string command = "'" QK1_PROGRAM "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += with_stderr ? " 2>&1" : " 2>/dev/null";
    run_result r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    std::string out;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int status = ::pclose(pipe);
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) r.lines.push_back(line);
    return r;
}

std::string hash_hex(const std::vector<u8>& bytes) {
    // FNV-1a, 64 bits.
    u64 h = 0xCBF29CE484222325ull;
    for (const u8 b : bytes) h = (h ^ b) * 0x100000001B3ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

TEST(Qk1Runner, RunsTheFramesAndPrintsTheirRamHashes) {
    const std::string folder = (boot_folder::path() / "roms").string();
    const run_result r = run_qk1({folder, "--frames", "4"});
    ASSERT_EQ(r.exit_code, 0);
    ASSERT_EQ(r.lines.size(), 5u);
    EXPECT_NE(r.lines[0].find("headless runner"), std::string::npos) << r.lines[0];
    EXPECT_NE(r.lines[0].find("no picture, sound or input"), std::string::npos) << r.lines[0];

    // The same start here: the board from the folder, a reset, the boot marker cleared.
    ::testing::internal::CaptureStderr();
    kestrel b(load_rom_folder(folder));
    ::testing::internal::GetCapturedStderr();
    b.reset();
    std::memset(b.ram_b.data() + 0x17F0, 0, 4);
    for (int f = 1; f <= 4; ++f) {
        b.run_frame();
        EXPECT_EQ(r.lines[f], "frame " + std::to_string(f) + " ram_a " + hash_hex(b.ram_a) + " ram_b " +
                                  hash_hex(b.ram_b));
    }
    EXPECT_NE(r.lines[1].substr(6), r.lines[2].substr(6)) << "the program changes both RAMs each frame";

    const run_result equals_form = run_qk1({"--frames=2", folder, "--interp"});
    EXPECT_EQ(equals_form.exit_code, 0);
    ASSERT_EQ(equals_form.lines.size(), 3u);
    EXPECT_EQ(equals_form.lines[2], r.lines[2]);
}

TEST(Qk1Runner, RefusesWhatItDoesNotKnowWithExitCode2) {
    const std::string folder = (boot_folder::path() / "roms").string();
    struct case_ {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    };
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
        EXPECT_TRUE(r.lines[0].starts_with(std::string("qk1: ") + c.says)) << r.lines[0];
        bool usage = false;
        for (const std::string& line : r.lines) usage |= line.find("headless runner, without picture, sound or input") != std::string::npos;
        EXPECT_TRUE(usage) << "the usage says what the program is";
    }
}

TEST(Qk1Runner, AFolderWithoutTheImagesEndsWithTheLoadersMessage) {
    const fs::path empty = boot_folder::path() / "empty";
    fs::create_directories(empty);
    const run_result r = run_qk1({empty.string()}, true);
    EXPECT_EQ(r.exit_code, 1);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[1], "missing " + empty.string() + "/maincpu.bin (run tools/romset.py on your qk.zip)");
}

} // namespace
