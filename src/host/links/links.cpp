/*
 * Turns link text into a game, kind and code, and back into one canonical spelling. Parsing checks
 * length and scheme, splits the rest at its slashes, and fills the caller's record only after the
 * last check, so a refused link leaves it untouched.
 */
#include "host/links/links.h"

#include <cctype>
#include <string_view>

namespace links {

namespace {

constexpr std::string_view scheme = "qk1varedi://";

}  // namespace

std::string to_lower(std::string s) {
    // tolower takes an unsigned char's value: a byte above 0x7F through a plain char would be negative.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool parse(const std::string& link, target& out) {
    if (link.size() > max_link || link.size() <= scheme.size()) return false;
    if (to_lower(link.substr(0, scheme.size())) != scheme) return false;
    std::string rest = link.substr(scheme.size());
    if (rest == "/") return false;
    // The length check above leaves at least one character here. One closing slash is forgiven; a
    // second one fails the slash count below.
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
        // One dash is skipped, only after three characters: "abc-234" gives "ABC234". A dash
        // elsewhere, or a second one, reaches the alphabet check and is refused.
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

std::string canonical(const target& t) { return std::string(scheme) + t.game + "/" + t.kind + "/" + t.code; }

}  // namespace links
