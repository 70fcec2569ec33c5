#pragma once
// Watch records: the "QKW1" messages that carry a played match to the lobby
// and on to its watchers. A start record (kind 1) holds the match's JSON
// header and start bytes; a frames record (kind 2) both players' confirmed
// inputs from a first frame, state hashes of some frames and the tally; a
// relayed frames record (kind 4) is what the lobby makes of those for a
// watcher; a snapshot record (kind 5) a zlib-packed saved state and its tail
// for a watcher who comes late. All numbers are little-endian.
//
// Writers and readers are free functions over byte vectors without state.
// Readers trust no length: what a record announces is checked to be there
// (and within the format's bounds) before it is read or allocated.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/types.h"
#include "net/datagrams.h"

namespace qknet::watch {

/// The record kinds; 3 is never used.
enum class Kind : u8 {
    start = 1,
    frames = 2,
    relayed = 4,
    snapshot = 5,
};

/// Bytes of the head every record begins with: magic, kind, version, match id.
inline constexpr std::size_t head_size = 14;
/// The longest JSON header a start record carries.
inline constexpr std::size_t max_header_bytes = 4096;
/// The longest start bytes a start record may carry.
inline constexpr u64 max_start_bytes = 0x400000;
/// No record reaches past this frame.
inline constexpr u64 max_frames = 500000;
/// The most frames one relayed frames record carries.
inline constexpr u32 max_relayed_frames = 2048;
/// Bounds of a snapshot record's state, tail and packed bytes.
inline constexpr u64 max_state_bytes = 0x4000000;
inline constexpr u64 max_tail_bytes = 0x100000;
inline constexpr u64 max_packed_bytes = 0x1000000;
/// Bit 0 of a frames record's flags: the match has ended.
inline constexpr u8 flag_ended = 1;
/// A relayed frames record's lobby state when no further frames will come.
inline constexpr u8 lobby_over = 2;

/// The start record's JSON header.
struct Header {
    std::string game;     ///< the game id
    std::string terms;    ///< the version text a watcher must have
    std::string content;  ///< the ROM identity, 16 lower-case hex digits
    std::string build;    ///< the host's version text, shown on a mismatch
    std::string p1, p2;   ///< the names shown for side 0 and side 1
    std::string c1, c2;   ///< their two-letter countries, or empty
    bool snap = false;    ///< the host makes snapshots
};

/// A whole start record.
struct Start {
    u64 match = 0;
    Header header;
    std::vector<u8> start_bytes;  ///< the match's start as the adapter wraps it for watchers
};

/// The state hash of one confirmed frame.
struct FrameHash {
    u32 frame = 0;
    u64 hash = 0;
};

/// A frames record (the frames body, the tally and the flags).
struct Frames {
    u64 match = 0;
    u32 first = 0;                 ///< the frame of the first input pair
    std::vector<u16> inputs;       ///< two words per frame: side 0's, then side 1's
    std::vector<FrameHash> hashes;
    u8 tally[4] = {0, 0, 0, 0};    ///< matches won by side 0 and 1, rounds won by side 0 and 1
    u8 flags = 0;
};

/// A relayed frames record.
struct RelayedFrames {
    u64 match = 0;
    u8 lobby_state = 0;  ///< lobby_over: no further frames will come
    u32 held = 0;        ///< frames of the match the lobby holds
    u32 watchers = 0;
    Frames frames;       ///< its match is the record's
};

/// A snapshot record, unpacked.
struct Snapshot {
    u64 match = 0;
    u32 frame = 0;        ///< the confirmed frame whose state this is
    u32 fingerprint = 0;  ///< the host game's state layout
    u64 state_hash = 0;
    std::vector<u8> state;
    std::vector<u8> tail;
};

/// The bytes of a record being written.
struct Writer {
    std::vector<u8> bytes;

    void put_u8(u8 value) { qknet::put_u8(bytes, value); }
    void put_u16(u16 value) { qknet::put_u16(bytes, value); }
    void put_u32(u32 value) { qknet::put_u32(bytes, value); }
    void put_u64(u64 value) { qknet::put_u64(bytes, value); }
    /// The head of a record of the kind, version 1.
    void put_head(Kind kind, u64 match);
};

/// A bounds-checked read position: a read past the end clears ok for good
/// and yields the bytes that were there.
using Cursor = qknet::Reader;

// watch_records.cpp

/// A random non-zero id for a match or a watcher.
u64 random_id();
/// The header's JSON text, keys in their fixed order, without spaces.
std::string header_json(const Header& header);
std::vector<u8> start_record(const Start& start);
/// Appends the frames body: first frame, count, input pairs, hash entries.
void put_frames(Writer& out, const Frames& frames);
/// A frames record (kind 2).
std::vector<u8> frames_record(const Frames& frames);
/// Reads a start record; false for anything short, foreign or past a bound.
bool read_start(std::span<const u8> bytes, Start& out);
/// Reads the JSON header, keeping the printable part of each text; false
/// when it is not a JSON object or its game is empty.
bool read_header_json(std::string_view text, Header& out);
/// Reads a frames body of at most limit frames, reaching no further than max_frames.
bool read_frames_body(Cursor& in, Frames& out, u32 limit);
/// Reads a relayed frames record (kind 4).
bool read_frames(std::span<const u8> bytes, RelayedFrames& out);
/// The text's bytes 32..126 in order, at most n of them.
std::string printable(std::string_view text, std::size_t n);

// watch_snapshot.cpp

/// A snapshot record deflated at the level; empty when it can't be made
/// (too large, no match id, a zlib failure).
std::vector<u8> pack_snapshot(const Snapshot& snapshot, int level);
/// Reads and inflates a snapshot record whose state length lies in
/// [min_state, max_state]; false for anything short, foreign, past a bound or
/// whose zlib stream doesn't end exactly at the record's end.
bool unpack_snapshot(std::span<const u8> bytes, Snapshot& out, u64 min_state, u64 max_state);
/// The hash of a state past its first prefix bytes, in four quarters; the
/// desync check hashes a saved state the same way.
u64 state_hash(std::span<const u8> state, u64 prefix);

}  // namespace qknet::watch
