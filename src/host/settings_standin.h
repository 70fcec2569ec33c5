#pragma once
// Stand-in for the settings file: the few keys of settings.ini that start-up
// and the frame loop read so far. Lines with other keys are kept as they are
// and written back unchanged, so a player's file loses nothing.
// TODO: settings file: every key, with its ranges and conversions.

#include <string>
#include <vector>

/// A value given on the command line for this run only: while the field still
/// holds the override, the file keeps the saved value.
struct setting_override {
    bool on = false;
    int saved = 0;
    int value = 0;
};

struct user_settings {
    int scale = 2;
    int picture_shape = 0;
    int volume = 100;
    int music_volume = 100;
    int effects_volume = 100;
    int fullscreen = 0;
    int fullscreen_exclusive = 0;
    int arcade_mode = 0;
    int arcade_coins = -1;  ///< the coin setting kept for Arcade style; -1: none
    int no_time_limit = 0;  ///< the round clock never runs out (a ROM byte and the clock hold)
    int random_ziraved = 0; ///< above 0: the fighter looks are on; not kept in the file
    int english_set = 0;    ///< the game's language was set to English once
    int vs_rounds_set = 0;  ///< rounds to win between players were raised to 3 once
    int vs_rounds_3 = 0;
    std::string roms_folder;

    setting_override scale_override, picture_shape_override, fullscreen_override;
    /// settings.ini must be written at exit.
    bool changed = false;
    /// The file's lines as read, for the keys this record does not know.
    std::vector<std::string> lines;
};

// settings_standin.cpp

/// Fills the record from the file; a missing file or a bad line changes nothing.
void read_settings(user_settings& s, const std::string& path);
/// Writes the record atomically; false (with one log line per run) when it cannot.
bool write_settings(const user_settings& s, const std::string& path);
