#pragma once
// Where the program keeps its files: the data folder (settings, saves, log),
// the user folder offered to the ROM search, the log and its banner.

#include <optional>
#include <string>

// data_folder.cpp

/// The first data folder: "build/qk", or the "data" folder beside the program
/// when it holds maincpu.bin.
std::string first_data_folder();

/// The data and user folders by QK_DATA and QK_KEEP (given as read), a
/// portable marker, a "roms" folder beside the program, else the user's
/// preference folder; returns the portable reason, null when the run is not portable.
const char* settle_data_folder(std::string& data_folder, std::string& user_folder,
                               const std::optional<std::string>& data_env, const std::optional<std::string>& keep_env);

/// Drops trailing "/" and "\\" while the text is longer than one character,
/// except the separator of a drive root such as C:\\.
void drop_trailing_separators(std::string& folder);

/// Sets up the log by the "log" key of settings.ini: off sends stderr to
/// nothing; on keeps a console, else stderr goes to log.txt in the data
/// folder. A log.txt that cannot be made leaves stderr where it was.
void set_up_log(const std::string& data_folder);

/// The banner lines that open a log.
void write_banner(const char* portable, const std::string& data_folder);
