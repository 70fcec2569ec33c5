// The names that go with the game's ranking table, as the text the host keeps
// in ranking_names.txt: one line per named entry, the entry's 10 bytes in hex,
// a space and the name.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/board/kestrel.h"

namespace {

constexpr u32 table_offset = 0xF800;  // 0x40F800 in RAM A
constexpr u32 entry_bytes = 10;
constexpr u32 key_bytes = 6;          // the entry's u32 and u16
constexpr std::size_t hex_chars = 2 * entry_bytes;
constexpr std::size_t max_name = 10;

using entry_key = std::array<u8, entry_bytes>;

struct pending_line {
    entry_key bytes;
    std::string name;
};

/// The line's 10 bytes, each pair read by strtoul on its own; false at the first bad pair.
bool parse_bytes(std::string_view line, entry_key& bytes) {
    for (std::size_t k = 0; k < entry_bytes; ++k) {
        const char pair[3] = {line[2 * k], line[2 * k + 1], '\0'};
        char* end = nullptr;
        const unsigned long v = std::strtoul(pair, &end, 16);
        if (end != pair + 2) return false;
        bytes[k] = static_cast<u8>(v);
    }
    return true;
}

/// The name's letters A-Z and '?', in order, at most 10 of them.
std::string clean_name(std::string_view text) {
    std::string name;
    for (char c : text)
        if ((c >= 'A' && c <= 'Z') || c == '?') name += c;
    if (name.size() > max_name) name.resize(max_name);
    return name;
}

} // namespace

std::string kestrel::ranking_names_text() const {
    std::string text;
    if (ram_a.size() <= table_offset + ranking_snapshot.table_bytes - 1) return text;
    for (u32 i = 0; i < ranking_entries; ++i) {
        if (ranking_names[i].empty()) continue;
        for (u32 k = 0; k < entry_bytes; ++k) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", ram_a[table_offset + entry_bytes * i + k]);
            text += hex;
        }
        text += ' ';
        text += ranking_names[i];
        text += '\n';
    }
    return text;
}

void kestrel::load_ranking_names(std::string_view text) {
    if (ram_a.size() <= table_offset + ranking_snapshot.table_bytes - 1) return;
    for (std::string& name : ranking_names) name.clear();
    const auto entry = [this](u32 i) { return ram_a.data() + table_offset + entry_bytes * i; };
    // The first unnamed entry whose first n bytes are the line's.
    const auto give = [&](const entry_key& bytes, std::size_t n, const std::string& name) {
        for (u32 i = 0; i < ranking_entries; ++i) {
            if (ranking_names[i].empty() && std::memcmp(entry(i), bytes.data(), n) == 0) {
                ranking_names[i] = name;
                return true;
            }
        }
        return false;
    };

    std::vector<pending_line> pending;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        const std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);

        entry_key bytes{};
        if (line.size() < hex_chars + 2 || line[hex_chars] != ' ' || !parse_bytes(line, bytes)) continue;
        std::string name = clean_name(line.substr(hex_chars + 1));
        if (name.empty()) continue;
        if (!give(bytes, entry_bytes, name)) pending.push_back({bytes, std::move(name)});
    }
    // An entry whose last four bytes changed still finds its name, after every exact match.
    for (const pending_line& p : pending) give(p.bytes, key_bytes, p.name);

    std::copy_n(ram_a.begin() + table_offset, ranking_snapshot.table_bytes, ranking_snapshot.table.begin());
    ranking_snapshot.valid = true;
}
