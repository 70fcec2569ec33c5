#pragma once
// For tests that run one of the project's programs on the boot program: its
// ROM folder in a folder of the test process, and a way to run a program and
// keep its output and exit code.

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "boot_program.h"

namespace program_run {

namespace fs = std::filesystem;

/// The boot program's ROM folder, written once per test process into the
/// board tests' synthetic folder (removed at the process's exit).
inline const std::string& boot_roms() {
    static const std::string folder = [] {
        const fs::path path = fs::path(board_test::synthetic_folder::get().path()) / "boot";
        boot_program::write_folder(path);
        return path.string();
    }();
    return folder;
}

/// A folder of this test process for the programs' other files.
inline fs::path scratch() { return fs::path(board_test::synthetic_folder::get().path()); }

struct result {
    int exit_code = -1;  ///< -1 when the program could not be run or did not exit
    std::string output;  ///< standard output, with standard error when asked for

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
};

/// Runs the program with the arguments, each quoted for the shell.
inline result run(const std::string& program, const std::vector<std::string>& args, bool with_stderr) {
    std::string command = "'" + program + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += with_stderr ? " 2>&1" : " 2>/dev/null";
    result r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) r.output.append(buffer, n);
    const int status = ::pclose(pipe);
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    return r;
}

} // namespace program_run
