#pragma once
// The ROM set at start-up: the ROM folder the player named, and the search
// (or the player's pick) on SDL's message boxes, file dialog and events.

#include <memory>
#include <string>

#include "core/romset/regions.h"
#include "core/romset/rom_finder.h"

struct command_line;
struct user_settings;

// rom_set.cpp

/// The ROM folder by --roms, QK_ROMS (its value as read, empty when unset),
/// then the settings' roms_folder; logs it. Empty when none was named.
std::string choose_rom_folder(const command_line& cmd, const std::string& roms_env, const user_settings& early,
                              const std::string& data_folder);

/// The finder's window system on SDL: boxes, the file dialog, events, texts.
std::unique_ptr<rom_finder_ui> make_sdl_finder_ui();

/// Finds or has the player pick the set (see find_rom_set in core/romset);
/// false when there is none. A link dropped meanwhile goes into link.
bool find_rom_set_on_sdl(const std::string& data_folder, const std::string& user_folder, const std::string& chosen,
                         bool hidden, kestrel_regions& images, std::string& link);
