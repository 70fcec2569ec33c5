#pragma once
// The folder decisions start-up makes before anything else runs: where the
// program lives, whether it runs portable, where its assets are, and how a
// folder text typed by the player becomes a clean absolute path; and a whole
// file read through SDL.

#include <string>

// paths.cpp

/// The program's own folder, with a trailing separator; empty when SDL knows none.
std::string program_folder();
/// The program folder for SDL's base path: a macOS bundle's resources folder
/// gives the folder that holds the bundle.
std::string program_folder_of(const std::string& base);

/// Why the program runs portable: a marker file beside it or in the folder
/// above, as "portable.txt beside the program"; null when none.
const char* portable_reason(const std::string& folder);

/// The folder holding the menu documents and the other assets.
std::string find_assets_folder();
/// find_assets_folder for a base path: base + "assets", base + "../../assets",
/// then "assets" in the working folder.
std::string find_assets_folder_in(const std::string& base);

/// An absolute, normalised path for a folder the player typed: trailing
/// blanks and enclosing quotes go, "~" is the home folder, a relative text
/// joins base (or the working folder when base is empty).
std::string resolve_folder_text(std::string text, const std::string& base);

/// The whole file as bytes; empty when it cannot be read.
std::string load_file_text(const std::string& path);
