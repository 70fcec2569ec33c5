#pragma once
// The program's own link scheme, "qk1varedi:", as far as start-up needs it.

#include <cctype>
#include <string_view>

namespace links {

/// Longer than 9 characters and starting "qk1varedi:" in any letter case.
inline bool is_link(std::string_view text) {
    constexpr std::string_view scheme = "qk1varedi:";
    if (text.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != scheme[i]) return false;
    return true;
}

} // namespace links
