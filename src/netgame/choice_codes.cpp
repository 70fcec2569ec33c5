// The version text, the fingerprint and the fighter choice codes.

#include "netgame/choice_codes.h"

#include <cctype>

#include "netgame/blobs.h"

namespace qk1net {

namespace {

// net_version and layout_text both use this text, so a change here alters the handshake's version
// and the snapshot layout text together.
constexpr const char* released_version = "v1.5.0";

bool digit(char c) { return c >= '0' && c <= '9'; }
bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool hex(char c) { return digit(c) || (c >= 'a' && c <= 'f'); }

/// Moves at past a run of at least one digit; false when there is none.
bool digits(const std::string& v, std::size_t& at) {
    const std::size_t from = at;
    while (at < v.size() && digit(v[at])) ++at;
    return at > from;
}

// An empty string passes, so net_version tests the commit count for emptiness itself.
bool all_of(const std::string& s, bool (*pred)(char)) {
    for (const char c : s)
        if (!pred(c)) return false;
    return true;
}

} // namespace

const std::array<const char*, 8> extra_ziraved_names{
    "Orvek", "Oket (Farrow)", "Talv", "Wendov (early Orvek)",
    "Ossin (Brevik brother)", "Ledra (Brevik brother)", "Fyor (Brevik brother)", "Vexel",
};

// Walks the text with one index: "v", three runs of digits joined by dots, then an optional
// suffix. Text that breaks this form comes back unchanged, "v1.5" and "v1.5.0+x" among it.
std::string net_version(const std::string& v) {
    if (v.empty() || v[0] != 'v' || v.size() == 1) return v;
    std::size_t at = 1;
    // Each bounds test stands before the v[at++] it guards, and the increment steps over the dot.
    if (!digits(v, at) || at >= v.size() || v[at++] != '.' || !digits(v, at) || at >= v.size() || v[at++] != '.' ||
        !digits(v, at))
        return v;
    if (at == v.size()) return released_version;
    const std::size_t dash = at;
    // A suffix has to open with a letter: "v1.5.0-rc1" goes on, while "v1.5.0-12-gab12" returns
    // here as it is.
    if (v[dash] != '-' || dash + 1 == v.size() || !lower(v[dash + 1])) return v;
    for (std::size_t i = dash + 1; i < v.size(); ++i)
        if (!lower(v[i]) && !digit(v[i]) && v[i] != '-') return v;
    const std::size_t g = v.rfind("-g");
    // A "-g" that opens the suffix, as in "v1.5.0-gamma", or ends the text leaves no room for a
    // commit count or a hash. Past this test g lies beyond dash, so the search for an earlier dash
    // always finds one.
    if (g == std::string::npos || g == dash || g + 2 == v.size()) return released_version;
    // A development build: "-" commits "-g" the commit's hex.
    const std::size_t before = v.rfind('-', g - 1);
    const std::string count = v.substr(before + 1, g - before - 1);
    const std::string hash = v.substr(g + 2);
    // "v1.5.0-beta-12-gab12" gives "12" and "ab12" and stays; "v1.5.0-beta-great" gives "beta" and
    // "reat" and becomes the release text.
    if (!count.empty() && all_of(count, digit) && all_of(hash, hex)) return v;
    return released_version;
}

std::string layout_text(u64 stack_room, u64 ram_a_size, u64 ram_b_size) {
    return std::string("qk1|") + released_version + "|" + std::to_string(stack_room) + "|" +
           std::to_string(ram_a_size) + "|" + std::to_string(ram_b_size) + "|8";
}

u32 state_fingerprint(const std::string& layout) {
    u32 h = 0x811C9DC5;
    for (const char c : layout) {
        // The cast keeps a negative char from being sign-extended into the upper 24 bits of the
        // hash.
        h ^= static_cast<u8>(c);
        h *= 0x01000193;
    }
    return h == 0 ? 1 : h;
}

std::string ziraved_choice_code(const std::string& setting, const std::map<std::string, int>& named_looks) {
    if (setting.empty()) return {};
    if (setting == "*") return "R";
    if (setting[0] == '#') {
        const long long n = leading_number(std::string_view(setting).substr(1));
        // "#3" becomes "X3"; a number outside 1..7 gives the empty code, the same as no choice.
        return n >= 1 && n <= 7 ? "X" + std::to_string(n) : std::string();
    }
    std::string name;
    // Spaces go and letters become capitals before the lookup, so the map's keys must have that
    // form to be found: "Red Fox" is looked up as "REDFOX".
    for (const char c : setting)
        if (c != ' ') name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    const auto it = named_looks.find(name);
    return it == named_looks.end() ? "R" : "S" + std::to_string(it->second);
}

bool look_text_from_code(const std::string& code, std::string& look_text) {
    if (code.empty()) {
        look_text.clear();
        return true;
    }
    if (code.size() == 1) {
        if (code != "R") return false;
        look_text = "*";
        return true;
    }
    // Six characters hold "S32768", the longest code needed, and keep n to five digits, so the sum
    // below cannot overflow.
    if (code.size() > 6) return false;
    long long n = 0;
    for (std::size_t i = 1; i < code.size(); ++i) {
        if (!digit(code[i])) return false;
        n = n * 10 + (code[i] - '0');
    }
    if (code[0] == 'X' && n >= 1 && n <= 7) {
        look_text = "#" + std::to_string(n);
        return true;
    }
    if (code[0] == 'S' && n >= 1 && n <= 32768) {
        look_text = "S" + std::to_string(n);
        return true;
    }
    return false;
}

std::string ziraved_choice_text(const std::string& code, const std::map<std::string, int>& named_looks) {
    if (code == "R") return "RANDOM";
    if (code.size() < 2) return {};
    const long long n = leading_number(std::string_view(code).substr(1));
    if (code[0] == 'X') {
        if (n < 1 || n > 7) return {};
        std::string name = extra_ziraved_names[static_cast<std::size_t>(n)];
        // Cuts the bracketed note, so "Oket (Farrow)" ends as "OKET". Without " (" find returns
        // npos and the whole name stays.
        name = name.substr(0, name.find(" ("));
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return "SECRET: " + name;
    }
    if (code[0] == 'S') {
        // The map leads from name to seed, so a seed is found by walking it; of two names with one
        // seed, the first in key order is shown.
        for (const auto& [name, seed] : named_looks)
            if (seed == n) return name;
        return "SEED " + code.substr(1);
    }
    return {};
}

} // namespace qk1net
