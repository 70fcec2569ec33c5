#include "core/romset/host_paths.h"

#include <string>

std::filesystem::path make_path_n(const char* text, std::size_t length) {
    // Through char8_t so that hosts with UTF-16 paths convert instead of
    // reading the bytes in their narrow code page.
    std::u8string utf8(length, u8'\0');
    for (std::size_t i = 0; i < length; ++i) utf8[i] = static_cast<char8_t>(text[i]);
    return std::filesystem::path(utf8);
}
