#pragma once
// The board's side of the match identity and the fighter choice: its ROM
// identity, and the choice codes read against its named looks and written
// into its look assignments.

#include <string>

#include "core/common/types.h"
#include "netgame/choice_codes.h"

class kestrel;

namespace qk1net {

/// The board's 64-bit identity of its ROM set, which the hello carries.
u64 rom_identity(const kestrel& board);
/// The code of the player's fighter setting, named looks from the board's list.
std::string ziraved_choice_code(const std::string& setting, kestrel& board);
/// The look text of a code; false for a malformed one (the board is not read).
bool look_text_from_code(const std::string& code, kestrel& board, std::string& look_text);
/// Both players' look texts into the board's look assignments: a named
/// look's seed directly, anything else through the board's look parser.
/// The second player's result.
bool apply_look_texts(kestrel& board, const std::string look_texts[2]);
/// The other player's choice as the online HUD shows it.
std::string ziraved_choice_text(const std::string& code, kestrel& board);

} // namespace qk1net
