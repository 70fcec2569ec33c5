#pragma once
// How the match sound thread hands bytes to the sound board. Bytes wait in a
// carry-over until a message is whole, so that a message split across two
// frames goes in together; one byte goes in on every eighth of a frame's 424
// slices (at most 53 a frame), about as fast as the board's own link delivers
// them; and a message that never completes is fed anyway after 174 frames,
// so the carry-over cannot block.

#include <cstddef>
#include <vector>

#include "core/common/types.h"

class ksaudio;
struct sound_record;

struct match_sound_feed {
    static constexpr int slices = 424;             ///< a frame's lines
    static constexpr double slice_us = 41.0;       ///< the sound board's share of a line
    static constexpr int feed_every = 8;           ///< a byte on slices 0, 8, ... 416
    static constexpr std::size_t max_bytes = 53;   ///< bytes fed in one frame
    static constexpr u32 incomplete_limit = 174;   ///< frames a message may stay unfinished

    std::vector<u8> carry_over;  ///< taken, not yet given to the board
    u8 status = 0;               ///< running status of the bytes given
    s32 expected = 0;            ///< data bytes the message being given still needs
    u32 incomplete = 0;          ///< frames in a row that found no complete message

    // match_sound_feed.cpp

    /// The carry-over up to the last byte that completes a message (with
    /// the real-time bytes right after it), parsed on from the bytes given.
    std::size_t complete_length() const;
    /// A real-time frame's feed: complete_length, or the whole carry-over
    /// once no message has completed for 174 frames; counts those frames.
    std::size_t frame_length();
    /// Follows the grammar over one byte given to the board.
    void fed(u8 byte);

    // match_sound_play.cpp

    /// One frame of the board: 424 slices of 41 microseconds with a byte of
    /// the feed (at most `length`) before every eighth, its samples appended
    /// to out and its replies dropped; the bytes fed leave the carry-over.
    void play_frame(ksaudio& board, std::size_t length, std::vector<s16>& out);
    /// A real-time frame: frame_length, then play_frame.
    void play_real_time(ksaudio& board, std::vector<s16>& out);
    /// A queued record: into the carry-over, and for a frame record a frame
    /// played with its samples thrown away (scratch is the buffer for them).
    void play_silently(ksaudio& board, const sound_record& record, std::vector<s16>& scratch);
};
