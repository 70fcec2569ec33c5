// The match's sound under rollback, with a frame runner that hands scripted
// sound-command bytes to the board's hook in place of a frame: messages cut
// whole, released once per confirmed frame in frame order, effects heard
// early and not twice, music held for its inputs, replays, the watcher's
// sound, the resync after dropped bytes, and the tail a snapshot carries.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "netgame/sound_messages.h"
#include "netgame_support.h"

namespace netgame_test {
namespace {

const bytes effect_a{0x9E, 0x10, 0x7F};
const bytes effect_b{0x9E, 0x11, 0x40};
const bytes music{0x90, 0x3C, 0x7F};
const bytes program_change{0xC2, 0x05};

bytes join(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(AdapterSound, BytesAreCutIntoWholeMessagesWithRunningStatus) {
    const struct {
        const char* what;
        bytes in;
        u8 status_in;
        bytes partial_in;
        qk1net::message_list out;
        u8 status;
        bytes partial;
    } cases[] = {
        {"running status", {0x90, 0x3C, 0x7F, 0x3E, 0x7F}, 0, {}, {{0x90, 0x3C, 0x7F}, {0x90, 0x3E, 0x7F}}, 0x90, {}},
        {"completed from the partial", {0x7F, 0x3E}, 0x90, {0x90, 0x3C}, {{0x90, 0x3C, 0x7F}}, 0x90, {0x90, 0x3E}},
        {"two-byte messages", {0xC2, 0x05, 0x06, 0xD0, 0x01}, 0, {}, {{0xC2, 0x05}, {0xC2, 0x06}, {0xD0, 0x01}}, 0xD0, {}},
        {"real-time bytes inside a message", {0x90, 0xF8, 0x3C, 0xFE, 0x7F}, 0, {}, {{0xF8}, {0xFE}, {0x90, 0x3C, 0x7F}}, 0x90, {}},
        {"system bytes end the status", {0x90, 0x3C, 0xF0, 0x01, 0xF7, 0x02}, 0, {}, {{0xF0}, {0x01}, {0xF7}, {0x02}}, 0, {}},
        {"data bytes with no status", {0x05, 0x06}, 0, {}, {{0x05}, {0x06}}, 0, {}},
        {"a new status drops an unfinished message", {0x90, 0x3C, 0xB0, 0x07, 0x64}, 0, {}, {{0xB0, 0x07, 0x64}}, 0xB0, {}},
        {"a carried partial longer than a message ends at the next byte", {0x01}, 0x90, {0x90, 1, 2, 3}, {{0x90, 1, 2, 3, 1}}, 0x90, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        u8 status = c.status_in;
        bytes partial = c.partial_in;
        qk1net::message_list out;
        qk1net::split_messages(c.in, status, partial, out);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(partial, c.partial);
    }
    EXPECT_TRUE(qk1net::is_effect(effect_a));
    EXPECT_FALSE(qk1net::is_effect({0x9E, 0x10, 0x00})) << "velocity 0 is music";
    EXPECT_FALSE(qk1net::is_effect({0x9D, 0x10, 0x7F}));
    EXPECT_FALSE(qk1net::is_effect({0x9E, 0x10}));
}

/// An adapter begun on the boot program whose frames are scripted sound:
/// each run of frame f hands script[f] to the board's sound-command hook.
struct sound_rig {
    match_side side{false};
    qk1net::Adapter& a = *side.adapter;
    kestrel& board = *side.board;
    idle_session session;
    std::map<u32, bytes> script;
    std::vector<bytes> heard;         ///< what sound_out was given, call by call
    std::vector<bytes> heard_by_watcher;
    u32 confirmed = 0;
    std::map<u32, bytes> states;      ///< the states kept to go back to

    /// session: frames' inputs are final up to `confirmed`; boot_sound: the
    /// boot's messages are kept for frame 0.
    explicit sound_rig(bool with_session, bool boot_sound = false) {
        EXPECT_TRUE(a.begin(host_blob()));
        if (!boot_sound) a.boot_sound.clear();
        if (with_session) a.confirmed_count = [this] { return confirmed; };
        a.frame_runner = [this](bool) {
            if (const auto it = script.find(a.frame); it != script.end())
                for (const u8 b : it->second) board.sound_command_hook(b);
        };
        a.sound_out = [this](bytes& b) { heard.push_back(b); };
    }
    void run(u32 frames, bool replaying = false) {
        const std::uint16_t inputs[2] = {0, 0};
        for (u32 i = 0; i < frames; ++i) a.step(inputs, replaying, session.session);
    }
    /// A new match on the same board: nothing heard, nothing confirmed.
    void start_again() {
        EXPECT_TRUE(a.begin(host_blob()));
        a.boot_sound.clear();
        heard.clear();
        states.clear();
        confirmed = 0;
    }
    /// Keeps the state before the next frame.
    void mark() { a.save(states[a.frame]); }
    /// Back to a kept state, then the frames up to where it was again.
    void roll_back(u32 f) {
        const u32 until = a.frame;
        ASSERT_TRUE(a.load(states.at(f)));
        run(until - f, true);
    }
    bytes all_heard() const {
        bytes out;
        for (const bytes& h : heard) out.insert(out.end(), h.begin(), h.end());
        return out;
    }
};

TEST(AdapterSound, TheBootsSoundComesWithFrameZero) {
    sound_rig r(false, true);
    const bytes boot = r.a.boot_sound;
    ASSERT_FALSE(boot.empty()) << "the boot program sends its blank counts while it boots";
    r.script[0] = music;
    r.run(2);
    ASSERT_EQ(r.heard.size(), 1u);
    EXPECT_EQ(r.heard[0], join({boot, music}));
    EXPECT_TRUE(r.a.boot_sound.empty());
}

TEST(AdapterSound, WithoutASessionEveryFramesMessagesGoOutInItsOwnStep) {
    sound_rig r(false);
    r.script = {{0, join({music, effect_a})}, {1, {0x90, 0x3E}}, {2, {0x7F, 0x40, 0x7F}}, {4, program_change}};
    for (u32 f = 0; f < 6; ++f) {
        const std::size_t before = r.heard.size();
        r.run(1);
        SCOPED_TRACE(f);
        const bytes expected = f == 0 ? join({music, effect_a})
                               : f == 2 ? bytes{0x90, 0x3E, 0x7F, 0x90, 0x40, 0x7F}
                               : f == 4 ? program_change
                                        : bytes{};
        if (expected.empty()) {
            EXPECT_EQ(r.heard.size(), before) << "an empty frame passes nothing";
        } else {
            ASSERT_EQ(r.heard.size(), before + 1);
            EXPECT_EQ(r.heard.back(), expected);
        }
    }
    EXPECT_EQ(r.a.emit_cursor, 6u);
    EXPECT_EQ(r.a.held_music_frames + r.a.held_effect_frames + r.a.late_effects + r.a.unheard_effects, 0u);
    for (const auto& [f, frame] : r.a.sound_frames) EXPECT_TRUE(frame.heard_early.empty()) << f;
}

TEST(AdapterSound, EffectsAheadAreHeardOnceEvenWhenTheConfirmedRunMovesThem) {
    sound_rig r(true);
    r.script = {{1, effect_a}, {3, effect_b}};
    r.mark();
    r.run(6);  // ahead of everything: each effect at once
    EXPECT_EQ(r.heard, (std::vector<bytes>{effect_a, effect_b}));

    // The confirmed run makes effect a in its frame and effect b a frame later.
    r.script = {{1, effect_a}, {4, effect_b}};
    r.confirmed = 6;
    r.roll_back(0);
    EXPECT_EQ(r.heard.size(), 2u) << "nothing heard twice";
    EXPECT_EQ(r.a.late_effects, 0u);
    EXPECT_EQ(r.a.unheard_effects, 0u);
    r.confirmed = 20;
    r.run(10);
    EXPECT_EQ(r.a.unheard_effects, 0u);
}

TEST(AdapterSound, AnEffectHeardEarlyMatchesItsConfirmedCopyUpToFourFramesAway) {
    // Heard ahead at frame 10; the confirmed run makes it at 10 + d.
    sound_rig r(true);
    for (const int d : {-5, -4, -1, 0, 3, 4, 5}) {
        SCOPED_TRACE(d);
        r.start_again();
        r.script = {{10, effect_a}};
        r.mark();
        r.run(16);
        ASSERT_EQ(r.heard.size(), 1u);
        r.script = {{static_cast<u32>(10 + d), effect_a}};
        r.confirmed = 30;
        r.roll_back(0);
        r.run(10);
        const bool matched = d >= -4 && d <= 4;
        EXPECT_EQ(r.heard.size(), matched ? 1u : 2u);
        EXPECT_EQ(r.a.late_effects, matched ? 0u : 1u) << "every frame had run ahead";
        EXPECT_EQ(r.a.unheard_effects, matched ? 0u : 1u);
    }
}

TEST(AdapterSound, AnEffectNoConfirmedFrameMakesCountsAsUnheard) {
    sound_rig r(true);
    r.script = {{2, effect_a}};
    r.mark();
    r.run(4);
    r.script.clear();
    r.confirmed = 4;
    r.roll_back(0);
    EXPECT_EQ(r.a.unheard_effects, 0u) << "frames 6 and on may still make it";
    r.confirmed = 7;
    r.run(3);
    EXPECT_EQ(r.a.unheard_effects, 1u) << "released with frame 6";
    EXPECT_EQ(r.heard, (std::vector<bytes>{effect_a}));
}

TEST(AdapterSound, MusicAheadHoldsItsFrameAndTheEffectsBehindIt) {
    sound_rig r(true);
    r.confirmed = 2;
    r.script = {{0, program_change}, {2, join({music, effect_a})}, {3, effect_b}, {5, effect_a}};
    r.run(2);
    EXPECT_EQ(r.heard, (std::vector<bytes>{program_change}));
    r.run(4);  // frames 2 to 5 run ahead
    EXPECT_EQ(r.heard.size(), 1u) << "nothing of 2, and 3 and 5 wait behind its music";
    EXPECT_EQ(r.a.held_music_frames, 1u);
    EXPECT_EQ(r.a.held_effect_frames, 2u);
    EXPECT_EQ(r.a.most_frames_ahead, 1u);

    r.confirmed = 6;
    r.run(1);  // frame 6 releases 2 to 5 first, in frame order
    ASSERT_EQ(r.heard.size(), 2u);
    EXPECT_EQ(r.heard[1], join({music, effect_a, effect_b, effect_a}));
    EXPECT_EQ(r.a.late_effects, 3u);
}

TEST(AdapterSound, AHeldFramesLeadIsCountedFromTheLastRelease) {
    sound_rig r(true);
    r.script = {{5, music}};
    r.run(6);
    EXPECT_EQ(r.a.most_frames_ahead, 6u) << "frame 5 with nothing confirmed";
    r.confirmed = 3;
    r.script[8] = music;
    r.run(3);
    EXPECT_EQ(r.a.most_frames_ahead, 6u) << "frame 8 is 6 ahead of 3";
    r.script[12] = music;
    r.run(4);
    EXPECT_EQ(r.a.most_frames_ahead, 10u);
    EXPECT_EQ(r.a.held_music_frames, 3u);
}

TEST(AdapterSound, AReplayReplacesAFramesMessagesAndItsTailRecord) {
    sound_rig r(true);
    r.a.keep_tail = true;
    r.script = {{0, music}, {1, program_change}, {2, {0x90, 0x40}}, {3, {0x7F}}};
    r.run(1);
    r.mark();
    r.run(3);
    ASSERT_EQ(r.a.tail.size(), 4u);
    EXPECT_EQ(r.a.tail[3].bytes, (bytes{0x90, 0x40, 0x7F})) << "a message across two frames lands in the second";

    r.script[1] = effect_b;
    r.script[2] = {};
    r.script[3] = {};
    r.confirmed = 4;
    r.roll_back(1);
    ASSERT_EQ(r.a.tail.size(), 4u);
    EXPECT_EQ(r.a.tail[1].bytes, effect_b);
    EXPECT_TRUE(r.a.tail[3].bytes.empty());
    EXPECT_EQ(r.all_heard(), join({music, effect_b})) << "the confirmed frames, once each";
}

TEST(AdapterSound, AWatchersFramesGoToItsHookEveryFrameAndDroppedBytesResync) {
    sound_rig r(false);
    r.a.catching_up = true;
    // 0xF7 ends the running status: the data bytes after it are messages of their own.
    r.script = {{0, music}, {1, effect_a}, {3, {0xF7, 0x05}}, {4, join({{0x06, 0x07}, music})},
                {5, join({program_change, {0xF7}})}};
    r.run(1);
    EXPECT_EQ(r.heard, (std::vector<bytes>{music})) << "frame 0 goes to the sound board";
    r.run(1);
    EXPECT_TRUE(r.a.resync) << "no hook to take it: the bytes are lost";
    r.a.watch_sound_out = [&](bytes& b) { r.heard_by_watcher.push_back(b); };
    r.run(2);
    EXPECT_EQ(r.heard_by_watcher, (std::vector<bytes>{{}, {0xF7, 0x05}})) << "empty frames too";

    r.a.catching_up = false;
    r.run(2);
    ASSERT_EQ(r.heard.size(), 3u);
    EXPECT_EQ(r.heard[1], music) << "the data bytes before its status are dropped once";
    EXPECT_EQ(r.heard[2], join({program_change, {0xF7}}));
    EXPECT_FALSE(r.a.resync);

    r.a.resync = true;
    r.script[6] = {0x09};
    r.run(1);
    EXPECT_EQ(r.heard.size(), 3u) << "nothing left: nothing passed";
    EXPECT_FALSE(r.a.resync);
}

TEST(AdapterSound, OldFramesAreForgottenAndHeardEarlyListsRetired) {
    sound_rig r(true);
    for (u32 f = 0; f < 200; ++f) r.script[f] = effect_a;
    r.run(100);
    EXPECT_EQ(r.a.sound_frames.size(), 101u) << "nothing released: every frame is kept";
    r.confirmed = 200;
    r.run(100);
    EXPECT_LE(r.a.sound_frames.size(), 66u);
    EXPECT_EQ(r.a.sound_frames.begin()->first + 64, 199u);
    EXPECT_EQ(r.heard.size(), 200u) << "each frame's effect once, early or at its confirmation";
    EXPECT_EQ(r.a.unheard_effects, 0u);
}

TEST(AdapterSound, ASnapshotsTailHoldsTheNewestFramesBeforeIt) {
    sound_rig r(false);
    r.a.keep_tail = true;
    for (u32 f = 0; f < 14600; ++f) r.script[f] = {static_cast<u8>(0xC0 | (f & 0x0F)), static_cast<u8>(f & 0x7F)};
    r.script[14599] = {0x90, 0x3C};  // the snapshot frame's message carries on
    r.run(14600);
    EXPECT_EQ(r.a.tail.size(), qk1net::Adapter::tail_room);

    bytes tail;
    r.a.write_tail(14599, tail);
    qk1net::snapshot_tail t;
    ASSERT_TRUE(qk1net::read_tail(tail, 14599, t));
    EXPECT_EQ(t.first, 14599u - 14400);
    ASSERT_EQ(t.records.size(), 14400u);
    EXPECT_EQ(t.records.back(), (bytes{0xC6, 0x06})) << "frame 14598's program change";
    EXPECT_EQ(t.status, 0xC6) << "the parser at frame 14599's start";

    r.a.write_tail(14600, tail);
    ASSERT_TRUE(qk1net::read_tail(tail, 14600, t));
    EXPECT_EQ(t.status, 0x90);
    EXPECT_EQ(t.partial, (bytes{0x90, 0x3C}));

    // No records before the frame: its number, none, and zeros without a sound record.
    r.a.write_tail(20000, tail);
    EXPECT_EQ(tail, (bytes{'Q', 'K', '1', 'T', 0x20, 0x4E, 0, 0, 0, 0, 0, 0, 0, 0}));
}

} // namespace
} // namespace netgame_test
