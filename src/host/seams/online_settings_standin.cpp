/*
 * Cleans online texts by mapping each character's case, dropping what lies outside an alphabet and
 * cutting at a limit; the two name cleaners then trim the spaces at both ends.
 */
#include "host/seams/online_settings_standin.h"

#include <string_view>

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Dropped characters do not count towards the limit, and the alphabet is tested after the case
// change.
std::string keep(const std::string& text, char (*map)(char), std::string_view alphabet, std::size_t limit) {
    std::string out;
    for (const char c : text) {
        const char m = map(c);
        if (alphabet.find(m) != std::string_view::npos && out.size() < limit) out += m;
    }
    return out;
}

std::string trim_spaces(std::string t) {
    while (!t.empty() && t.back() == ' ') t.pop_back();
    const std::size_t first = t.find_first_not_of(' ');
    return first == std::string::npos ? t : t.substr(first);
}

} // namespace

std::string clean_name(const std::string& text) {
    // The limit applies before the trim, so leading spaces use it up: two spaces and "abcdefghij"
    // give "ABCDEFGH".
    return trim_spaces(keep(text, upper, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-!?", 10));
}

std::string clean_room_name(const std::string& text) {
    return trim_spaces(keep(text, upper, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-!?'", 16));
}

std::string clean_address(const std::string& text) {
    return keep(text, lower, "0123456789.:abcdefghijklmnopqrstuvwxyz-[]", 64);
}
