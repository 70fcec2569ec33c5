#pragma once
// Varediiling the whole game: the board's main program image and the code map
// shipped in the assets folder become installed native code.

#include <cstddef>
#include <string>
#include <vector>

#include "core/common/types.h"

class kestrel;

namespace rec {

/// The varediiler works on the whole V60 address space of the main program.
inline constexpr std::size_t game_image_size = 0x2000000;

/// The main program image as the varediiler sees it: exactly 32 MiB, zeros
/// after a shorter image, a longer one cut.
std::vector<u8> game_image(const std::vector<u8>& maincpu);

/// The code map's path in an assets folder (given without a trailing separator).
std::string code_map_path(const std::string& assets_folder);

/// Varediiles the board's main program with the code map of the assets
/// folder; false when the map can't be read (nothing printed) or the code
/// can't be made. The run time must already be attached to the board's CPU.
bool varediile_game(kestrel& board, const std::string& assets_folder);

/// The board tells the installed code of program bytes that change while the
/// game runs (held values written back, a state's ROM slice), so that
/// functions made from other bytes go back to the interpreter. Kept through a
/// fallback: code used again later must not have gone stale meanwhile.
void follow_code_changes(kestrel& board);

/// Back to the interpreter: the run time detached and the board's run hook
/// emptied. The installed code stays; nothing runs it any more.
void fall_back(kestrel& board);

} // namespace rec
