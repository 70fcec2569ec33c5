#pragma once
// Stand-in for the ROM set search: it looks in the chosen ROM folder, then in
// the "roms" folder of the data folder, for the images tools/romset.py makes.
// TODO: ROM set search: the usual places, the game's zip, the player's file
// picker and the copy kept in the data folder.

#include <string>

#include "core/romset/regions.h"

struct command_line;
struct user_settings;

/// What the search gave.
enum class rom_search : unsigned char {
    found,   ///< the images are filled
    none,    ///< no ROM set found or chosen
    broken,  ///< a ROM folder lacks a required image or cannot be read (logged)
};

// rom_search_standin.cpp

/// The ROM folder by --roms, QK_ROMS, then the settings' roms_folder; logs it.
std::string choose_rom_folder(const command_line& cmd, const user_settings& early, const std::string& data_folder);

/// Fills the images from the chosen folder or the data folder's "roms".
rom_search find_rom_set(const std::string& data_folder, const std::string& user_folder, const std::string& chosen,
                        kestrel_regions& images, std::string& link);
