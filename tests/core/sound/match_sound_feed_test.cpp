// The match sound thread's feed: how much of the carry-over is fed in a
// frame, the rule for a message that never completes, and the byte a slice
// on the sound board.
#include <gtest/gtest.h>

#include <vector>

#include "core/sound/match_sound_feed.h"
#include "core/sound/match_sound_queue.h"
#include "sound_rig.h"

namespace {

using bytes = std::vector<u8>;

// Checks how many carry-over bytes the feed hands to the sound board in a frame. The first test
// sets the parser state and bytes by hand and asks only for the complete length. The second calls
// frame_length once per simulated frame, and the third plays into a sound_board and watches
// carry_over shrink. The feed keeps its state between calls, so the order of calls within a test
// matters.
TEST(MatchSoundFeed, TheFeedEndsWithTheLastCompleteMessage) {
    struct row {
        const char* what;
        u8 status;
        s32 expected;
        bytes carry;
        std::size_t length;
    };
    const row rows[] = {
        {"nothing", 0, 0, {}, 0},
        {"a note not yet whole", 0, 0, {0x90, 0x3C}, 0},
        {"a whole note", 0, 0, {0x90, 0x3C, 0x7F}, 3},
        {"the start of the next one waits", 0, 0, {0x90, 0x3C, 0x7F, 0x3E}, 3},
        {"running status completes a second", 0, 0, {0x90, 0x3C, 0x7F, 0x3E, 0x00}, 5},
        {"real-time bytes go with the message before them", 0, 0, {0x90, 0x3C, 0x7F, 0xF8, 0xFE, 0x3E}, 5},
        {"real-time bytes before any message wait", 0, 0, {0xF8, 0x90}, 0},
        {"real-time bytes inside a message", 0, 0, {0x90, 0x3C, 0xF8, 0x7F}, 4},
        {"data before any status counts as whole", 0, 0, {0x01, 0x02}, 2},
        {"0xF0-0xF7 and its data count as whole", 0, 0, {0xF0, 0x01, 0xF7}, 3},
        {"one data byte for 0xC0-0xDF", 0, 0, {0xC0, 0x05, 0x90}, 2},
        {"parsed on from the bytes given: the last byte of a note", 0x90, 1, {0x7F, 0x3E}, 1},
        {"...a new note under the running status", 0x90, 0, {0x3E, 0x7F}, 2},
        {"a status abandons the message before it", 0x90, 1, {0xB0, 0x07, 0x10}, 3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh feed for each row, as status and expected stand for what bytes fed earlier left
        // behind. With 0x90 and 1 data byte due, {0x7F, 0x3E} gives 1: 0x7F ends the note and 0x3E
        // starts another.
        match_sound_feed f;
        f.status = r.status;
        f.expected = r.expected;
        f.carry_over = r.carry;
        EXPECT_EQ(f.complete_length(), r.length);
    }
}

TEST(MatchSoundFeed, AMessageThatNeverCompletesIsFedOnThe175thFrame) {
    match_sound_feed f;
    f.carry_over = {0x90, 0x3C};
    // Each call counts as a frame, so an extra call here would bring the release forward.
    for (int frame = 1; frame <= 174; ++frame) ASSERT_EQ(f.frame_length(), 0u) << frame;
    EXPECT_EQ(f.frame_length(), 2u);
    EXPECT_EQ(f.incomplete, 175u);
    // A complete message, or nothing at all, starts the count again.
    f.carry_over = {0x90, 0x3C, 0x7F};
    EXPECT_EQ(f.frame_length(), 3u);
    EXPECT_EQ(f.incomplete, 0u);
    // Set by hand because the count is already 0, and the empty case would otherwise prove
    // nothing.
    f.incomplete = 50;
    f.carry_over.clear();
    EXPECT_EQ(f.frame_length(), 0u);
    EXPECT_EQ(f.incomplete, 0u);
}

TEST(MatchSoundFeed, ABytePerEighthSliceAtMost53AFrame) {
    using namespace sound_test;
    sound_board s(m68k_program("sound_program"));
    match_sound_feed f;
    for (u8 i = 0; i < 60; ++i) f.carry_over.push_back(0x10);  // commands the program ignores
    std::vector<s16> out;
    f.play_real_time(*s.board, out);
    // 60 queued less the 53 fed leaves 7, which the second call uses up.
    EXPECT_EQ(f.carry_over.size(), 7u);
    EXPECT_TRUE(s->replies.empty());
    EXPECT_GE(out.size(), 2u * 834);
    f.play_real_time(*s.board, out);
    EXPECT_TRUE(f.carry_over.empty());

    // A frame record played silently goes through the carry-over; a bytes
    // record only waits there.
    sound_record bytes_record;
    bytes_record.is_bytes = true;
    bytes_record.extra = {0xC0};
    bytes_record.bytes = {0x01};
    std::vector<s16> scratch;
    f.play_silently(*s.board, bytes_record, scratch);
    // extra goes in ahead of bytes. The message is whole, yet it waits for a frame record.
    EXPECT_EQ(f.carry_over, (bytes{0xC0, 0x01}));
    EXPECT_TRUE(scratch.empty());
    sound_record frame_record;
    frame_record.bytes = {0x90, 0x3C};
    f.play_silently(*s.board, frame_record, scratch);
    EXPECT_EQ(f.carry_over, (bytes{0x90, 0x3C}));
    // The waiting 0xC0 message was fed first. The status follows only fed bytes, so the unfinished
    // 0x90 note has not changed it.
    EXPECT_EQ(f.status, 0xC0);
    EXPECT_FALSE(scratch.empty());
}

} // namespace
