#pragma once
// Where the host makes, keeps and drops the game's native code.

#include <string>

// varediiler.cpp

/// The assets folder beside the program, without a trailing separator.
std::string find_assets_folder();
