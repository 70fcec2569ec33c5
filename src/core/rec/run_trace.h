#pragma once
// What a run of the game showed of its code, turned into a code map for the
// analyser (and from its analysis, with write_code_map, into the shipped map).

#include <filesystem>
#include <map>
#include <set>

#include "core/common/types.h"
#include "core/rec/code_map.h"

namespace rec {

/// Addresses collected while the interpreter runs the game.
struct run_trace {
    /// Every instruction address that ran.
    std::set<u32> seen{};
    /// Targets of indirect jumps and calls, by the instruction's address.
    std::map<u32, std::set<u32>> edges{};
    /// Interrupt handlers entered.
    std::set<u32> irq_handlers{};
    /// Known function entries.
    std::set<u32> entries{};
};

// run_trace.cpp

/// The code map of a trace, with the lines of a runtime entries file read into it when it can be read (an empty path reads nothing).
code_map make_code_map(const run_trace& trace, const std::filesystem::path& runtime_entries = {});

} // namespace rec
