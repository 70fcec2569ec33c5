#pragma once
// The player's own pictures of the stage backdrops and of the title and
// select screens: files named after them in a "backgrounds" folder, decoded
// and handed to the board, which shows them in place of the game's own art.

#include <optional>
#include <string>
#include <vector>

#include "core/common/types.h"

class kestrel;

/// A decoded picture: 0x00RRGGBB pixels, row after row.
struct decoded_picture {
    std::vector<u32> pixels;
    int width = 0;
    int height = 0;
};

/// The picture in a PNG or JPEG file; nullopt when the file can't be read or
/// decoded, or its picture is too large to hold.
std::optional<decoded_picture> decode_picture(const std::string& path);

/// Offers the board the pictures found in the folder: "stage_" and each
/// backdrop name, then each screen name, ending ".png", ".jpg" or ".jpeg"
/// (the first that decodes). Each picture the board takes is logged; the
/// others are skipped silently.
void load_background_pictures(kestrel& board, const std::string& folder);
