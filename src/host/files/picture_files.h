#pragma once
// Pictures the host saves as PNG files (screenshots, test pictures): written
// whole through a temporary file and renamed into place, so that a full disk
// or a killed run never leaves a cut or empty picture under the name.

#include <string>
#include <string_view>

#include "core/common/types.h"

// picture_files.cpp

/// Saves the pixels (0x00RRGGBB rows) as a PNG file at path; commit asks for
/// the bytes to be on the disk before the rename. On failure false, the path
/// untouched, and why in error.
bool save_png_file(std::string_view path, const u32* pixels, int width, int height, bool commit, std::string& error);
