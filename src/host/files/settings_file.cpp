/*
 * Turns the settings file into a user_settings and back. Reading first collects the lines into a
 * key map and then applies the known keys to a struct that already holds values, so a missing key
 * leaves its field alone. Numbers are clamped and some texts checked on the way in, and a few
 * fields are then derived from others, which makes the order of the reads matter. Writing builds
 * the complete text from the struct and replaces the file atomically. Values set by a start switch
 * live in the struct but are swapped for the remembered ones when the text is built.
 */
#include "host/files/settings_file.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/romset/host_paths.h"
#include "host/files/bg_saver.h"
#include "host/files/host_files.h"
#include "tr/language.h"
#include "host/updates/release_answer.h"
#include "online/lobby_texts.h"
#include "version/version.h"

namespace {

/// Lines are read through a buffer of this size.
constexpr int line_buffer = 1100;

std::string trim_end(std::string t) {
    while (!t.empty() && is_blank(t.back())) t.pop_back();
    return t;
}

/// Leading decimal digits (with a sign) as an int; anything else reads as 0.
int int_of(const std::string& value) {
    const long long v = std::strtoll(value.c_str(), nullptr, 10);
    // Clamped before the cast, so 99999999999 becomes INT_MAX instead of some unrelated smaller
    // number.
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

/// The key map of the file and the pad_mapping lines, in file order.
struct file_keys {
    // One value per key: when a key is repeated, its last line wins.
    settings_map keys;
    // Kept apart from the map because the key may repeat and every line counts.
    std::vector<std::string> pad_mapping;

    // The pointer leads into the map and holds as long as that entry stays; null means the file
    // has no such key.
    const std::string* find(const char* key) const {
        const auto it = keys.find(key);
        return it == keys.end() ? nullptr : &it->second;
    }
    bool has(const char* key) const { return keys.count(key) != 0; }
    void read_int(const char* key, int& field, int lo, int hi) const {
        // A present but unreadable value still counts: "scale = big" reads as 0 and is clamped to
        // 1, while a missing key leaves the field alone.
        if (const std::string* v = find(key)) field = std::clamp(int_of(*v), lo, hi);
    }
    void read_bool(const char* key, bool& field) const {
        // Only a positive number turns the switch on, so "true" and "-1" both read as off.
        if (const std::string* v = find(key)) field = int_of(*v) > 0;
    }
    void read_bool(const char* key, u8& field) const {
        if (const std::string* v = find(key)) field = int_of(*v) > 0 ? 1 : 0;
    }
    void read_text(const char* key, std::string& field) const {
        if (const std::string* v = find(key)) field = *v;
    }
};

/// Splits the file into keys; a line that is not "key = value" is skipped.
bool read_file_keys(const std::string& path, file_keys& out) {
    const file_ptr f(open_file(path, "r"));
    if (!f) return false;
    skip_byte_order_mark(f.get());
    char line[line_buffer];
    bool continuation = false;
    for (;;) {
        // A mark in the last byte tells a full buffer (a line longer than it)
        // from a short line, whatever bytes the line holds.
        line[sizeof line - 1] = '\x7f';
        if (!std::fgets(line, sizeof line, f.get())) break;
        const bool skip = continuation;
        // fgets puts its closing zero in the last byte only when it fills the buffer with 1099
        // characters. If the last of those is the line break, the line fitted exactly and the next
        // read starts a new one.
        continuation = line[sizeof line - 1] == '\0' && line[sizeof line - 2] != '\n';
        // The rest of an over-long line is no line of its own: a long value
        // must not turn into a key.
        if (skip) continue;
        char key[64];
        char value[settings_value_limit + 1];
        static_assert(settings_value_limit == 1023, "the format's width");
        // Both parts must be found, so "#" comments, upper-case keys and keys with an empty value
        // are skipped. "scale=3" and "scale = 3" read alike. The value keeps its trailing blanks,
        // which is why some readers trim it.
        if (std::sscanf(line, " %63[a-z0-9_] = %1023[^\r\n]", key, value) != 2) continue;
        if (std::strcmp(key, "pad_mapping") == 0) out.pad_mapping.emplace_back(value);
        else out.keys[key] = value;
    }
    return true;
}

// Runs on values already in o: a key that is absent, or a lobby address that is refused, leaves
// the earlier value in place.
void read_online(OnlineSettings& o, const file_keys& k) {
    if (const std::string* v = k.find("online_name")) o.name = clean_name(*v);
    if (const std::string* v = k.find("online_address")) o.address = clean_address(*v);
    // A longer address is refused, not cut: a cut address is another address.
    if (const std::string* v = k.find("online_lobby");
        v && (v->starts_with("https://") || v->starts_with("http://")) && v->size() <= 200)
        o.lobby = *v;
    k.read_int("online_delay", o.delay, -1, 10);
    k.read_int("online_port", o.port, 1024, 65535);
    k.read_int("online_connection", o.connection, 0, 2);
    k.read_bool("online_hide_ip", o.hide_ip);
    k.read_int("online_max_ping", o.max_ping, 0, 1000);
    k.read_bool("online_chime", o.chime);
    // Trimmed first and then cut to 16 bytes.
    if (const std::string* v = k.find("online_ziraved")) o.ziraved = trim_end(*v).substr(0, 16);
    if (const std::string* v = k.find("online_room_name")) o.room_name = clean_room_name(*v);
    k.read_int("online_room_listed", o.room_listed, 0, 2);
    k.read_int("online_rooms_show", o.rooms_show, 0, 2);
    k.read_bool("online_quick_listed", o.quick_listed);
    if (const std::string* v = k.find("online_room_rules")) {
        int n[7] = {};
        const int got = std::sscanf(v->c_str(), "%d %d %d %d %d %d %d", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6]);
        // Five numbers are the least accepted; the sixth and seventh count as off when absent. "1
        // 0 0 40 1" gives side and stage on, max clamped from 40 to 32, and random and change off.
        // With fewer than five the rules stay as they were.
        if (got >= 5) {
            RoomRules& r = o.rules;
            r.side = n[0] != 0;
            r.vexel = n[1] != 0;
            r.custom = n[2] != 0;
            r.max = std::clamp(n[3], 0, 32);
            r.stage = n[4] != 0;
            r.random = got >= 6 && n[5] != 0;
            r.change = got >= 7 && n[6] != 0;
        }
    }
}

// Folds several keys into one look for each player: empty for normal, "*" for random, "#N" for a
// slot, or else a name. It needs random_ziraved, random_opponents and orvek_slot to have been read
// already.
void read_looks(user_settings& s, const file_keys& k) {
    // Taken before the end of this method computes random_ziraved anew.
    const bool random_as_read = s.random_ziraved != 0;
    if (const std::string* v = k.find("random_p1_name")) s.random_p1_name = trim_end(*v);
    if (const std::string* v = k.find("random_p2_name")) s.random_p2_name = trim_end(*v);
    const auto read_look = [&](const char* key, std::string& look) {
        if (const std::string* v = k.find(key)) {
            look = trim_end(*v);
            // settings_text writes "normal" for an empty look, because a key with an empty value
            // would be skipped on reading.
            if (look == "normal") look.clear();
        } else if (random_as_read) {
            look.assign(1, '*');
        }
    };
    read_look("random_p1", s.random_p1);
    read_look("random_p2", s.random_p2);
    // Without a look of player one's own, random_name replaces the "*" just filled in, for both
    // players.
    if (random_as_read && !k.has("random_p1"))
        if (const std::string* v = k.find("random_name")) s.random_p1 = s.random_p2 = trim_end(*v);
    const auto name_from_look = [](const std::string& look, std::string& name) {
        // A look that is itself a name also fills an empty name field; "*" and "#3" name nobody
        // and are passed over.
        if (name.empty() && !look.empty() && look != "*" && !look.starts_with("#")) name = look;
    };
    name_from_look(s.random_p1, s.random_p1_name);
    name_from_look(s.random_p2, s.random_p2_name);
    // Slot 3 becomes the look "#3", but only for a player one with neither a look nor a key for
    // it.
    if (s.orvek_slot > 0 && s.random_p1.empty() && !k.has("random_p1"))
        s.random_p1 = std::string(1, '#').append(std::to_string(s.orvek_slot));
    // Cleared once folded in, so that settings_text does not write the slot beside the look.
    s.orvek_slot = 0;
    // Ends as 0 or 1 whatever the file held: 1 when either player has a look, otherwise the
    // random_opponents switch.
    s.random_ziraved = !s.random_p1.empty() || !s.random_p2.empty() ? 1 : (s.random_opponents ? 1 : 0);
}

void read_update_keys(user_settings& s, const file_keys& k) {
    k.read_bool("update_check", s.update_check);
    // Read as long long without passing through int_of, which would clamp it to the int range; a
    // negative value becomes 0.
    if (const std::string* v = k.find("update_checked")) s.update_checked = std::max<long long>(std::strtoll(v->c_str(), nullptr, 10), 0);
    const std::string* tag = k.find("update_tag");
    const std::string* url = k.find("update_url");
    update_check::version parsed;
    // Tag and address are taken as a pair or not at all: the tag must parse as a version and the
    // address must be a release page of this repository.
    if (tag && url && update_check::parse_version(*tag, parsed) && update_check::is_release_page(*url, repository_name)) {
        s.update_tag = *tag;
        s.update_url = *url;
    }
    if (const std::string* v = k.find("update_seen"); v && update_check::parse_version(*v, parsed)) s.update_seen = *v;
}

void read_auto_3d(user_settings& s, const file_keys& k) {
    k.read_text("auto_3d", s.auto_3d);
    const std::string* build = k.find("auto_3d_build");
    // The findings hold for the build that wrote them; a missing build key counts as a different
    // build.
    if (s.auto_3d.empty() || (build && *build == build_identity())) return;
    std::fprintf(stderr, "settings: Auto's findings (%s) by %s forgotten: this build looks again\n", s.auto_3d.c_str(),
                 build ? build->c_str() : "an older build");
    s.auto_3d.clear();
}

/// A folder name as the player typed it: no control characters.
bool is_folder_text(const std::string& text) {
    // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative there
    // and fail the test against 0x20.
    return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

std::string number(long long v) { return std::to_string(v); }

/// The settings a start switch may set, in the order of start_override.
struct overridable {
    // Both functions speak int so that one table serves numbers and switches; fullscreen goes
    // through as 0 or 1.
    int (*get)(const user_settings&);
    void (*set)(user_settings&, int);
};
constexpr overridable overridables[] = {
    {[](const user_settings& s) { return s.scale; }, [](user_settings& s, int v) { s.scale = v; }},
    {[](const user_settings& s) { return s.picture_shape; }, [](user_settings& s, int v) { s.picture_shape = v; }},
    {[](const user_settings& s) { return s.fullscreen ? 1 : 0; }, [](user_settings& s, int v) { s.fullscreen = v != 0; }},
    {[](const user_settings& s) { return s.renderer_3d; }, [](user_settings& s, int v) { s.renderer_3d = v; }},
};
// Catches a missing or extra row but not a wrong order: a new start_override needs its row at the
// same position.
static_assert(std::size(overridables) == static_cast<std::size_t>(start_override::count));

/// The value the file keeps for a setting a start switch may set.
int file_value(const user_settings& s, start_override which) {
    const auto i = static_cast<std::size_t>(which);
    const setting_override& o = s.overrides[i];
    const int field = overridables[i].get(s);
    // With 2 in the file and a switch of 4, the field is 4 and 2 is written. Once the player picks
    // 3, the field differs from the switch's value and 3 is written.
    return o.on && field == o.value ? o.saved : field;
}

} // namespace

void read_settings(user_settings& s, const std::string& path) {
    file_keys k;
    // Without a readable file nothing in s changes, so the caller's starting values stand.
    if (!read_file_keys(path, k)) return;
    // Appended to the mappings s already has, not put in their place.
    s.pad_mapping.insert(s.pad_mapping.end(), k.pad_mapping.begin(), k.pad_mapping.end());

    k.read_int("scale", s.scale, 1, 6);
    read_online(s.online, k);
    k.read_int("picture_shape", s.picture_shape, 0, 4);
    k.read_int("volume", s.volume, 0, 100);
    k.read_int("antialiasing", s.antialiasing, 0, 3);
    k.read_int("music_volume", s.music_volume, 0, 100);
    k.read_int("effects_volume", s.effects_volume, 0, 100);
    k.read_int("screen_filter", s.screen_filter, 0, 2);
    k.read_int("crt_colours", s.crt_colours, 0, 5);
    k.read_int("brightness", s.brightness, 50, 150);
    k.read_int("gamma", s.gamma, 50, 200);
    k.read_int("ring_size", s.ring_size, 0, 1500);
    // Leaves 0, 1200, 1300, 1400 or 1500; a value such as 1250 or 900 falls back to 0.
    if (s.ring_size != 0 && (s.ring_size < 1200 || s.ring_size % 100 != 0)) s.ring_size = 0;
    k.read_bool("fullscreen", s.fullscreen);
    k.read_bool("fullscreen_window", s.fullscreen_window);
    k.read_bool("fullscreen_exclusive", s.fullscreen_exclusive);
    k.read_bool("frame_timings", s.frame_timings);
    k.read_bool("log", s.log);
    read_update_keys(s, k);
    if (const std::string* v = k.find("language")) {
        int ignored = 0;
        // A text the language parser refuses becomes "auto"; the parsed number is not needed, as
        // the setting is kept as text.
        s.language = tr::parse_language_setting(*v, ignored) ? *v : "auto";
    }
    k.read_bool("arcade_mode", s.arcade_mode);
    k.read_bool("background_filter", s.background_filter);
    k.read_bool("arcade_shadows", s.arcade_shadows);
    k.read_bool("show_fps", s.show_fps);
    k.read_bool("hud", s.hud);
    k.read_bool("smooth_motion", s.smooth_motion);
    k.read_int("vexel_colour", s.vexel_colour, 0, 2);
    k.read_bool("vsync", s.vsync);
    k.read_int("frame_limit", s.frame_limit, -1, 1000);
    switch (s.frame_limit) {
    case -1: case 0: case 30: case 60: case 120: case 144: break;
    // The clamp alone would let 75 through; a number outside the list becomes -1.
    default: s.frame_limit = -1;
    }
    k.read_int("window_scale", s.window_scale, 0, 16);
    k.read_int("window_w", s.window_w, 0, 65535);
    k.read_int("window_h", s.window_h, 0, 65535);
    k.read_int("window_x", s.window_x, -65535, 65535);
    k.read_int("window_y", s.window_y, -65535, 65535);
    // Width and height are dropped together. settings_text then writes no window keys, position
    // included, as it tests the width.
    if (s.window_w < 64 || s.window_h < 48) s.window_w = s.window_h = 0;
    k.read_bool("window_maximised", s.window_maximised);
    k.read_int("arcade_coins", s.arcade_coins, -1, 65535);
    k.read_int("renderer_3d", s.renderer_3d, 0, 2);
    k.read_int("graphics", s.graphics, 0, 1);
    k.read_int("orvek_slot", s.orvek_slot, 0, 7);
    k.read_int("random_ziraved", s.random_ziraved, 0, 2);
    k.read_bool("random_opponents", s.random_opponents);
    k.read_int("infinite_energy", s.infinite_energy, 0, 3);
    k.read_bool("one_hit_ko", s.one_hit_ko);
    k.read_bool("no_time_limit", s.no_time_limit);
    k.read_bool("nuvo_unmasked", s.nuvo_unmasked);
    k.read_bool("english_set", s.english_set);
    k.read_bool("vs_rounds_set", s.vs_rounds_set);
    k.read_bool("vs_rounds_3", s.vs_rounds_3);
    k.read_int("ring_cheat", s.ring_cheat, 0, 2);
    read_auto_3d(s, k);
    // Must follow the reads of orvek_slot, random_ziraved and random_opponents above, since it
    // derives the looks from them and then overwrites the first two.
    read_looks(s, k);
    if (const std::string* v = k.find("roms_folder"); v && is_folder_text(*v)) s.roms_folder = *v;

    // The last argument picks the player, 0 for the first and 1 for the second; settings_text uses
    // the same numbers when writing.
    read_bindings(s.p1, k.keys, 0);
    read_bindings(s.p2, k.keys, 1);
    // The menu button was the coin button before the menu had its own: an
    // arcade player's file from then gets the coin back on BACK.
    if (s.arcade_mode && !k.has("p1_pad_menu")) {
        for (player_bindings* b : {&s.p1, &s.p2}) {
            // Moves BACK only when the coin has no button and the menu sits on BACK, so other
            // assignments stay. The key checked above is player one's, yet it decides for both
            // players.
            if (b->pad[action_coin] == -1 && b->pad[action_menu] == pad_back) {
                b->pad[action_coin] = pad_back;
                b->pad[action_menu] = -1;
            }
        }
    }
}

// Builds the text from the struct alone, without looking at the file on the disk, so keys this
// program does not know are not carried over. Lines left out below rely on read_settings leaving a
// field alone when its key is missing.
std::string settings_text(const user_settings& s) {
    std::string out = "# Ringfall settings (the in-game menu writes these)\n";
    // A text with a line break cannot be kept on its line; it is left out
    // rather than let the rest of it read as keys of its own.
    const auto put = [&out](const char* key, const std::string& value) {
        if (value.find_first_of("\r\n") == std::string::npos) put_setting(out, key, value);
    };
    const auto put_int = [&](const char* key, long long v) { put(key, number(v)); };
    const auto put_on = [&](const char* key, bool on) {
        // An off switch writes no line at all, unlike put_int, which writes a 0.
        if (on) put(key, "1");
    };
    // The four settings a start switch may set go through file_value; writing the field directly
    // would make a switch meant for one run permanent.
    put_int("scale", file_value(s, start_override::scale));
    put_int("picture_shape", file_value(s, start_override::picture_shape));
    put_int("fullscreen", file_value(s, start_override::fullscreen) != 0);
    put_int("frame_timings", s.frame_timings);
    put_int("volume", s.volume);
    put_int("arcade_mode", s.arcade_mode);
    put_int("background_filter", s.background_filter);
    put_int("music_volume", s.music_volume);
    put_int("effects_volume", s.effects_volume);
    put_int("antialiasing", s.antialiasing);
    put_int("show_fps", s.show_fps);
    put_int("screen_filter", s.screen_filter);
    put_int("ring_size", s.ring_size);
    // Written only when off, the reverse of put_on.
    if (!s.log) put("log", "0");
    put_int("update_check", s.update_check);
    put_int("update_checked", s.update_checked);
    if (!s.update_tag.empty()) {
        put("update_tag", s.update_tag);
        put("update_url", s.update_url);
    }
    if (!s.update_seen.empty()) put("update_seen", s.update_seen);
    put_on("arcade_shadows", s.arcade_shadows);
    put("language", s.language);
    put_int("window_scale", s.window_scale);
    put_int("hud", s.hud);
    put_int("vsync", s.vsync);
    put_int("frame_limit", s.frame_limit);
    put_int("smooth_motion", s.smooth_motion);
    put_on("fullscreen_window", s.fullscreen_window);
    put_on("fullscreen_exclusive", s.fullscreen_exclusive);
    // A width of 0 means no usable window size is known, so the position and the maximised state
    // are left out with it.
    if (s.window_w > 0) {
        put_int("window_w", s.window_w);
        put_int("window_h", s.window_h);
        put_int("window_x", s.window_x);
        put_int("window_y", s.window_y);
        put_int("window_maximised", s.window_maximised);
    }
    // -1 is left out, while 0 is a value of its own and is written.
    if (s.arcade_coins >= 0) put_int("arcade_coins", s.arcade_coins);
    put_int("renderer_3d", file_value(s, start_override::renderer_3d));
    if (s.graphics != 0) put_int("graphics", s.graphics);
    if (s.orvek_slot != 0) put_int("orvek_slot", s.orvek_slot);
    // "normal" must be written out: with the key missing, read_looks could fill the look from
    // random_ziraved, random_name or orvek_slot.
    put("random_p1", s.random_p1.empty() ? "normal" : s.random_p1);
    if (!s.random_p1_name.empty()) put("random_p1_name", s.random_p1_name);
    put("random_p2", s.random_p2.empty() ? "normal" : s.random_p2);
    if (!s.random_p2_name.empty()) put("random_p2_name", s.random_p2_name);
    put_on("random_opponents", s.random_opponents);
    if (s.infinite_energy != 0) put_int("infinite_energy", s.infinite_energy);
    put_on("one_hit_ko", s.one_hit_ko);
    put_on("no_time_limit", s.no_time_limit);
    put_on("nuvo_unmasked", s.nuvo_unmasked);
    put_int("vexel_colour", s.vexel_colour);
    put_on("english_set", s.english_set);
    put_on("vs_rounds_set", s.vs_rounds_set);
    put_on("vs_rounds_3", s.vs_rounds_3);
    put_int("crt_colours", s.crt_colours);
    put_int("brightness", s.brightness);
    put_int("gamma", s.gamma);
    if (s.ring_cheat != 0) put_int("ring_cheat", s.ring_cheat);
    if (!s.auto_3d.empty()) {
        put("auto_3d", s.auto_3d);
        // Goes with the findings so that read_auto_3d can tell whether the same build made them.
        put("auto_3d_build", build_identity());
    }
    if (!s.roms_folder.empty()) put("roms_folder", s.roms_folder);

    const OnlineSettings& o = s.online;
    put("online_name", o.name);
    put_int("online_delay", o.delay);
    put_int("online_connection", o.connection);
    put_int("online_port", o.port);
    if (!o.address.empty()) put("online_address", o.address);
    if (!o.lobby.empty()) put("online_lobby", o.lobby);
    put_int("online_hide_ip", o.hide_ip != 0);
    put_int("online_max_ping", o.max_ping);
    put_int("online_chime", o.chime != 0);
    if (!o.ziraved.empty()) put("online_ziraved", o.ziraved);
    if (!o.room_name.empty()) put("online_room_name", o.room_name);
    put_int("online_room_listed", o.room_listed);
    put_int("online_rooms_show", o.rooms_show);
    put_int("online_quick_listed", o.quick_listed != 0);
    const RoomRules& r = o.rules;
    char rules[96];
    // The order must match the sscanf in read_online, since the seven numbers are told apart by
    // position alone.
    std::snprintf(rules, sizeof rules, "%d %d %d %d %d %d %d", r.side ? 1 : 0, r.vexel ? 1 : 0, r.custom ? 1 : 0, r.max,
                  r.stage ? 1 : 0, r.random ? 1 : 0, r.change ? 1 : 0);
    put("online_room_rules", rules);

    write_bindings(s.p1, out, 0);
    write_bindings(s.p2, out, 1);
    // One line per mapping under the same key; read_file_keys gathers them again in this order.
    for (const std::string& line : s.pad_mapping) put("pad_mapping", line);
    return out;
}

// Call it after read_settings: the field's present value is remembered as the file's, and a later
// read would overwrite the switch's value. For fullscreen pass 0 or 1, because file_value compares
// the field, read back as 0 or 1, with this value.
void override_for_this_run(user_settings& s, start_override which, int value) {
    const auto i = static_cast<std::size_t>(which);
    // The old value must be taken before the set below replaces it.
    s.overrides[i] = {true, overridables[i].get(s), value};
    overridables[i].set(s, value);
}

// Changes the overrides although s is const. With 2 in the file and a switch of 4, a save while
// the field is 3 ends the override; if the player then goes back to 4, the next save writes 4 and
// not 2.
bool write_settings(const user_settings& s, const std::string& path) {
    // Moved off the switch's value since the start: the player's choice, kept
    // should they come back to that value later.
    for (std::size_t i = 0; i < s.overrides.size(); ++i)
        if (setting_override& o = s.overrides[i]; o.on && overridables[i].get(s) != o.value) o.on = false;
    const std::filesystem::path parent = make_path(path).parent_path();
    if (!parent.empty()) {
        std::error_code ignored;
        // The error is dropped because the write below fails too when the folder is missing, and
        // that failure is the one reported.
        std::filesystem::create_directories(parent, ignored);
    }
    // Built after the loop above, so that file_value sees which overrides have ended.
    const std::string text = settings_text(s);
    const atomic_write_outcome done =
        write_file_atomic_outcome(path, reinterpret_cast<const u8*>(text.data()), text.size());
    if (done.ok) return true;
    // Once per run: a folder that stays unwritable would repeat it at every change.
    static std::atomic<bool> told{false};
    // The exchange returns the earlier value, so the first failure prints and later ones return
    // quietly, even when two threads fail at the same moment.
    if (told.exchange(true)) return false;
    // The system's reason is printed when the temporary file could not be opened; a failure in a
    // later step gives the path alone.
    if (!done.opened)
        std::fprintf(stderr, "couldn't save the settings to %s: %s\n", path.c_str(), std::strerror(done.error));
    else
        std::fprintf(stderr, "couldn't save the settings to %s\n", path.c_str());
    return false;
}
