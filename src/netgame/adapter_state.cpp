// The adapter's saved states, snapshots and their tails. A state is the
// stack area (u64 length and the native code's suspended stack, zero-padded
// to STACK_ROOM), the board's "QK1S" state, then the u32 frame number.

#include <algorithm>
#include <cstdio>

#include "core/board/kestrel.h"
#include "core/common/byte_order.h"
#include "core/rec/runtime.h"
#include "netgame/adapter.h"

namespace qk1net {

namespace {

/// A snapshot holds at least the stack area, the board's header and the frame number.
constexpr qknet::SnapshotLimits snapshot_range{hashed_from + 4, 0x404000};

bool refused(u32 frame, const char* why) {
    std::fprintf(stderr, "qk1: a state not loaded (frame %u): %s\n", frame, why);
    return false;
}

} // namespace

void Adapter::save(std::vector<unsigned char>& out) {
    if (before_state) before_state();
    write_state(out);
}

void Adapter::write_state(std::vector<unsigned char>& out) {
    // The whole area every time: a reused vector must not carry an older
    // stack's bytes (native return addresses) into this state.
    out.resize(STACK_ROOM);
    std::fill(out.begin(), out.end(), u8{0});
    stack_bytes.clear();
    if (varediiled) {
        rec::save_stack(stack_bytes);
        if (stack_bytes.size() > STACK_ROOM) {
            stack_too_deep = true;
            stack_bytes.clear();
        }
    }
    std::copy(stack_bytes.begin(), stack_bytes.end(), out.begin());
    board.save_state(out, nullptr, true);
    const std::size_t at = out.size();
    out.resize(at + 4);
    store_le32(out.data() + at, frame);
}

bool Adapter::load(const std::vector<unsigned char>& state) {
    if (state.size() < shortest_state) return refused(frame, "too short");
    if (stack_too_deep) return refused(frame, "a save before had a stack deeper than STACK_ROOM");
    if (before_state) before_state();
    if (varediiled) {
        // Compared without adding to it: a length near 2^64 must not wrap round.
        const u64 c = load_le64(state.data());
        if (c > STACK_ROOM - 8) return refused(frame, "its stack too deep");
        if (!rec::load_stack(state.data(), c + 8)) return refused(frame, "its stack not taken back");
    }
    frame = load_le32(state.data() + state.size() - 4);
    captured.clear();
    if (!board.load_state(state.data() + board_state_offset, state.size() - shortest_state))
        return refused(frame, "the board's state not taken");
    return true;
}

u64 Adapter::unhashed_prefix() const {
    // One byte more makes this side's hashes differ from the peer's: the desync check's test.
    return desync_test_frame != 0 && frame >= desync_test_frame ? hashed_from + 1 : hashed_from;
}

qknet::SnapshotLimits Adapter::snapshot_limits() const { return snapshot_range; }

void Adapter::write_tail(u32 a, std::vector<unsigned char>& out) {
    // The records of the frames before a, newest 14400, ending right before it.
    auto from = tail.begin();
    auto to = tail.begin();
    while (from != tail.end() && !(from->frame < a && u64{from->frame} + tail_frames >= a)) ++from;
    to = from;
    while (to != tail.end() && to->frame < a && u64{to->frame} + tail_frames >= a) ++to;
    while (from != to && u64{from->frame} + static_cast<u64>(to - from) != a) ++from;

    snapshot_tail t;
    t.first = from == to ? a : from->frame;
    for (auto it = from; it != to; ++it) t.records.push_back(it->bytes);
    if (const auto it = sound_frames.find(a); it != sound_frames.end()) {
        t.status = it->second.status;
        t.partial = it->second.partial;
    }
    write_tail_bytes(t, out);
}

bool Adapter::load_snapshot(const std::vector<unsigned char>& state, const std::vector<unsigned char>& tail_bytes,
                            u32 at) {
    if (state.size() < snapshot_range.min || state.size() > snapshot_range.max) return false;
    // The stack area came from another process: the native code is left
    // before anything is read, and for this match states carry no stack.
    if (board.looks_on) return false;
    if (varediiled) {
        if (!leave_varediiled) return false;
        if (before_state) before_state();
        if (varediiled) {
            leave_varediiled();
            varediiled = false;
        }
    } else if (before_state) {
        before_state();
    }

    std::vector<u8> backup;
    write_state(backup);
    const u32 kept_frame = frame;
    frame = load_le32(state.data() + state.size() - 4);
    captured.clear();
    if (frame == at && board.load_state(state.data() + board_state_offset, state.size() - shortest_state)) {
        reset_match_sound(frame);
        if (!boot_sound.empty()) pending_watch_sound.push_back(std::move(boot_sound));
        boot_sound.clear();
        // A watcher hears what the host played before the snapshot.
        snapshot_tail t;
        if (read_tail(tail_bytes, frame, t)) {
            sound_frame& r = sound_frames[frame];
            r.status = t.status;
            r.partial = std::move(t.partial);
            for (std::vector<u8>& bytes : t.records) pending_watch_sound.push_back(std::move(bytes));
        }
        return true;
    }
    if (!board.load_state(backup.data() + board_state_offset, backup.size() - shortest_state))
        std::fprintf(stderr, "qk1: a refused snapshot: the board's own state didn't load back\n");
    frame = kept_frame;
    return false;
}

} // namespace qk1net
