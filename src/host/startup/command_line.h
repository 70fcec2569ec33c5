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
};

/// The picture shape names in index order ("auto", "4:3", ...), and their count.
inline constexpr const char* picture_shape_names[] = {"auto", "4:3", "16:10", "16:9", "21:9"};
inline constexpr int picture_shape_count = 5;

/// Reads the arguments (program name first). A bare folder argument replaces
/// data_folder. Returns -1 to go on, else the exit code: 0 after printing the
/// usage for --help or -h, 2 after one line on stderr for a bad argument.
int parse_command_line(int argc, const char* const* argv, command_line& out, std::string& data_folder);

/// The usage: the version and every option, one line each.
std::string usage_text();
