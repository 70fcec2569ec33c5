#pragma once
// The byte layouts the board's netplay adapter sends and takes from the
// network: the start-settings blob "QK1B", its watchers' wrap "QK1W", the
// snapshot tail "QK1T", and the stack area at the front of every saved state.
// Everything here reads only within its bytes and needs no board.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/types.h"

namespace qk1net {

/// The room a saved state gives the native code's stack, its u64 length included.
inline constexpr u64 STACK_ROOM = 16384;
/// Where the board's state starts in a saved state, and where hashing starts
/// (past the board's 16-byte header); the state ends with the u32 frame.
inline constexpr u64 board_state_offset = STACK_ROOM;
inline constexpr u64 hashed_from = STACK_ROOM + 16;
/// The shortest state load takes: the stack area and the frame number.
inline constexpr u64 shortest_state = STACK_ROOM + 4;

/// The start blob: "QK1B", RAM A, six assignments, the seed, the code's length and the code.
inline constexpr std::size_t blob_ram_size = 65536;
inline constexpr std::size_t blob_assignments_at = 4 + blob_ram_size;  // 65540
inline constexpr std::size_t blob_seed_at = blob_assignments_at + 12;  // 65552
inline constexpr std::size_t blob_code_length_at = blob_seed_at + 4;   // 65556
inline constexpr std::size_t blob_code_at = blob_code_length_at + 1;   // 65557
/// Longest fighter choice text a blob or wrap carries.
inline constexpr std::size_t code_room = 32;
/// An assignment the host's EEPROM image had no valid value for.
inline constexpr u16 no_assignment = 0xFFFF;

/// Tail records: at most this many frames before the snapshot's.
inline constexpr u32 tail_frames = 14400;

/// What a start blob says.
struct start_fields {
    std::span<const u8> ram;        ///< RAM A's 65536 bytes, within the blob
    std::array<u16, 6> assignments{};
    u32 seed = 0;
    std::string code;               ///< player 1's fighter choice code
};

/// The blob for the RAM (65536 bytes), the six assignments, the seed and the
/// code (cut to 32 bytes).
std::vector<u8> make_start_blob(std::span<const u8> ram, const std::array<u16, 6>& assignments, u32 seed,
                                const std::string& code);
/// Reads a start blob; false when its length, length byte or magic is wrong.
bool read_start_blob(std::span<const u8> blob, start_fields& out);

/// The watchers' form: the blob, then the text (cut to 32 bytes), its length and "QK1W".
std::vector<u8> wrap_start(const std::vector<u8>& blob, const std::string& text);
/// The blob inside a wrap, with the blob's own code and the wrap's text;
/// false, with nothing changed, when any check fails.
bool unwrap_start(const std::vector<u8>& wrapped, std::vector<u8>& blob, std::array<std::string, 2>& texts);

/// The sound a snapshot's frame is taken with: the frames before it and the
/// message parser's state at it.
struct snapshot_tail {
    u32 first = 0;                         ///< the frame of records[0] (the snapshot's when there are none)
    std::vector<std::vector<u8>> records;  ///< one frame's whole messages each, oldest first
    u8 status = 0;                         ///< the running status at the snapshot's frame
    std::vector<u8> partial;               ///< the message carried into the snapshot's frame
};

/// The "QK1T" bytes of a tail; records longer than 65535 bytes and partials
/// longer than 255 are cut.
void write_tail_bytes(const snapshot_tail& tail, std::vector<u8>& out);
/// Reads a tail for the snapshot's frame: false when it is not one for that
/// frame, or a record or the parser's state does not fit in its bytes. A
/// running status outside 0x80..0xEF reads as 0.
bool read_tail(std::span<const u8> bytes, u32 frame, snapshot_tail& out);

/// Zeroes the stack area (the first STACK_ROOM bytes) of a saved state: it
/// holds this process's native return addresses, which must not leave it.
void clear_stack_area(std::vector<u8>& state);

/// The versus rounds a host's blob carries for QK1_TEST_VS_ROUNDS' text:
/// 3 when unset, else its number held to 1..5 (text counts as 0).
int vs_rounds_from_text(const char* text);

/// The decimal number at the start of text as C's atoi reads it (blanks, a
/// sign, digits; 0 when there are none), held within +-2^40 instead of overflowing.
long long leading_number(std::string_view text);

} // namespace qk1net
