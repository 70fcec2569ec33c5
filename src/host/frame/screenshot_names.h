#pragma once
// F12's screenshots: the next free name in the Screenshots folder.

#include <string>

#include "core/common/types.h"

/// What a screenshot's name finds on the disk.
enum class screenshot_status : u8 { absent, present, unknown };

// events.cpp

/// The file's status.
screenshot_status screenshot_file_status(const std::string& path);
/// The next screenshot's path: the counter goes up until a name is free (or
/// can't be looked at, or the counter passes 9998).
std::string next_screenshot_name(const std::string& folder, int& counter,
                                 screenshot_status (*status)(const std::string&));
