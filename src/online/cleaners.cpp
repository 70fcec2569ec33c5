// The cleaning of what a player types (names, room names, codes, addresses),
// the code tests built on it, and the test of the lobby's hex keys. Only the
// ASCII letters change case; every other byte, non-ASCII ones included, is
// kept only when the alphabet holds it.

#include <string_view>

#include "online/lobby_texts.h"

// Never destroyed: a request thread still running as the process ends may clean a name.
const std::string& code_letters = *new std::string("ABCDEFGHJKMNPQRSTUVWXYZ23456789");
const std::string& name_letters = *new std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-!?");
const std::string& room_name_letters = *new std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-!?'");
const std::string& address_letters = *new std::string("0123456789.:abcdefghijklmnopqrstuvwxyz-[]");

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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

}  // namespace

std::string clean_name(const std::string& text) { return trim_spaces(keep(text, upper, name_letters, 10)); }

std::string clean_room_name(const std::string& text) {
    return trim_spaces(keep(text, upper, room_name_letters, 16));
}

std::string clean_room_name_copy(const std::string& text) { return clean_room_name(text); }

std::string clean_code(const std::string& text) { return keep(text, upper, code_letters, 6); }

std::string clean_address(const std::string& text) { return keep(text, lower, address_letters, 64); }

bool is_clean_code(const std::string& text) { return clean_code(text) == text; }

bool is_room_code(const std::string& text) { return text.size() == 6 && clean_code(text) == text; }

bool is_hex(const std::string& s, std::size_t n) {
    if (s.empty() || s.size() > 64 || (n != 0 && s.size() != n)) return false;
    return s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

bool room2_is_hex(const std::string& s, std::size_t n) { return is_hex(s, n); }
