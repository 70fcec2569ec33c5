#pragma once
// F12's screenshots: the picture at its saved size under the next free name
// in the data folder's Screenshots folder.

#include <string>

#include "core/common/types.h"

/// What a screenshot's name finds on the disk.
enum class screenshot_status : u8 { absent, present, unknown };

// screenshots.cpp

/// The file's status.
screenshot_status screenshot_file_status(const std::string& path);
/// The next screenshot's path: the counter goes up until a name is free (or
/// can't be looked at, or the counter passes 9998).
std::string next_screenshot_name(const std::string& folder, int& counter,
                                 screenshot_status (*status)(const std::string&));

class screenshots {
public:
    /// The picture of w x h pixels into Screenshots/qk_NNNN.png in the data folder; a failure logged.
    void take(const std::string& data_folder, const u32* pixels, int w, int h);

private:
    int m_counter = 0;  ///< the last screenshot's number; only grows
};
