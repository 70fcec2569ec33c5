#pragma once
// The match sound board's queue of sound commands. During an online match the
// game's sound-command bytes come from the netplay adapter: bytes to play as
// they arrive, or whole frames to play silently so that the sound board's
// state follows frames that were never heard. When more frames wait than the
// board can catch up on, the oldest are merged away: only the last message of
// each kind survives, and no note-on, so the music picks up where it stands
// without a burst of old notes.
//
// The bytes follow the MIDI byte grammar: 0xF8-0xFF are ignored, 0x80-0xF7 is
// a status (and the running status), 0xC0-0xDF take one data byte, 0x80-0xBF
// and 0xE0-0xEF two; data bytes after 0xF0-0xF7 or before any status belong
// to no message.

#include <atomic>
#include <cstddef>
#include <deque>
#include <span>
#include <vector>

#include "core/common/types.h"

/// Data bytes a status takes: 1, 2, or 0 for a status that starts no message.
constexpr s32 midi_data_bytes(u8 status) {
    if (status >= 0xC0 && status <= 0xDF) return 1;
    if ((status >= 0x80 && status <= 0xBF) || (status >= 0xE0 && status <= 0xEF)) return 2;
    return 0;
}

/// One push into the queue.
struct sound_record {
    bool is_bytes = false;   ///< bytes to play in real time; else one frame's bytes
    std::vector<u8> bytes;
    u64 frame = 0;           ///< frame records only
    u8 status = 0;           ///< the running status when it was pushed
    std::vector<u8> extra;   ///< merged bytes of dropped frames, played first
};

class match_sound_queue {
public:
    /// Where a push has got to in the grammar, carried from one push to the next.
    struct scan_state {
        u8 status = 0;     ///< running status
        u8 first = 0;      ///< first data byte of the current message
        s32 expected = 0;  ///< data bytes the current message still needs
        s32 seen = 0;      ///< data bytes of the current message so far
    };

    // match_sound_queue.cpp

    /// Bytes to be played as they stand once the queued frames are through.
    void push_bytes(std::span<const u8> bytes);
    /// One frame's bytes; merges the oldest frames away beyond the limit.
    void push_frame(std::span<const u8> bytes);
    /// Takes the front record; false when the queue is empty.
    bool pop(sound_record& out);
    /// Drops everything but the frame numbering.
    void clear();

    /// A's messages, then B's under its running status, with note-ons and
    /// the marker dropped and only the latest message of each kind kept, in
    /// the order they came, each with its own status byte.
    static std::vector<u8> merge(std::span<const u8> a, std::span<const u8> b, u8 b_status);
    /// The whole messages of the bytes under a running status, one u64 each:
    /// bytes 0-2 the message (the third 0 for two bytes), byte 3 zero, bytes
    /// 4-7 the length.
    static void split_bytes(std::vector<u64>& out, std::span<const u8> bytes, u8 status);

    u64 maximum_frames = 1200;  ///< unprotected frame records kept
    s64 window_before = 180;    ///< frames before the marker that are never merged
    s64 window_after = 60;      ///< and after it

    std::atomic<u64> frames_caught_up{0};  ///< frames merged away
    std::deque<sound_record> records;
    u64 frame_records = 0;
    u64 next_frame = 0;     ///< never reset: frame numbers keep rising across clears
    s64 marker_frame = -1;  ///< the frame of the last marker command; -1 none
    scan_state scan;
    bool needs_trim = false;  ///< a merge left the next bytes without their status
    std::vector<u8> carry;    ///< merged bytes waiting for the next record

private:
    void scan_bytes(std::span<const u8> bytes, u64 marker_at);
    void push(sound_record&& r);
    void trim_from(std::size_t index);
};

/// The game's marker command, status 0xAE with first data byte 0x10: the
/// frames around it are never merged away.
inline constexpr u8 marker_status = 0xAE;
inline constexpr u8 marker_data = 0x10;
