#pragma once
// Runs tests/net/reference.py over lines the test writes and returns the
// lines it prints: Python's hashlib, hmac and json as the outside reference.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace net_test {

/// The answers of reference.py in the given mode, one per input line.
inline std::vector<std::string> python_reference(const std::string& mode, const std::string& input) {
    namespace fs = std::filesystem;
    const fs::path file = fs::temp_directory_path() /
                          ("qk_net_" + std::to_string(::getpid()) + "_" + std::to_string(std::random_device()()));
    std::ofstream(file, std::ios::binary) << input;
    const std::string command = std::string(QK_PYTHON3) + " '" + QK_NET_REFERENCE + "' " + mode + " '" + file.string() + "'";
    std::vector<std::string> lines;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::string line;
        for (int c; (c = std::fgetc(pipe)) != EOF;) {
            if (c != '\n') line += static_cast<char>(c);
            else lines.push_back(std::move(line)), line.clear();
        }
        const int status = ::pclose(pipe);
        EXPECT_EQ(status, 0) << command;
    } else {
        ADD_FAILURE() << "couldn't run " << command;
    }
    std::error_code ec;
    fs::remove(file, ec);
    return lines;
}

/// Lower-case hex of the bytes.
inline std::string hex(const void* data, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned b = static_cast<const unsigned char*>(data)[i];
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace net_test
