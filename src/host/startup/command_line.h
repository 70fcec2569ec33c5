#pragma once
// The command line, read once before anything is opened: options for this
// run, a folder for the data, a link to hand to a running copy.

#include <string>

// command_line.cpp

/// What the arguments asked for. Values not given keep their "not given" marks.
struct command_line {
    int scale = 0;             ///< 0 not given
    std::string roms_folder;
    bool interpreter_only = false;
    bool arcade = false;
    int picture_shape = -1;    ///< -1 not given
    int fullscreen = -1;       ///< -1 not given, 1 fullscreen, 0 window
    bool host = false;
    std::string join_text;
    int port = 0;              ///< 0 not given
    std::string pending_link;
    std::string folder_argument;  ///< the bare folder argument as given; empty when none
};

/// Reads the arguments (program name first). A bare folder argument replaces
/// data_folder. Returns -1 to go on, else the exit code: 0 after printing the
/// usage for --help or -h, 2 after one line on stderr for a bad argument.
int parse_command_line(int argc, const char* const* argv, command_line& out, std::string& data_folder);

/// When the folder argument can't be the data folder (it holds no
/// maincpu.bin, or can't be read), the line that says so and what the run
/// uses instead; empty otherwise.
std::string folder_argument_note(const command_line& cmd, const std::string& data_folder);

struct user_settings;

/// Lays the options given over the settings read from the file: scale (1..6),
/// picture shape and fullscreen for this run only (their overrides keep the
/// file's values), arcade for good. None marks the settings changed.
void apply_command_line(const command_line& cmd, user_settings& settings);

/// The usage: the version and every option, one line each.
std::string usage_text();
