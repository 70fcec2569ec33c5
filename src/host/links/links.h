#pragma once
// Program links: "qk1varedi://qk1/join/<code>" enters the room with that
// code, "qk1varedi://qk1/watch/<code>" watches the match with that code. The
// grammar, the record a link becomes and the canonical text one copy of the
// program hands another. No state, no side effects.

#include <string>
#include <string_view>

#include "core/common/links.h"

namespace links {

/// A parsed link.
struct target {
    std::string game;  ///< "qk1"
    std::string kind;  ///< "join" or "watch"
    std::string code;  ///< 6 characters of the code alphabet, upper case, no dash
};

/// The longest link taken, in bytes.
inline constexpr std::size_t max_link = 64;

/// The 31 characters of room and watch codes: A to Z without I, L and O, then 2 to 9.
inline constexpr std::string_view code_alphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

// links.cpp

/// Every byte A to Z made a to z; any other byte unchanged.
std::string to_lower(std::string s);
/// True when the link follows the grammar; then out holds it (else out is untouched).
bool parse(const std::string& link, target& out);
/// "qk1varedi://game/kind/code": what parses back to the same target.
std::string canonical(const target& t);

}  // namespace links
