#pragma once
// Who may play whom, and the fighter each player brings: the version text
// and ROM identity the handshake compares, the adapter's fingerprint for
// snapshots, and the short code in which a player's fighter-looks choice
// travels. The board-free forms here take the board's named looks as a map;
// the board's own forms (identity.h) pass its list.

#include <array>
#include <map>
#include <string>

#include "core/common/types.h"

namespace qk1net {

/// The version text the hello carries for a program version: every release
/// and pre-release text is "v1.5.0"; a development build's text and any text
/// of another form stay as they are, so that they must match exactly.
std::string net_version(const std::string& version);

/// The FNV-1a hash (32 bits) of the text that names this game and its state
/// layout; never 0.
u32 state_fingerprint(const std::string& layout);
/// The layout text: game, version, stack room and the sizes of RAM A and RAM B.
std::string layout_text(u64 stack_room, u64 ram_a_size, u64 ram_b_size);

/// The display names of the extra fighters 0..7; "X" codes name 1..7.
extern const std::array<const char*, 8> extra_ziraved_names;

/// The choice code of the player's fighter setting: "" none, "R" random (a
/// name not among the named looks too), "X"n an extra fighter, "S"n a named look's seed.
std::string ziraved_choice_code(const std::string& setting, const std::map<std::string, int>& named_looks);
/// The look text a choice code stands for; false for a malformed code.
bool look_text_from_code(const std::string& code, std::string& look_text);
/// What the online HUD shows for the other player's code.
std::string ziraved_choice_text(const std::string& code, const std::map<std::string, int>& named_looks);

} // namespace qk1net
