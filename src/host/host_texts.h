#pragma once
// The player-facing texts of the program, in English. The menus' translations
// take these over; until then every text the host shows goes through here.

#include <string>
#include <string_view>

#include "core/common/types.h"

enum class host_text : u8 {
    fail_video,     ///< "Couldn't start the video: {why}"
    fail_window,    ///< "Couldn't open the window: {why}"
    fail_graphics,  ///< "Couldn't start the graphics: {why}"
    core_stopped,   ///< the game's code stopped; {why} is where
    no_rom_set,     ///< no ROM set was found or given; {why} is where it was looked for
    count
};

// host_texts.cpp

/// The text of the id with {why} filled in.
// TODO: translations: the player's language; these are the English texts.
std::string host_message(host_text id, std::string_view why = {});
