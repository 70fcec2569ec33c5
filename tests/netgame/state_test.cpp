// The adapter's saved states: their layout and the zeroed stack area, the
// hashed part, load's refusals with their log lines, and load_snapshot's
// guards, fallbacks and tail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netgame_support.h"

namespace netgame_test {
namespace {

/// An interpreted adapter begun on the boot program and run a few frames.
struct begun : match_side {
    idle_session session;
    // The three frames run here put every begun at frame 3, the number the tests below count on.
    // begin is checked with EXPECT because gtest's ASSERT macros return from their function and
    // cannot stand in a constructor.
    explicit begun(bool native = false) : match_side(native) {
        EXPECT_TRUE(adapter->begin(host_blob()));
        run(3);
    }
    // Each frame gets the same two inputs, so adapters begun alike and run equally far were fed
    // the same. run(10) after the constructor ends at frame 3 + 10 = 13.
    void run(int frames) {
        const std::uint16_t inputs[2] = {0x12, 0x301};
        for (int i = 0; i < frames; ++i) adapter->step(inputs, false, session.session);
    }
    bytes save() {
        bytes out;
        adapter->save(out);
        return out;
    }
};

/// What load wrote to the log, with its result.
std::pair<bool, std::string> load_logged(qk1net::Adapter& a, const bytes& state) {
    // Fetching the text also ends the capture, so load has to finish first; its result is kept in
    // ok before the return. gtest allows one stderr capture at a time.
    testing::internal::CaptureStderr();
    const bool ok = a.load(state);
    return {ok, testing::internal::GetCapturedStderr()};
}

TEST(AdapterState, AStateIsTheStackAreaTheBoardsStateAndTheFrame) {
    begun b;
    bytes state(40000, 0xAB);  // a reused vector: nothing of it may stay
    int before = 0;
    b.adapter->before_state = [&] { ++before; };
    b.adapter->save(state);
    EXPECT_EQ(before, 1);
    bytes board_state;
    b.board->save_state(board_state);
    ASSERT_EQ(state.size(), qk1net::STACK_ROOM + board_state.size() + 4);
    // Counting as many zeros as the area has bytes proves that every 0xAB was overwritten, the
    // stack's length in the first 8 bytes included.
    EXPECT_EQ(std::count(state.begin(), state.begin() + qk1net::STACK_ROOM, 0), static_cast<long>(qk1net::STACK_ROOM))
        << "no stack on the interpreter, and the whole area zeroed";
    EXPECT_TRUE(std::equal(board_state.begin(), board_state.end(), state.begin() + qk1net::STACK_ROOM));
    EXPECT_EQ(load_le32(&state[state.size() - 4]), 3u);

    EXPECT_EQ(b.adapter->unhashed_prefix(), 16400u);
    // The adapter stands at frame 3, so a test frame of 4 changes nothing yet. One more step
    // reaches it and the prefix grows from 16400 to 16401, which leaves one more byte out of the
    // hash.
    b.adapter->desync_test_frame = 4;
    EXPECT_EQ(b.adapter->unhashed_prefix(), 16400u);
    b.run(1);
    EXPECT_EQ(b.adapter->unhashed_prefix(), 16401u) << "from the test frame on";
    EXPECT_EQ(b.adapter->snapshot_limits().min, 16404u);
    EXPECT_EQ(b.adapter->snapshot_limits().max, 0x404000u);
}

TEST(AdapterState, ALoadGoesBackToTheFrameAndItsMachine) {
    begun b;
    const bytes at3 = b.save();
    b.adapter->captured = {1, 2, 3};
    b.run(5);
    // Five more frames must have changed the state; otherwise the comparison at the end would hold
    // even if load did nothing.
    ASSERT_NE(b.save(), at3);
    int before = 0;
    b.adapter->before_state = [&] { ++before; };
    const auto [ok, log] = load_logged(*b.adapter, at3);
    EXPECT_TRUE(ok) << log;
    EXPECT_EQ(log, "");
    EXPECT_EQ(before, 1);
    EXPECT_EQ(b.adapter->frame, 3u);
    EXPECT_TRUE(b.adapter->captured.empty());
    bytes again;
    b.adapter->write_state(again);
    EXPECT_EQ(again, at3);
}

TEST(AdapterState, AMatchWithLooksComparesAndRestoresTheLooksRandomStateAndAssignments) {
    match_side side(false);
    ASSERT_TRUE(side.adapter->begin(host_blob("X3")));
    ASSERT_TRUE(side.board->looks_on);
    bytes at0, drawn, reassigned;
    side.adapter->save(at0);
    const u32 random = side.board->look_random_state;
    // One flipped bit is enough to make the state differ. The old value is put back before the
    // next save, so reassigned differs from at0 by the assignment alone.
    side.board->look_random_state = random ^ 0x40;
    side.adapter->save(drawn);
    side.board->look_random_state = random;
    side.board->look_assignment[1] = {kestrel_looks::mode_preset, 5};
    side.adapter->save(reassigned);
    // The comparison starts where hashing starts: a difference that lay only in the prefix would
    // not reach the hash, and two peers could drift apart unnoticed.
    const std::size_t from = side.adapter->unhashed_prefix();
    for (const bytes* changed : {&drawn, &reassigned}) {
        ASSERT_EQ(changed->size(), at0.size());
        EXPECT_FALSE(std::equal(at0.begin() + from, at0.end(), changed->begin() + from)) << "peers would not see it";
    }

    ASSERT_TRUE(side.adapter->load(at0));
    EXPECT_EQ(side.board->look_random_state, random);
    EXPECT_TRUE(side.board->look_assignment[1] == kestrel::assigned_look{});
    EXPECT_EQ(side.board->look_assignment[0].mode, kestrel_looks::mode_preset);
}

TEST(AdapterState, LoadsRefusalsNameTheirFrameAndWhy) {
    begun b(true);
    qk1net::Adapter& a = *b.adapter;
    const bytes good = b.save();
    // The stack area opens with the stack's length as 8 little-endian bytes, then the stack
    // itself, then zeros up to STACK_ROOM.
    const u64 stack = load_le64(good.data());
    ASSERT_GT(stack, 0u) << "a native board's state carries its stack";
    bytes reused(40000, 0xAB);
    a.save(reused);
    EXPECT_EQ(std::count(reused.begin() + 8 + static_cast<long>(stack), reused.begin() + qk1net::STACK_ROOM, 0),
              static_cast<long>(qk1net::STACK_ROOM - 8 - stack))
        << "the padding after the stack is zeroed too";

    bytes board_refuses(qk1net::shortest_state, 0);
    // The stack area is a good one and the frame follows at once, so load gets past the length and
    // stack checks and the board is what refuses. The log then names 7, the state's frame, not the
    // adapter's 3.
    board_refuses.assign(good.begin(), good.begin() + qk1net::STACK_ROOM);
    board_refuses.insert(board_refuses.end(), {7, 0, 0, 0});  // frame 7, no board state
    const auto with_length = [&](u64 c) {
        bytes s = good;
        store_le64(s.data(), c);
        return s;
    };
    // The figures sit on the edges of a 16384-byte area: 16387 is one byte short of area plus
    // frame, and 16377 + 8 = 16385 is one too many. The wrapping length is 2^64 - 8, whose sum
    // with 8 is 0 and would slip under a check of that sum.
    const struct {
        const char* what;
        bytes state;
        const char* line;
    } cases[] = {
        {"too short", bytes(good.begin(), good.begin() + 16387), "qk1: a state not loaded (frame 3): too short\n"},
        {"a stack past the area", with_length(16377), "qk1: a state not loaded (frame 3): its stack too deep\n"},
        {"a length that wraps when 8 are added", with_length(~u64{0} - 7),
         "qk1: a state not loaded (frame 3): its stack too deep\n"},
        {"no stack", with_length(0), "qk1: a state not loaded (frame 3): its stack not taken back\n"},
        {"an empty board state", board_refuses, "qk1: a state not loaded (frame 7): the board's state not taken\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        a.frame = 3;
        const auto [ok, log] = load_logged(a, c.state);
        EXPECT_FALSE(ok);
        EXPECT_EQ(log, c.line);
    }
    // A save that found no room for the stack fails every load until the next begin.
    a.stack_too_deep = true;
    a.frame = 3;
    EXPECT_EQ(load_logged(a, good).second,
              "qk1: a state not loaded (frame 3): a save before had a stack deeper than STACK_ROOM\n");
    // begin clears the flag, and the same good state that was just refused then loads, so the
    // refusal came from the flag and not from the bytes.
    ASSERT_TRUE(a.begin(host_blob()));
    EXPECT_FALSE(a.stack_too_deep);
    EXPECT_TRUE(load_logged(a, good).first);

    // On the interpreter the stack area is never looked at.
    begun plain;
    bytes foreign = plain.save();
    store_le64(foreign.data(), ~u64{0});
    EXPECT_TRUE(load_logged(*plain.adapter, foreign).first);
}

TEST(AdapterState, ASnapshotIsRefusedByItsLengthTheLooksOrItsFrameAndTheBoardStaysAsItWas) {
    begun host;
    host.run(10);
    const bytes at13 = host.save();

    begun b;
    qk1net::Adapter& a = *b.adapter;
    const bytes own = b.save();
    bytes corrupt = at13;
    corrupt[qk1net::STACK_ROOM + 288] = 9;  // a carry flag no state holds
    // frame is the one the caller expects: at13 holds 13, so asking for 12 is a mismatch. looks
    // defaults to false, and one case alone turns it on.
    const struct {
        const char* what;
        bytes state;
        u32 frame;
        bool looks = false;
    } cases[] = {
        {"16403 bytes", bytes(16403, 0), 13},
        {"past 0x404000 bytes", bytes(0x404001, 0), 13},
        {"another frame", at13, 12},
        {"the looks on", at13, 13, true},
        {"a board state the board refuses", corrupt, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // looks_on goes back to false before save, because own was taken with the looks off and
        // the two are compared byte for byte.
        b.board->looks_on = c.looks;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(a.load_snapshot(c.state, {}, c.frame));
        testing::internal::GetCapturedStderr();
        b.board->looks_on = false;
        EXPECT_EQ(a.frame, 3u);
        EXPECT_EQ(b.save(), own);
    }

    // A native board refuses without the hook that leaves native code.
    begun native(true);
    EXPECT_FALSE(native.adapter->load_snapshot(at13, {}, 13));
    EXPECT_TRUE(native.adapter->varediiled);
}

TEST(AdapterState, ASnapshotTakesItsTailAndANativeBoardLeavesNativeCodeFirst) {
    begun host;
    host.adapter->keep_tail = true;
    // The runner replaces the adapter's own frame, so it has to run the board itself. While the
    // tenth frame runs the count still reads 9; the step then ends at 10, and the byte sent last
    // stays an unfinished message across the snapshot.
    host.adapter->frame_runner = [&](bool) {
        host.board->run_frame();
        if (host.adapter->frame == 9) host.board->sound_command_hook(0xC3);  // a message left open
    };
    host.run(7);
    bytes state = host.save();
    bytes tail;
    host.adapter->write_tail(10, tail);
    qk1net::clear_stack_area(state);

    begun watcher(true);
    qk1net::Adapter& a = *watcher.adapter;
    std::vector<std::string> calls;
    a.before_state = [&] { calls.push_back("before_state"); };
    // Both hooks write to calls, so the list shows their order as well as how often each ran. This
    // one makes the switch itself through rec::fall_back.
    a.leave_varediiled = [&] {
        calls.push_back("leave_varediiled");
        rec::fall_back(*watcher.board);
    };
    const bytes boot = host.adapter->boot_sound;
    a.boot_sound = {0x90, 0x30, 0x40};
    std::vector<bytes> heard;
    a.catching_up = true;
    a.watch_sound_out = [&](bytes& b) { heard.push_back(b); };
    ASSERT_TRUE(a.load_snapshot(state, tail, 10));
    EXPECT_EQ(calls, (std::vector<std::string>{"before_state", "leave_varediiled"}));
    EXPECT_FALSE(a.varediiled);
    EXPECT_EQ(a.frame, 10u);
    EXPECT_EQ(a.emit_cursor, 10u);
    EXPECT_EQ(a.sound_frames.at(10).status, 0xC3);
    EXPECT_EQ(a.sound_frames.at(10).partial, bytes{0xC3});

    // The next step hears the boot sound left over and then the host's frames.
    watcher.run(1);
    qk1net::snapshot_tail t;
    ASSERT_TRUE(qk1net::read_tail(tail, 10, t));
    ASSERT_EQ(heard.size(), 1 + t.records.size() + 1);
    EXPECT_EQ(heard[0], (bytes{0x90, 0x30, 0x40}));
    for (std::size_t i = 0; i < t.records.size(); ++i) EXPECT_EQ(heard[1 + i], t.records[i]) << i;
    EXPECT_TRUE(a.pending_watch_sound.empty());

    // States carry no stack from now on; a bad tail costs only the sound.
    EXPECT_EQ(load_le64(watcher.save().data()), 0u);
    heard.clear();
    bytes bad_tail = tail;
    // Cutting off the last byte makes the tail unreadable, yet load_snapshot still returns true:
    // the state is taken and the sound lists are left empty.
    bad_tail.pop_back();
    ASSERT_TRUE(a.load_snapshot(state, bad_tail, 10));
    EXPECT_TRUE(a.pending_watch_sound.empty());
    EXPECT_TRUE(a.sound_frames.empty());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "leave_varediiled"), 1) << "the native code was left already";
    EXPECT_EQ(calls.back(), "before_state");
}

} // namespace
} // namespace netgame_test
