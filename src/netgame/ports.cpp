/*
 * Converts between the board's active-low input bytes and netplay words in which a set bit means
 * pressed; for the player, start and coin bits the two directions undo each other.
 */
#include "netgame/ports.h"

#include "core/board/kestrel.h"

namespace qk1net {

u16 input_from_ports(u8 system, u8 player_byte, int player) {
    // The cast drops the high bits that ~ sets after promotion to int, so bits 8 and up start
    // clear.
    u16 word = static_cast<u8>(~player_byte);
    if (!(system & system_bits[player & 1])) word |= 0x100;
    if (!(system & system_bits[(player & 1) + 2])) word |= 0x200;
    return word;
}

void ports_from_inputs(const std::uint16_t inputs[2], kestrel& board) {
    u8 system = 0xFF;
    for (int player = 0; player < 2; ++player) {
        if (inputs[player] & 0x100) system &= static_cast<u8>(~system_bits[player]);
        if (inputs[player] & 0x200) system &= static_cast<u8>(~system_bits[player + 2]);
    }
    board.input_ports[0] = system;
    board.input_ports[1] = static_cast<u8>(~inputs[0]);
    board.input_ports[2] = static_cast<u8>(~inputs[1]);
}

} // namespace qk1net
