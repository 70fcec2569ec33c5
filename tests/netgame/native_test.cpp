// The adapter on the interpreter and on native code, side by side from one
// start blob, with the same inputs and the same rollbacks: their states hash
// alike every frame although the processors' flag bytes often differ; and a
// native board that watched from a snapshot plays its next match natively.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "netgame_support.h"

namespace netgame_test {
namespace {

/// Inputs that change every few frames, from a seed.
struct input_script {
    u32 random;
    std::array<std::uint16_t, 2> held{};
    std::vector<std::array<std::uint16_t, 2>> frames;

    explicit input_script(u32 seed) : random(seed) {}
    u32 next() {
        random ^= random << 13;
        random ^= random >> 17;
        random ^= random << 5;
        return random;
    }
    const std::uint16_t* at(u32 frame) {
        while (frames.size() <= frame) {
            if (next() % 4 == 0) held = {static_cast<std::uint16_t>(next() & 0x3FF), static_cast<std::uint16_t>(next() & 0x3FF)};
            frames.push_back(held);
        }
        return frames[frame].data();
    }
};

/// Sides stepped together, each keeping the states of its last nine frames
/// as a session's ring does.
struct lockstep {
    std::vector<match_side*> sides;
    idle_session session;
    input_script inputs{0x2545F491};
    std::vector<std::array<bytes, 9>> rings;
    u32 flag_forms_apart = 0;

    explicit lockstep(std::vector<match_side*> s) : sides(std::move(s)), rings(sides.size()) {}

    bytes& slot(std::size_t i, u32 frame) { return rings[i][frame % 9]; }

    /// Saves every side's state before its next frame; false when their hashes differ.
    bool save_all() {
        for (std::size_t i = 0; i < sides.size(); ++i) sides[i]->adapter->save(slot(i, sides[i]->adapter->frame));
        const u32 f = sides[0]->adapter->frame;
        const u64 first = state_hash(*sides[0]->adapter, slot(0, f));
        for (std::size_t i = 1; i < sides.size(); ++i) {
            if (sides[i]->adapter->frame != f) return false;
            if (state_hash(*sides[i]->adapter, slot(i, f)) != first) {
                ADD_FAILURE() << "the states differ before frame " << f;
                return false;
            }
        }
        return true;
    }
    void step_all(bool replaying) {
        const u32 f = sides[0]->adapter->frame;
        for (match_side* s : sides) s->adapter->step(inputs.at(f), replaying, session.session);
        const v60_cpu& first = sides[0]->board->cpu;
        for (std::size_t i = 1; i < sides.size(); ++i) {
            const v60_cpu& c = sides[i]->board->cpu;
            if (c.m_flag_cy != first.m_flag_cy || c.m_flag_ov != first.m_flag_ov || c.m_flag_s != first.m_flag_s ||
                c.m_flag_z != first.m_flag_z)
                ++flag_forms_apart;
        }
    }
    /// Runs the frames, going back 1 to 8 frames every 2 to 6 frames.
    bool play(u32 frames) {
        const u32 end = sides[0]->adapter->frame + frames;
        u32 next_rollback = 3;
        while (sides[0]->adapter->frame < end) {
            if (!save_all()) return false;
            step_all(false);
            const u32 f = sides[0]->adapter->frame;
            if (f < next_rollback || f < 8) continue;
            next_rollback = f + 2 + inputs.next() % 5;
            const u32 back = 1 + inputs.next() % 8;
            for (std::size_t i = 0; i < sides.size(); ++i)
                if (!sides[i]->adapter->load(slot(i, f - back))) return false;
            for (u32 k = 0; k < back; ++k) {
                if (!save_all()) return false;
                step_all(true);
            }
        }
        return save_all();
    }
};

TEST(AdapterNative, InterpretedAndNativeBoardsKeepEqualHashesThroughRollbacks) {
    match_side interp(false);
    match_side native(true);
    const bytes blob = host_blob("", 77);
    ASSERT_TRUE(interp.adapter->begin(blob));
    ASSERT_TRUE(native.adapter->begin(blob));
    lockstep l({&interp, &native});
    ASSERT_TRUE(l.play(5000));
    EXPECT_EQ(interp.board->ram_a, native.board->ram_a);
    EXPECT_EQ(interp.board->ram_b, native.board->ram_b);
    EXPECT_GT(load_le64(l.slot(1, 5000).data()), 0u) << "the native states carry their stack";
    EXPECT_GT(l.flag_forms_apart, 0u) << "the flags' bytes never differed: the test shows nothing";
}

TEST(AdapterNative, ANativeBoardThatWatchedFromASnapshotPlaysItsNextMatchNatively) {
    // The host's side, as the host program does it: leaving native code for a
    // watch, and at the next match's start native code again and the flag set.
    match_side native(true);
    kestrel& board = *native.board;
    qk1net::Adapter& a = *native.adapter;
    a.leave_varediiled = [&] { rec::fall_back(board); };
    bool watched = false;
    a.sound_start = [&] {
        if (!watched) return;
        board.run_hook = [](int cycles) { rec::run(cycles); };
        rec::attach(board.cpu);
        a.varediiled = true;
    };

    match_side host(false);
    ASSERT_TRUE(host.adapter->begin(host_blob()));
    idle_session s;
    const std::uint16_t inputs[2] = {0x10, 0x20};
    for (int i = 0; i < 30; ++i) host.adapter->step(inputs, false, s.session);
    bytes state;
    host.adapter->save(state);
    qk1net::clear_stack_area(state);
    ASSERT_TRUE(a.load_snapshot(state, {}, 30));
    EXPECT_FALSE(a.varediiled);
    EXPECT_FALSE(static_cast<bool>(board.run_hook));
    for (int i = 0; i < 20; ++i) {
        host.adapter->step(inputs, false, s.session);
        a.step(inputs, false, s.session);
    }
    EXPECT_EQ(board.ram_b, host.board->ram_b) << "the watch follows the host";

    // The next match: native again, its rollbacks in step with an interpreter.
    watched = true;
    match_side interp(false);
    const bytes blob = host_blob("", 5);
    ASSERT_TRUE(a.begin(blob));
    ASSERT_TRUE(interp.adapter->begin(blob));
    EXPECT_TRUE(a.varediiled);
    lockstep l({&interp, &native});
    ASSERT_TRUE(l.play(300));
    EXPECT_GT(load_le64(l.slot(1, 300).data()), 0u);
}

} // namespace
} // namespace netgame_test
