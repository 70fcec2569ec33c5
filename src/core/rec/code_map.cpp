#include "core/rec/code_map.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>

namespace rec {
namespace {

static_assert(sizeof(unsigned) == sizeof(u32), "the map's %x fields are read into u32");

/// The first form whose fields all convert wins; a line that fits none (a comment, an empty line) is skipped.
void read_line(code_map& map, const char* line) {
    unsigned a = 0;
    unsigned b = 0;
    unsigned long long runs = 0; // how often the address ran; not needed for the analysis
    // The V60 drives 24 address lines: a wider address names the same place.
    constexpr u32 mask = 0xFFFFFF;
    if (std::sscanf(line, "pc %x %llu", &a, &runs) == 2) map.seen.insert(a & mask);
    else if (std::sscanf(line, "edge %x %x", &a, &b) == 2) map.edges[a & mask].insert(b & mask);
    else if (std::sscanf(line, "irq %x %x", &a, &b) == 2) map.entries.insert(b & mask); // level, handler
    else if (std::sscanf(line, "entry %x", &a) == 1) map.entries.insert(a & mask);
}

} // namespace

bool read_code_map(code_map& map, const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return false; // opens on some systems, never reads
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) return false;
    std::streambuf& in = *file.rdbuf();
    using traits = std::char_traits<char>;
    // Lines come in pieces of at most 255 bytes: a longer line reads as several.
    char line[256];
    for (;;) {
        std::size_t n = 0;
        while (n < sizeof line - 1) {
            const traits::int_type c = in.sbumpc();
            if (traits::eq_int_type(c, traits::eof())) break;
            line[n++] = traits::to_char_type(c);
            if (line[n - 1] == '\n') break;
        }
        if (n == 0) break;
        line[n] = '\0';
        read_line(map, line);
    }
    return true;
}

} // namespace rec
