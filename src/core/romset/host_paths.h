#pragma once
// File-system paths from the UTF-8 text the ROM code passes around.

#include <cstddef>
#include <filesystem>
#include <string_view>

/// A path made from UTF-8 text (pointer and length).
std::filesystem::path make_path_n(const char* text, std::size_t length);

/// A path made from UTF-8 text.
inline std::filesystem::path make_path(std::string_view text) { return make_path_n(text.data(), text.size()); }
