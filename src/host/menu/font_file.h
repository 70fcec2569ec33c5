#pragma once
// A font file's bytes for FreeType, which reads the face from memory for as
// long as the face lives. The CJK faces are large and most of their glyphs are
// never drawn, so the file is mapped where the platform can (only the pages
// FreeType touches are read) and read whole elsewhere.

#include <cstddef>
#include <memory>
#include <string>

namespace menu_fonts {

struct font_file {
    std::shared_ptr<const void> owner;  ///< keeps the bytes alive; null when the file can't be had
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

/// The whole file, or an empty record when it is missing, empty or unreadable.
font_file open_font_file(const std::string& path);

} // namespace menu_fonts
