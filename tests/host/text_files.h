#pragma once
// Whole files as text: what a program wrote, and what it is given to read.

#include <filesystem>
#include <string>
#include <vector>

#include "core/romset/temp_folder.h"

namespace host_test {

inline std::string text_of(const std::filesystem::path& file) {
    const std::vector<u8> bytes = romset_test::read_file(file);
    return {bytes.begin(), bytes.end()};
}

inline void write_text(const std::filesystem::path& file, const std::string& text) {
    romset_test::write_file(file, {text.begin(), text.end()});
}

} // namespace host_test
