#pragma once
// Program links: "qk1varedi://qk1/join/<code>" enters the room with that
// code, "qk1varedi://qk1/watch/<code>" watches the match with that code. The
// grammar, the record a link becomes and the canonical text one copy of the
// program hands another: start-up, the links' hand-over and the menus' text
// fields all read links through it. No state, no side effects.

#include <cctype>
#include <string>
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

/// What every link begins with, in any letter case.
inline constexpr std::string_view link_scheme = "qk1varedi://";

/// Every byte A to Z made a to z; any other byte unchanged.
inline std::string to_lower(std::string s) {
    // tolower takes an unsigned char's value: a byte above 0x7F through a plain char would be negative.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

/// True when the link follows the grammar; then out holds it (else out is untouched).
inline bool parse(const std::string& link, target& out) {
    if (link.size() > max_link || link.size() <= link_scheme.size()) return false;
    if (to_lower(link.substr(0, link_scheme.size())) != link_scheme) return false;
    std::string rest = link.substr(link_scheme.size());
    if (rest == "/") return false;
    if (rest.back() == '/') rest.pop_back();

    const std::size_t first = rest.find('/');
    if (first == std::string::npos || first + 1 >= rest.size()) return false;
    const std::size_t second = rest.find('/', first + 1);
    if (second == std::string::npos || rest.find('/', second + 1) != std::string::npos) return false;

    const std::string game = to_lower(rest.substr(0, first));
    const std::string kind = to_lower(rest.substr(first + 1, second - first - 1));
    std::string code;
    bool dash_skipped = false;
    for (const char c : std::string_view(rest).substr(second + 1)) {
        if (c == '-' && code.size() == 3 && !dash_skipped) {
            dash_skipped = true;
            continue;
        }
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (code_alphabet.find(upper) == std::string_view::npos) return false;
        code += upper;
    }
    if (game != "qk1") return false;
    if ((kind != "join" && kind != "watch") || code.size() != 6) return false;
    out = {game, kind, code};
    return true;
}

/// "qk1varedi://game/kind/code": what parses back to the same target.
inline std::string canonical(const target& t) {
    return std::string(link_scheme) + t.game + "/" + t.kind + "/" + t.code;
}

}  // namespace links
