// The match sound board's queue: the message grammar, the merge that lets
// the oldest frames go, the protected window around the game's marker, the
// trim of bytes that lost their status, and pop and clear.
#include <gtest/gtest.h>

#include <vector>

#include "core/sound/match_sound_queue.h"

namespace {

using bytes = std::vector<u8>;

u64 message(u8 status, u8 first, u8 second, u32 length) {
    return status | (static_cast<u64>(first) << 8) | (static_cast<u64>(second) << 16) | (static_cast<u64>(length) << 32);
}

TEST(MatchSoundQueue, SplitBytesFollowsTheGrammar) {
    struct row {
        const char* what;
        bytes in;
        u8 status;
        std::vector<u64> out;
    };
    const row rows[] = {
        {"running status makes two notes", {0x90, 0x3C, 0x7F, 0x3E, 0x7F}, 0,
         {message(0x90, 0x3C, 0x7F, 3), message(0x90, 0x3E, 0x7F, 3)}},
        {"one data byte for 0xC0-0xDF", {0xC0, 0x05, 0x06, 0xD1, 0x40}, 0,
         {message(0xC0, 0x05, 0, 2), message(0xC0, 0x06, 0, 2), message(0xD1, 0x40, 0, 2)}},
        {"the status given runs on", {0x07, 0x64}, 0xB0, {message(0xB0, 0x07, 0x64, 3)}},
        {"data before any status is dropped", {0x01, 0x02, 0xE0, 0x00, 0x40}, 0, {message(0xE0, 0x00, 0x40, 3)}},
        {"data after 0xF0-0xF7 is dropped", {0x90, 0x3C, 0xF0, 0x01, 0x02, 0xF7, 0x03}, 0, {}},
        {"real-time bytes inside a message", {0x90, 0x3C, 0xF8, 0xFE, 0x7F}, 0, {message(0x90, 0x3C, 0x7F, 3)}},
        {"a new status drops an unfinished message", {0x90, 0x3C, 0xB0, 0x07, 0x10}, 0,
         {message(0xB0, 0x07, 0x10, 3)}},
        {"an unfinished message at the end", {0x80, 0x3C}, 0, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<u64> out;
        match_sound_queue::split_bytes(out, r.in, r.status);
        EXPECT_EQ(out, r.out);
    }
}

TEST(MatchSoundQueue, MergeKeepsTheLatestOfEachKindAndNoNoteOns) {
    struct row {
        const char* what;
        bytes a, b;
        u8 b_status;
        bytes out;
    };
    const row rows[] = {
        {"nothing", {}, {}, 0, {}},
        {"note-ons go, note-offs stay", {0x90, 0x3C, 0x7F, 0x80, 0x3E, 0x00}, {}, 0, {0x80, 0x3E, 0x00}},
        {"a note-on of velocity 0 and a note-off are one kind: the later stays",
         {0x80, 0x3C, 0x40}, {0x90, 0x3C, 0x00}, 0, {0x90, 0x3C, 0x00}},
        {"...either way round", {0x90, 0x3C, 0x00}, {0x80, 0x3C, 0x40}, 0, {0x80, 0x3C, 0x40}},
        {"other channels and notes are other kinds", {0x80, 0x3C, 0x00, 0x81, 0x3C, 0x00, 0x80, 0x3D, 0x00}, {}, 0,
         {0x80, 0x3C, 0x00, 0x81, 0x3C, 0x00, 0x80, 0x3D, 0x00}},
        {"the last program change", {0xC0, 0x01, 0xC0, 0x02}, {0xC0, 0x03}, 0, {0xC0, 0x03}},
        {"the last value of each controller, in the order they came",
         {0xB0, 0x07, 0x10, 0xB0, 0x0A, 0x20}, {0x07, 0x30}, 0xB0, {0xB0, 0x0A, 0x20, 0xB0, 0x07, 0x30}},
        {"the last pitch bend and pressure", {0xE0, 0x00, 0x10, 0xD0, 0x05}, {0xE0, 0x00, 0x20, 0xD0, 0x06}, 0,
         {0xE0, 0x00, 0x20, 0xD0, 0x06}},
        {"the marker goes, its neighbours stay", {0xAE, 0x10, 0x7F, 0xAE, 0x11, 0x01}, {}, 0, {0xAE, 0x11, 0x01}},
        {"B under its own running status", {0xB0, 0x07, 0x10}, {0x3C, 0x7F, 0x3E, 0x00}, 0x90, {0xB0, 0x07, 0x10, 0x90, 0x3E, 0x00}},
        {"A always starts without a status", {0x07, 0x10}, {}, 0, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(match_sound_queue::merge(r.a, r.b, r.b_status), r.out);
    }
}

/// A frame of music: two program changes, two controller values, a note on,
/// a note ended by a note-on of velocity 0.
bytes music_frame(u8 n) {
    return {0xC0, n, 0xC0, static_cast<u8>(n + 1), 0xB0, 0x07, n, 0xB0, 0x07, static_cast<u8>(n + 2),
            0x90, 0x3C, 0x7F, 0x90, 0x40, 0x00};
}

TEST(MatchSoundQueue, The1201stFrameMergesTheOldestIntoTheNext) {
    match_sound_queue q;
    for (u8 f = 0; f < 200; ++f) q.push_frame(music_frame(f));
    for (int f = 200; f < 1200; ++f) q.push_frame(bytes{0xF8});
    EXPECT_EQ(q.frame_records, 1200u);
    EXPECT_EQ(q.frames_caught_up.load(), 0u);
    EXPECT_TRUE(q.records.front().extra.empty());

    q.push_frame(bytes{0xF8});
    EXPECT_EQ(q.frame_records, 1200u);
    EXPECT_EQ(q.frames_caught_up.load(), 1u);
    ASSERT_EQ(q.records.front().frame, 1u);
    // Frame 0's note-on is gone; the last program change, the last volume and
    // the note's end (keyed as a note-off) are played before frame 1.
    EXPECT_EQ(q.records.front().extra, (bytes{0xC0, 0x01, 0xB0, 0x07, 0x02, 0x90, 0x40, 0x00}));
    EXPECT_EQ(q.records.front().bytes, music_frame(1));

    // The next merge folds frame 1 over what frame 0 left.
    q.push_frame(bytes{0xF8});
    EXPECT_EQ(q.frames_caught_up.load(), 2u);
    EXPECT_EQ(q.records.front().frame, 2u);
    EXPECT_EQ(q.records.front().extra, (bytes{0xC0, 0x02, 0xB0, 0x07, 0x03, 0x90, 0x40, 0x00}));
}

TEST(MatchSoundQueue, FramesAroundTheMarkerAreNeverMerged) {
    struct row {
        const char* what;
        s64 marker_in;  ///< the frame that sends the marker; -1 none
        u64 kept_below; ///< frames 0 to this one (exclusive) stay, protected...
        u64 first_kept; ///< ...and every frame from this one on
        u64 caught_up;
    };
    // 1500 frames pushed: 300 over the limit.
    const row rows[] = {
        {"no marker: the oldest go", -1, 0, 300, 300},
        {"a marker in frame 5 protects 0 to 64, with no wrap below 0", 5, 65, 300, 300 - 65},
        {"a marker in frame 500 protects 320 to 559: fewer go", 500, 0, 60, 60},
        {"a marker in frame 1400 protects 1220 to 1459: merging stops", 1400, 0, 200, 200},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        match_sound_queue q;
        for (u64 f = 0; f < 1500; ++f) {
            if (static_cast<s64>(f) == r.marker_in) q.push_frame(bytes{0xAE, 0x10, 0x7F});
            else q.push_frame(bytes{0xF8});
        }
        EXPECT_EQ(q.marker_frame, r.marker_in);
        EXPECT_EQ(q.frames_caught_up.load(), r.caught_up);
        std::vector<u64> frames;
        for (const sound_record& s : q.records) frames.push_back(s.frame);
        std::vector<u64> expected;
        for (u64 f = 0; f < r.kept_below; ++f) expected.push_back(f);
        for (u64 f = r.first_kept; f < 1500; ++f) expected.push_back(f);
        EXPECT_EQ(frames, expected);
    }

    // A marker that arrives in bytes marks the frame after the next.
    match_sound_queue q;
    q.push_frame(bytes{0xF8});
    q.push_bytes(bytes{0xAE, 0x10});
    EXPECT_EQ(q.marker_frame, -1);
    q.push_bytes(bytes{0x00});
    EXPECT_EQ(q.marker_frame, 2);
    // A marker split over two frames is the second frame's.
    q.push_frame(bytes{0xF8});
    q.push_frame(bytes{0xAE});
    q.push_frame(bytes{0x10, 0x00});
    EXPECT_EQ(q.marker_frame, 3);
}

TEST(MatchSoundQueue, BytesThatLostTheirStatusAreTrimmed) {
    match_sound_queue q;
    q.maximum_frames = 2;
    q.push_frame(bytes{0x90, 0x3C, 0x7F});
    q.push_bytes(bytes{0x3D, 0x7F});              // a bytes record: never merged, but trimmed
    q.push_frame(bytes{0x3E, 0x7F});              // running status only: emptied
    q.push_frame(bytes{0x3F, 0x7F, 0x80, 0x3C, 0x00}); // cut to its first status
    ASSERT_EQ(q.frames_caught_up.load(), 1u);
    ASSERT_EQ(q.records.size(), 3u);
    // The merge's place is taken by the bytes record, and the trim runs from there.
    EXPECT_TRUE(q.records[0].is_bytes);
    EXPECT_TRUE(q.records[0].bytes.empty());
    EXPECT_TRUE(q.records[1].bytes.empty());
    EXPECT_EQ(q.records[2].bytes, (bytes{0x80, 0x3C, 0x00}));
    EXPECT_FALSE(q.needs_trim);
    // The note-on merged away left no trace.
    EXPECT_TRUE(q.records[1].extra.empty());

    // A trim still due reaches the next push.
    match_sound_queue t;
    t.maximum_frames = 1;
    t.push_frame(bytes{0xB0, 0x07, 0x10});
    t.push_frame(bytes{0x20});
    EXPECT_TRUE(t.needs_trim);
    EXPECT_TRUE(t.records[0].bytes.empty());
    t.push_bytes(bytes{0x08, 0x30, 0xC0, 0x01});
    EXPECT_FALSE(t.needs_trim);
    EXPECT_EQ(t.records.back().bytes, (bytes{0xC0, 0x01}));
}

TEST(MatchSoundQueue, TheLastRecordMergedWaitsInTheCarryForTheNextPush) {
    match_sound_queue q;
    q.maximum_frames = 0;
    q.push_frame(bytes{0xC0, 0x05, 0x90, 0x3C, 0x7F});
    EXPECT_TRUE(q.records.empty());
    EXPECT_EQ(q.frame_records, 0u);
    EXPECT_EQ(q.carry, (bytes{0xC0, 0x05}));
    q.push_frame(bytes{0xC0, 0x06});
    EXPECT_EQ(q.carry, (bytes{0xC0, 0x06}));  // the earlier carry went into this record, which went too
    q.maximum_frames = 10;
    q.push_bytes(bytes{0x01});
    ASSERT_EQ(q.records.size(), 1u);
    EXPECT_EQ(q.records[0].extra, (bytes{0xC0, 0x06}));
    EXPECT_TRUE(q.records[0].bytes.empty()); // a data byte with no status to run under
    EXPECT_TRUE(q.carry.empty());
}

TEST(MatchSoundQueue, PopAndClear) {
    match_sound_queue q;
    q.push_bytes(bytes{0x90});
    q.push_frame(bytes{0x3C, 0x7F, 0xAE, 0x10, 0x00});
    q.push_frame(bytes{});
    EXPECT_EQ(q.frame_records, 2u);
    EXPECT_EQ(q.marker_frame, 0);

    sound_record r;
    ASSERT_TRUE(q.pop(r));
    EXPECT_TRUE(r.is_bytes);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(q.frame_records, 2u);
    ASSERT_TRUE(q.pop(r));
    EXPECT_FALSE(r.is_bytes);
    EXPECT_EQ(r.frame, 0u);
    EXPECT_EQ(r.status, 0x90); // the running status it was pushed under
    EXPECT_EQ(q.frame_records, 1u);

    q.carry = {0xC0, 0x01};
    q.needs_trim = true;
    q.frames_caught_up = 7;
    q.clear();
    EXPECT_FALSE(q.pop(r));
    EXPECT_EQ(q.frame_records, 0u);
    EXPECT_EQ(q.frames_caught_up.load(), 0u);
    EXPECT_EQ(q.marker_frame, -1);
    EXPECT_TRUE(q.carry.empty());
    EXPECT_FALSE(q.needs_trim);
    EXPECT_EQ(q.scan.status, 0);
    // Frame numbers go on rising.
    q.push_frame(bytes{});
    EXPECT_EQ(q.records.back().frame, 2u);
}

} // namespace
