#pragma once
// A player's netplay input word and the board's input bytes. The word's low
// byte is the player's active-low byte inverted (1 = pressed); bit 8 is the
// player's start and bit 9 the player's coin, also 1 = pressed.

#include <cstdint>

#include "core/common/types.h"

class kestrel;

namespace qk1net {

/// The system byte's active-low bits: start 1, start 2, coin 1, coin 2
/// (indexed by player, and by player + 2).
inline constexpr u8 system_bits[4] = {0x10, 0x20, 0x01, 0x02};

/// One local player's (0 or 1) input word from the board's active-low bytes.
u16 input_from_ports(u8 system, u8 player_byte, int player);
/// Both words into the board's system and player bytes; test and service
/// stay released and the output byte is not touched.
void ports_from_inputs(const std::uint16_t inputs[2], kestrel& board);

} // namespace qk1net
