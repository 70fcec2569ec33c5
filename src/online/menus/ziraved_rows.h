#pragma once
// The fighter a player plays online, as the menus name it.

#include <string>

// ziraved_rows.cpp

/// The display name of the game's extra fighter with this index (1 to 7: the
/// Cheats page's secret characters); empty outside them.
std::string ziraved_name_text(unsigned index);
