#pragma once
// Texts of the program that the message table does not hold yet, in English.

#include <string>
#include <string_view>

#include "core/common/types.h"

enum class host_text : u8 {
    core_stopped,   ///< the game's code stopped; {why} is where
    count
};

// host_texts.cpp

/// The text of the id with {why} filled in.
// TODO: translations: the player's language; these are the English texts.
std::string host_message(host_text id, std::string_view why = {});
