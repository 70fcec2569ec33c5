#pragma once
// The test script (QK_SCRIPT): a text file that drives the game's inputs frame
// by frame. Read once at start into the controls' entry list, one entry per
// board frame: the bits pressed in that frame and the memory written before it.
// The file can also mark the range of entries a recording or capture covers.

#include <array>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <string_view>
#include <vector>

#include "core/common/types.h"

/// The rec and stop marks of the scripts read: entry indices, the largest
/// size_t while the script has not set them.
struct script_marks {
    static constexpr std::size_t unset = std::numeric_limits<std::size_t>::max();
    std::size_t rec_from = unset;
    std::size_t rec_to = unset;
};

/// Reading stops rather than make more entries than this: about ten hours of
/// board frames, so a mistyped count cannot exhaust the memory.
inline constexpr std::size_t script_entry_cap = std::size_t{1} << 21;

/// Player 1's and player 2's byte for one frame of a seeded random fight.
using fight_frame = std::array<u8, 2>;

// test_script.cpp

/// Reads the script at path into the controls' entry list (appending) and
/// logs the count; a line for each line it can't use (read as the reader
/// always has: unknown words skipped, missing numbers 0) and one when the
/// file can't be opened.
void load_test_script(const char* path);
/// The same from an open file; name is the file's name in the lines.
void read_test_script(std::FILE* file, std::string_view name);
/// The marks the scripts read have set (the recording and captures take them).
script_marks& test_script_marks();
/// n frames of the random fight for a seed: both players' bits before the
/// held buttons are added.
std::vector<fight_frame> fight_frames(u32 n, u32 seed);
