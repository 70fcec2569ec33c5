#pragma once
// Each player's bindings in settings.ini: one line per binding, keys and pad
// buttons by their SDL names, under the prefixes "p1_" and "p2_".

#include <string>

#include "host/controls/bindings.h"
#include "host/files/settings_map.h"

// bindings_file.cpp

/// Sets each binding whose key is in the map; the others keep their values.
/// Names SDL does not know read as none.
void read_bindings(player_bindings& b, const settings_map& keys, int player);
/// Appends the player's lines (player 0 or 1) to the settings file's text.
void write_bindings(const player_bindings& b, std::string& out, int player);
