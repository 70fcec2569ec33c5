// GCC 12 sees std::function members inside libstdc++'s regex compiler as maybe
// uninitialised when sanitizers change its inlining; a false alarm.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <regex>

#include "core/rec/disasm_text.h"

namespace rec {
namespace {

// ECMAScript syntax, matched against the whole text; compiled once, on first use.

const std::regex& single_target_pattern() {
    static const std::regex pattern(R"(^\w+\s+([0-9A-F]+)(\[PC\])?$)", std::regex::ECMAScript);
    return pattern;
}

const std::regex& call_target_pattern() {
    static const std::regex pattern(R"(^call\s+([0-9A-F]+)(\[PC\])?,.*$)", std::regex::ECMAScript);
    return pattern;
}

/// Group 1 of a match as a 24-bit address; longer numbers keep their low bits.
std::optional<u32> matched_address(const std::string& text, const std::regex& pattern) {
    std::smatch m;
    if (!std::regex_match(text, m, pattern)) return std::nullopt;
    u32 value = 0;
    for (const char c : m[1].str()) value = value * 16 + static_cast<u32>(c <= '9' ? c - '0' : c - 'A' + 10);
    return value & 0xFFFFFF;
}

} // namespace

std::optional<u32> single_target(const std::string& text) { return matched_address(text, single_target_pattern()); }

std::optional<u32> call_target(const std::string& text) { return matched_address(text, call_target_pattern()); }

} // namespace rec
