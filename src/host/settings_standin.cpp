/*
 * Loads and saves the settings file through one table that ties each integer key to its field, so
 * reading, recognising and writing such a key all follow from its row. Lines whose key is not
 * recognised travel in the record from read to write. A value that holds for this run only is
 * swapped for the saved one on the way out.
 */
#include "host/settings_standin.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "host/bg_saver.h"
#include "host/host_files.h"

namespace {

// Also drops a trailing carriage return, so a file with Windows line ends reads the same.
std::string_view trim(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r')) t.remove_suffix(1);
    return t;
}

/// The key of a "key = value" line, or empty.
std::string_view line_key(std::string_view line, std::string_view* value = nullptr) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return {};
    if (value) *value = trim(line.substr(eq + 1));
    return trim(line.substr(0, eq));
}

// One row of the table below; a new row is enough to have an integer field read and written. The
// override pointer is null for a key without a run-only value.
struct int_key {
    const char* name;
    int user_settings::*field;
    setting_override user_settings::*override_ = nullptr;
    bool only_when_set = false;  ///< a marker: written only while on
};

constexpr int_key int_keys[] = {
    {"scale", &user_settings::scale, &user_settings::scale_override},
    {"picture_shape", &user_settings::picture_shape, &user_settings::picture_shape_override},
    {"volume", &user_settings::volume},
    {"music_volume", &user_settings::music_volume},
    {"effects_volume", &user_settings::effects_volume},
    {"fullscreen", &user_settings::fullscreen, &user_settings::fullscreen_override},
    {"fullscreen_exclusive", &user_settings::fullscreen_exclusive},
    {"arcade_mode", &user_settings::arcade_mode},
    {"arcade_coins", &user_settings::arcade_coins},
    {"no_time_limit", &user_settings::no_time_limit, nullptr, true},
    {"english_set", &user_settings::english_set, nullptr, true},
    {"vs_rounds_set", &user_settings::vs_rounds_set, nullptr, true},
    {"vs_rounds_3", &user_settings::vs_rounds_3, nullptr, true},
};

bool known_key(std::string_view key) {
    if (key == "roms_folder") return true;
    for (const int_key& k : int_keys)
        if (key == k.name) return true;
    return false;
}

} // namespace

void read_settings(user_settings& s, const std::string& path) {
    std::vector<u8> bytes;
    if (!read_whole_file(path, bytes)) return;
    s.lines.clear();
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        std::string_view value;
        const std::string_view key = line_key(line, &value);
        if (key == "roms_folder") s.roms_folder = std::string(value);
        for (const int_key& k : int_keys)
            if (key == k.name) s.*k.field = std::atoi(std::string(value).c_str());
        // A line without '=' has an empty key, so plain comments and blank lines land here too;
        // the writer leaves out the blank ones.
        if (!known_key(key)) s.lines.emplace_back(trim(line));
    }
}

bool write_settings(const user_settings& s, const std::string& path) {
    std::string text;
    for (const std::string& line : s.lines)
        if (!line.empty()) text += line + "\n";
    for (const int_key& k : int_keys) {
        int v = s.*k.field;
        if (k.override_) {
            const setting_override& o = s.*k.override_;
            // With 2 saved and 4 given for this run, a field still at 4 is written as 2; once it
            // has been changed to 3, 3 is written.
            if (o.on && v == o.value) v = o.saved;
        }
        // A marker at 0 gets no line, and a fresh record that finds no line for it keeps its
        // default of 0.
        if (k.only_when_set && v == 0) continue;
        text += std::string(k.name) + " = " + std::to_string(v) + "\n";
    }
    text += "roms_folder = " + s.roms_folder + "\n";
    if (write_file_atomic(path, reinterpret_cast<const u8*>(text.data()), text.size())) return true;
    static bool told = false;
    if (!told) std::fprintf(stderr, "settings: couldn't save %s\n", path.c_str());
    told = true;
    return false;
}
