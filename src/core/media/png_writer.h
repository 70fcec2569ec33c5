#pragma once
// Pictures the host writes itself: screenshots and test pictures, as
// RGB PNG files without filtering.

#include <string_view>
#include <vector>

#include "core/common/types.h"

// png_writer.cpp

/// The PNG file's bytes for the pixels (0x00RRGGBB, row after row, no padding).
std::vector<u8> png_bytes(const u32* pixels, int width, int height);

/// Writes the picture as a PNG file when the path can be opened; reports nothing.
void write_png(std::string_view path, const u32* pixels, int width, int height);
