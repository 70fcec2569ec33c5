// room2.txt: the membership kept on disk, so that a member who restarts the
// program within 12 hours asks for its old place back. One line: the code,
// the member id, the member key, the owner key ("-" for none) and the wall
// clock time of writing in ms since 1970.
//
// The file holds the member's keys: it is written beside itself under a
// ".tmp" name readable by its owner only, committed to disk, then renamed
// over the old one, so a crash leaves the old record or the new one.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "core/romset/host_paths.h"
#include "core/romset/plain_files.h"
#include "core/romset/rom_files.h"
#include "online/room2.h"

namespace {

bool write_owner_only(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    if (!write_plain_file(make_path(temporary), text, 0600, true)) {
        // Whatever is left under the name goes (a link itself, never what it names): the next save starts clean.
        std::error_code ignored;
        std::filesystem::remove(make_path(temporary), ignored);
        return false;
    }
    return replace_file(path, temporary);
}

bool blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool read_room2_file_text(std::string_view text, Room2File& out) {
    std::string fields[5];
    std::size_t i = 0;
    for (std::string& field : fields) {
        while (i < text.size() && blank(text[i])) ++i;
        while (i < text.size() && !blank(text[i])) field += text[i++];
        if (field.empty()) return false;
    }
    // The time is a whole number token, nothing after it.
    const char* begin = fields[4].c_str();
    char* end = nullptr;
    const double made = std::strtod(begin, &end);
    if (end == begin || *end != '\0' || !std::isfinite(made)) return false;
    out.code = fields[0];
    out.mid = fields[1];
    out.mkey = fields[2];
    out.owner_key = fields[3];
    out.made_ms = made;
    return true;
}

bool read_room2_file(const std::string& path, Room2File& out) {
    // The record is one short line: what follows a few hundred bytes is not read.
    const std::optional<std::string> text = read_plain_file(make_path(path), 1024);
    return text && read_room2_file_text(*text, out);
}

void Online::room2_file(const std::string& path) { room2->file = path; }

void Online::room2_save() {
    Room2* m = room2->member.get();
    if (room2->file.empty() || !m) return;
    const std::string line = m->code + " " + m->mid + " " + m->mkey + " " + (m->owner_key.empty() ? "-" : m->owner_key);
    if (line == m->last_saved) return;
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, " %.0f\n", room2->wall_ms());
    if (!write_owner_only(room2->file, line + stamp)) return;  // tried again at the next save
    m->last_saved = line;
}

void room2_remove_file(const std::string& path) {
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(make_path(path), ignored);
}
