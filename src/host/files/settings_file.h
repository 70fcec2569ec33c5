#pragma once
// The player's settings and settings.ini, a text file of "key = value" lines
// in the data folder. Reading is lenient: bad lines are skipped, numbers are
// clamped, nothing in the file stops the program. Writing replaces the whole
// file atomically.
//
// A module with settings of its own keeps them in a field of user_settings,
// takes its keys from the settings_map in read_settings and appends its
// lines with put_setting in write_settings, as the controls' bindings do.

#include <array>
#include <string>
#include <vector>

#include "core/common/types.h"
#include "host/controls/bindings_file.h"
#include "online/online_settings.h"
#include "host/files/settings_map.h"

/// The settings a start switch (the command line, QK_3D) may set for one run.
enum class start_override : u8 { scale, picture_shape, fullscreen, renderer_3d, count };

/// A start switch's value over a setting: while the setting still holds it,
/// the file keeps the value it had, the player's.
struct setting_override {
    bool on = false;
    int saved = 0;  ///< the setting as read
    int value = 0;  ///< the switch's value
};

struct user_settings {
    int scale = 2;          ///< render scale, 1..6
    int picture_shape = 0;  ///< 0 fit the window, 1 4:3, 2 16:10, 3 16:9, 4 21:9
    int volume = 100, music_volume = 100, effects_volume = 100;
    int antialiasing = 1;  ///< 0 low, 1 off, 2 and 3 drawn larger
    int screen_filter = 0;
    int ring_size = 0;  ///< 0 the game's own, else 1200..1500 in hundreds
    int crt_colours = 0;
    int brightness = 100, gamma = 100;
    int renderer_3d = 2;  ///< 0 CPU, 1 GPU, 2 Auto
    int graphics = 0;     ///< 0 Vulkan first, 1 Direct3D 12 first
    int orvek_slot = 0;   ///< older form of player 1's look; 0 after reading
    bool random_opponents = false;
    int random_ziraved = 0;  ///< 1 when either player has a look, else random_opponents
    std::string random_p1, random_p2;            ///< each player's look; empty for none
    std::string random_p1_name, random_p2_name;  ///< the name of each player's look
    int infinite_energy = 0;
    bool one_hit_ko = false, no_time_limit = false, nuvo_unmasked = false;
    int ring_cheat = 0;  ///< 0 off, 1 tiny, 2 huge
    std::string auto_3d;  ///< the Auto 3D renderer's findings
    int arcade_coins = -1;  ///< the coin setting kept for the arcade play style; -1 none
    bool english_set = false, vs_rounds_set = false, vs_rounds_3 = false;
    std::string roms_folder;
    bool log = true;
    std::string language = "auto";
    bool fullscreen = false;
    bool frame_timings = false;
    bool arcade_mode = false;
    bool background_filter = false;
    bool show_fps = false;
    bool smooth_motion = true;
    int vexel_colour = 1;
    bool hud = true;
    bool vsync = true;
    int frame_limit = -1;  ///< -1 the screen's rate, 0 none, else 30, 60, 120, 144
    bool arcade_shadows = false;
    int window_scale = 0;  ///< 0 free
    int window_w = 0, window_h = 0, window_x = 0, window_y = 0;  ///< a size of 0: none saved
    bool window_maximised = false;
    bool fullscreen_window = false;
    bool fullscreen_exclusive = false;
    OnlineSettings online;
    player_bindings p1 = default_bindings(0), p2 = default_bindings(1);
    std::vector<std::string> pad_mapping;  ///< gamepad mapping lines, in file order
    bool update_check = true;
    s64 update_checked = 0;
    std::string update_tag, update_url, update_seen;
    /// What this start's switches put over the settings; a write lets go of
    /// those the player has changed, so the record stays read-only to it.
    mutable std::array<setting_override, static_cast<std::size_t>(start_override::count)> overrides{};

    /// settings.ini must be written: a setting changed since the last write.
    bool changed = false;
};

// settings_file.cpp

/// Fills the record from the file; a file that cannot be opened changes nothing.
void read_settings(user_settings& s, const std::string& path);
/// The whole file's text for the record.
std::string settings_text(const user_settings& s);
/// Puts a start switch's value into its setting for this run only: the file
/// keeps the value read until the player changes the setting.
void override_for_this_run(user_settings& s, start_override which, int value);
/// Writes the record atomically; true when the file was replaced. A failure
/// is logged once per run and leaves the old file untouched. A setting the
/// player has moved off its start switch's value is theirs from then on, even
/// when they later pick that value again.
bool write_settings(const user_settings& s, const std::string& path);
