#pragma once
// The game's sound commands as messages: a MIDI-like stream of status bytes
// (0x80..0xFF) and data bytes (0x00..0x7F) with running status. An effect is
// a message of exactly three bytes, 0x9E and two data bytes the second of
// which is not 0; every other message is music.

#include <vector>

#include "core/common/types.h"

namespace qk1net {

using message_list = std::vector<std::vector<u8>>;

/// Cuts bytes into whole messages, carrying the running status and an
/// unfinished message from call to call.
void split_messages(const std::vector<u8>& in, u8& status, std::vector<u8>& partial, message_list& out);

/// A short one-shot effect, which may be heard before its frame is confirmed.
bool is_effect(const std::vector<u8>& message);

} // namespace qk1net
