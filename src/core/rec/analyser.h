#pragma once
// Function discovery: the game's V60 code decoded from the main program image
// and sorted into functions, with the code map supplying what static decoding
// can't see (entries, interrupt handlers, indirect targets).

#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/common/types.h"
#include "core/rec/code_map.h"

namespace rec {

/// Every address the analyser computes is a 24-bit bus address.
inline constexpr u32 address_mask = 0xFFFFFF;
/// Where the V60 starts after reset; always an entry.
inline constexpr u32 reset_address = 0xFFFFF0;

/// The two ranges the game's code lives in; nothing outside them is decoded.
constexpr bool in_code_range(u32 address) {
    return (address >= 0x200000 && address <= 0x2FFFFF) || (address >= 0xF80000 && address <= 0xFFFFFF);
}

/// How an instruction passes control on.
enum class instruction_kind : u8 { normal, branch, jump, call, ret, bad, count };

/// One decoded instruction. Decodes may overlap: an address inside another
/// instruction is decoded on its own when something reaches it.
struct instruction {
    u32 address = 0;
    u32 length = 0;
    /// The image byte at the address.
    u8 opcode = 0;
    instruction_kind kind = instruction_kind::normal;
    /// The disassembler's text; empty when the analysis was asked not to keep it.
    std::string text{};
    /// The target the instruction names itself, when it names one.
    std::vector<u32> static_targets{};
    /// A branch's or jump's further targets from the code map's edges, ascending.
    std::vector<u32> extra_targets{};

    bool operator==(const instruction&) const = default;
};

/// A function: its entry first, then its other instructions in ascending address order.
struct function {
    u32 entry = 0;
    std::vector<u32> addresses{};

    bool operator==(const function&) const = default;
};

/// What the analyser found.
struct analysis {
    std::map<u32, instruction> instructions{};
    /// In ascending entry order; an instruction may belong to several functions.
    std::vector<function> functions{};
    /// The code map's edges left after pruning.
    std::map<u32, std::set<u32>> edges{};

    bool operator==(const analysis&) const = default;
};

// analyser.cpp

/// The printed name of a kind: "normal", "branch", "jump", "call", "ret" or "bad".
const char* kind_name(instruction_kind kind);

/// Decodes the code reachable from the map's entries, the reset address, its seen addresses and its edges, and groups it into functions.
/// The image is indexed by V60 address (32 MiB); bytes beyond its end read as 0.
analysis analyse(std::span<const u8> image, const code_map& map, bool keep_text);

} // namespace rec
