#pragma once
// The ROM folder: the eight images as prepared files (maincpu.bin ...), which
// tools/romset.py makes from the player's zip.

#include <string>
#include <string_view>
#include <vector>

#include "core/common/types.h"
#include "core/romset/regions.h"

/// Largest file taken as a ROM image; the biggest image is half of this.
inline constexpr u64 rom_file_limit = 0x4000000;

/// What a ROM folder gave: the images, or one line saying what went wrong.
struct rom_folder_result {
    bool ok = false;
    std::string error;
    kestrel_regions regions;
};

// rom_folder.cpp

/// Reads a whole file into out; false with the reason in error. `room`: the
/// bytes out is given room for, so that padding it up to them moves nothing.
bool try_read_rom_file(std::string_view path, std::vector<u8>& out, std::string& error, std::size_t room = 0);

/// Fills the images from a folder (UTF-8); required images shorter than the
/// board reads are padded, with one log line each.
rom_folder_result try_load_rom_folder(std::string_view folder);

/// Prints the message and ends the process with exit code 1.
[[noreturn]] void rom_folder_fail(const std::string& message);

/// Reads a whole file; ends the process when it cannot.
std::vector<u8> read_rom_file(std::string_view path);

/// Fills the images from a folder; ends the process when a required file is
/// missing or unreadable.
kestrel_regions load_rom_folder(std::string_view folder);
