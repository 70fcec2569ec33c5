#pragma once
// Builds the board's ROM images from the player's zips (qk.zip, and
// kestrelio.zip for the I/O board), chip by chip.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/romset/regions.h"
#include "core/romset/zip_reader.h"

/// The import's outcome: the images, or one English sentence saying why not.
struct rom_import_result {
    bool ok = false;
    std::string error;
    kestrel_regions regions;
};

// rom_import.cpp

/// Imports the set from zips (UTF-8 paths, searched in this order).
rom_import_result import_rom_set(const std::vector<std::string>& paths);
/// The same from zips already opened.
rom_import_result import_rom_set_from(std::span<const zip_reader> zips);
/// Whether the file opens as a zip holding the main program's marker chip.
bool zip_has_rom_set(std::string_view path);
