#pragma once
// Runs tests/net/reference.py over lines the test writes and returns the
// lines it prints: Python's hashlib, hmac and json as the outside reference;
// and any other Python script the tests check the program against.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace net_test {

/// The lines a Python script prints, run with the arguments (each quoted); its exit status must be 0.
inline std::vector<std::string> python_lines(const std::string& script, const std::vector<std::string>& args) {
    std::string command = std::string(QK_PYTHON3) + " '" + script + "'";
    for (const std::string& a : args) command += " '" + a + "'";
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
    return lines;
}

/// A fresh temporary file's path for this process.
inline std::filesystem::path temp_file(const std::string& stem) {
    return std::filesystem::temp_directory_path() /
           (stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(std::random_device()()));
}

/// The answers of reference.py in the given mode, one per input line.
inline std::vector<std::string> python_reference(const std::string& mode, const std::string& input) {
    const std::filesystem::path file = temp_file("qk_net");
    std::ofstream(file, std::ios::binary) << input;
    std::vector<std::string> lines = python_lines(QK_NET_REFERENCE, {mode, file.string()});
    std::error_code ec;
    std::filesystem::remove(file, ec);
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
