#pragma once
// Shared by the ROM set tests: temporary folders, files, commands, and the
// fixture archives that make_zips.py writes.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace romset_test {

/// Quotes a word for the shell.
inline std::string quoted(const std::string& word) {
    std::string q = "'";
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

/// Runs a command; returns its exit code (-1 when it did not exit normally).
inline int run(const std::vector<std::string>& words, const std::string& env = {}) {
    std::string line = env;
    for (const std::string& w : words) {
        if (!line.empty()) line += ' ';
        line += quoted(w);
    }
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// The archives of one kind ("reader" or "romset"), made once per process.
inline const temp_folder& fixtures(const std::string& kind) {
    static std::map<std::string, std::unique_ptr<temp_folder>> made;
    std::unique_ptr<temp_folder>& folder = made[kind];
    if (!folder) {
        folder = std::make_unique<temp_folder>();
        const int rc = run({QK_PYTHON3, QK_ROMSET_FIXTURES, kind, folder->path().string()});
        if (rc != 0) ADD_FAILURE() << "make_zips.py " << kind << " failed with " << rc;
    }
    return *folder;
}

/// An archive of the ROM set fixtures by name.
inline std::string romset_fixture(const std::string& name) { return fixtures("romset") / name; }

} // namespace romset_test
