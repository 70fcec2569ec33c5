// The scheme's registration on a freedesktop desktop. Both files are
// replaced atomically: the player's mimeapps.list keeps every other line.

#if !defined(_WIN32)

#include "host/links/desktop_entry.h"

#include <filesystem>
#include <system_error>

#include "core/romset/host_paths.h"
#include "core/romset/plain_files.h"
#include "core/romset/rom_files.h"
#include "host/files/bg_saver.h"
#include "host/links/single_instance.h"

namespace links {

namespace {

constexpr std::string_view handler_key = "x-scheme-handler/qk1varedi";
constexpr std::string_view defaults_group = "[Default Applications]";

/// Whether the bytes are UTF-8 text: each sequence of the right length, no
/// overlong forms, no surrogates, nothing past U+10FFFF.
bool is_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        char32_t c = 0;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) n = 1, c = b & 0x1F;
        else if (b >= 0xE0 && b <= 0xEF) n = 2, c = b & 0x0F;
        else if (b >= 0xF0 && b <= 0xF4) n = 3, c = b & 0x07;
        else return false;
        for (std::size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size()) return false;
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            c = (c << 6) | (t & 0x3F);
        }
        if ((n == 2 && c < 0x800) || (n == 3 && c < 0x10000) || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

/// A line without its line end and the blanks around it.
std::string_view trimmed(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line;
}

/// The key of a "key=value" line, blanks around it dropped; empty for other lines.
std::string_view key_of(std::string_view line) {
    const std::size_t eq = line.find('=');
    return eq == std::string_view::npos ? std::string_view() : trimmed(line.substr(0, eq));
}

bool write_text(const std::filesystem::path& file, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    const std::filesystem::file_status was = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::exists(was))
        return write_file_atomic(file.string(), reinterpret_cast<const u8*>(text.data()), text.size());
    // A file the player has keeps the rights they gave it (a list kept private stays private).
    const std::string temporary = temporary_name(file.string());
    if (!write_plain_file(make_path(temporary), text, static_cast<unsigned>(was.permissions()) & 07777, true)) {
        std::filesystem::remove(make_path(temporary), ec);
        return false;
    }
    return replace_file(file.string(), temporary);
}

}  // namespace

std::optional<std::string> exec_value(std::string_view executable) {
    if (executable.empty() || !is_utf8(executable)) return std::nullopt;
    // A desktop looks the program up before it turns "%%" back into "%", and
    // finds no program at such a path: env, which it finds, starts it instead.
    std::string quoted = executable.find('%') == std::string_view::npos ? "\"" : "env \"";
    for (const char c : executable) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
        // Inside quotes these four take a backslash; the string's own escaping then doubles every backslash.
        if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
        else if (c == '\\') quoted += "\\\\\\";
        // A lone percent sign would start a field code.
        else if (c == '%') quoted += '%';
        quoted += c;
    }
    return quoted + "\" %u";
}

std::string desktop_entry(const std::string& exec) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Ringfall Varedi\n"
           "Comment=Opens qk1varedi:// links\n"
           "Exec=" + exec + "\n"
           "MimeType=x-scheme-handler/qk1varedi;\n"
           "NoDisplay=true\n"
           "Terminal=false\n";
}

std::optional<std::string> exec_of_entry(std::string_view text) {
    bool in_entry = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.starts_with('[')) in_entry = line == "[Desktop Entry]";
        else if (in_entry && key_of(line) == "Exec") return std::string(trimmed(line.substr(line.find('=') + 1)));
    }
    return std::nullopt;
}

std::string with_default_handler(std::string_view mimeapps) {
    const std::string entry = std::string(handler_key) + "=" + std::string(desktop_file_name) + "\n";
    std::string out;
    bool in_defaults = false;
    bool placed = false;
    while (!mimeapps.empty()) {
        const std::size_t end = mimeapps.find('\n');
        const std::string_view raw = mimeapps.substr(0, end == std::string_view::npos ? mimeapps.size() : end + 1);
        mimeapps.remove_prefix(raw.size());
        const std::string_view line = trimmed(raw);
        if (line.starts_with('[')) {
            in_defaults = line == defaults_group;
            out += raw;
            if (!raw.ends_with('\n')) out += '\n';
            // Right under the group's name: the group may hold other handlers after it.
            if (in_defaults && !placed) out += entry, placed = true;
            continue;
        }
        // The old default goes; the one written under the group's name takes its place.
        if (in_defaults && key_of(line) == handler_key) continue;
        out += raw;
    }
    if (!placed) {
        if (!out.empty() && !out.ends_with('\n')) out += '\n';
        if (!out.empty()) out += '\n';
        out += std::string(defaults_group) + "\n" + entry;
    }
    return out;
}

std::string register_desktop_scheme(const std::string& executable, const std::string& data_home,
                                    const std::string& config_home) {
    const std::optional<std::string> exec = exec_value(executable);
    if (!exec) return {};
    const std::filesystem::path entry_file = make_path(data_home) / "applications" / std::string(desktop_file_name);
    if (exec_of_entry(read_bytes(entry_file, std::string::npos).value_or("")) == exec) return {};

    std::filesystem::path mimeapps = make_path(config_home) / "mimeapps.list";
    std::error_code ec;
    // A list kept elsewhere through a link is changed where it lies; the link stays.
    if (std::filesystem::is_symlink(mimeapps, ec)) {
        const std::filesystem::path target = std::filesystem::canonical(mimeapps, ec);
        if (!ec) mimeapps = target;
    }
    // An unreadable list is left alone rather than replaced by one line.
    std::optional<std::string> list;
    if (!std::filesystem::exists(mimeapps, ec)) list = ec ? std::nullopt : std::optional<std::string>("");
    else list = read_bytes(mimeapps, std::string::npos);
    const bool ok = list && write_text(entry_file, desktop_entry(*exec)) &&
                    write_text(mimeapps, with_default_handler(*list));
    return ok ? "links: qk1varedi:// opens this program (desktop entry, this user)"
              : "links: couldn't tell the desktop this program opens qk1varedi://";
}

}  // namespace links

#endif
