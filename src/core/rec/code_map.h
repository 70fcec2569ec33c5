#pragma once
// The code map: addresses gathered from runs of the game (function entries,
// interrupt handlers, the targets of indirect jumps and calls, addresses run),
// nothing from the ROM itself. Static decoding cannot see where an indirect
// jump or call goes; the map tells the analyser.

#include <filesystem>
#include <map>
#include <set>

#include "core/common/types.h"

namespace rec {

/// A code map as read from its file.
struct code_map {
    /// Function entries: the "entry" lines and the handlers of the "irq" lines.
    std::set<u32> entries{};
    /// Indirect transfers seen running ("edge" lines): targets by source address.
    std::map<u32, std::set<u32>> edges{};
    /// Addresses seen running ("pc" lines); they seed decoding but start no function.
    std::set<u32> seen{};

    bool operator==(const code_map&) const = default;
};

// code_map.cpp

/// Adds the "pc", "edge", "irq" and "entry" lines of a file to map, ignoring every other line; false when the file can't be opened.
bool read_code_map(code_map& map, const std::filesystem::path& path);

} // namespace rec
