#pragma once
// Writers of an analysis: a code map that reads back through read_code_map,
// and a listing of every function's instructions. Tools use them; the player
// never writes either.

#include <filesystem>
#include <string>

#include "core/rec/analyser.h"

namespace rec {

/// The two comment lines every written code map starts with.
inline constexpr const char* code_map_header =
    "# Ringfall (Kestrel) code map for the on-device varediiler: where the functions start\n"
    "# and where the indirect jumps and calls lead. Addresses only, nothing from the ROM.\n";

// map_writers.cpp

/// Writes the header, an "entry" line per function and an "edge" line per pruned edge; false when the file can't be written.
bool write_code_map(const analysis& result, const std::filesystem::path& path, std::string* error = nullptr);

/// Writes "F" lines per function and "I" lines per instruction; false when the file can't be written
/// or a function lists an address that was not decoded (the rest is still written).
bool write_listing(const analysis& result, const std::filesystem::path& path, std::string* error = nullptr);

} // namespace rec
