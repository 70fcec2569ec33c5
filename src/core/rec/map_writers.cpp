/*
 * Turns an analysis into text, either addresses alone or each function's instructions, and saves
 * it. Both writers build the whole text in memory through append and pass it to write_text once,
 * so an existing file is not truncated before the text is complete.
 */
#include "core/rec/map_writers.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>

namespace rec {
namespace {

[[gnu::format(printf, 2, 3)]] void append(std::string& out, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return;
    // The count leaves out the terminator: 511 characters fit, while 512 would lose the last one.
    if (static_cast<std::size_t>(n) < sizeof buffer) {
        out.append(buffer, static_cast<std::size_t>(n));
        return;
    }
    // Longer than the buffer (an instruction text never is): format again at full size.
    std::string whole(static_cast<std::size_t>(n) + 1, '\0');
    // The first vsnprintf used up args, so it has to be started again for the second pass.
    va_start(args, format);
    std::vsnprintf(whole.data(), whole.size(), format, args);
    va_end(args);
    out.append(whole.data(), static_cast<std::size_t>(n));
}

bool write_text(const std::filesystem::path& path, const std::string& text, std::string* error) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file.is_open()) file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // A failed write leaves the stream failed, and flush returns that same stream, so this test
    // covers both.
    if (file.is_open() && file.flush()) return true;
    if (error) *error = "couldn't write " + path.string();
    return false;
}

} // namespace

bool write_code_map(const analysis& result, const std::filesystem::path& path, std::string* error) {
    std::string text = code_map_header;
    for (const function& fn : result.functions) append(text, "entry %06x\n", fn.entry);
    for (const auto& [source, targets] : result.edges)
        for (const u32 target : targets) append(text, "edge %06x %06x\n", source, target);
    return write_text(path, text, error);
}

bool write_listing(const analysis& result, const std::filesystem::path& path, std::string* error) {
    std::string text;
    std::string missing;
    for (const function& fn : result.functions) {
        append(text, "F %06x\n", fn.entry);
        for (const u32 address : fn.addresses) {
            const auto it = result.instructions.find(address);
            if (it == result.instructions.end()) {
                // Only the first gap is kept for the message; later ones are skipped without a
                // note.
                if (missing.empty()) append(missing, "function %06x lists %06x, which was not decoded", fn.entry, address);
                continue;
            }
            const instruction& ins = it->second;
            append(text, "I %06x %u %s", ins.address, ins.length, kind_name(ins.kind));
            for (const u32 target : ins.static_targets) append(text, " %06x", target);
            append(text, " ; %s\n", ins.text.c_str());
        }
    }
    // A write failure takes precedence: error then holds its message and not the one about the
    // gap.
    if (!write_text(path, text, error)) return false;
    if (missing.empty()) return true;
    if (error) *error = missing;
    return false;
}

} // namespace rec
