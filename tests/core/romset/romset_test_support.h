#pragma once
// Shared by the ROM set tests: temporary folders, files, and the fixture
// archives that make_zips.py writes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/common/types.h"

namespace romset_test {

namespace fs = std::filesystem;

/// A fresh folder, removed with its content by the process that made it
/// (death-test children leave it alone).
class temp_folder {
public:
    temp_folder() {
        std::random_device rd;
        m_path = fs::temp_directory_path() /
                 ("qk_romset_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
        fs::create_directories(m_path);
    }
    ~temp_folder() {
        if (::getpid() != m_owner) return;
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    const fs::path& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
    pid_t m_owner = ::getpid();
};

inline std::vector<u8> read_file(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& path, const std::vector<u8>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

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

} // namespace romset_test
