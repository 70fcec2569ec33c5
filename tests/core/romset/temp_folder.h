#pragma once
// Temporary folders and whole-file reads and writes, for the tests that make
// ROM folders and archives (the ROM set's and the board's).

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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
    explicit temp_folder(const std::string& prefix = "qk_romset") {
        std::random_device rd;
        m_path = fs::temp_directory_path() /
                 (prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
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

inline std::vector<u8> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

} // namespace romset_test
