#pragma once
// Snapshots for a watcher who comes late: when the lobby says one waits, the
// saved state of a recent confirmed frame is copied out of the session's ring
// on a thread of its own (in 1 MiB pieces, so that a cancel costs the frame
// loop one piece at most), hashed and deflated into a snapshot record, then
// uploaded in parts paced by the measured round trip and a byte rate. An
// upload that can't end in time is let go; the watcher then replays the match
// from its start.
//
// The job reads the state in place. It may, because a take begins only while
// that ring entry stays unused for two more frames, and collect() cancels the
// copy, before the session steps, once the entry is about to be saved into.
// Everything else runs on the main thread.

#include <atomic>
#include <memory>
#include <vector>

#include "core/common/types.h"

namespace qknet {
class Game;
class Session;
}  // namespace qknet

namespace qknet::watch {

/// One part of a snapshot record on its way to the lobby.
struct Part {
    u32 index = 0;
    u32 count = 0;
    u32 frame = 0;
    u64 match = 0;
    std::vector<u8> bytes;
};

class Snapper {
public:
    /// The take in progress, shared with its thread.
    struct Job {
        std::atomic<u8> cancel{0};
        /// Not 0 while the thread may still read the ring: 2 before it began, 1 while it copies.
        std::atomic<u8> copying{2};
        std::atomic<u8> done{0};     ///< set last
        std::vector<u8> packed;      ///< the snapshot record; empty when packing failed
        double copy_ms = 0;
        double pack_ms = 0;
        u64 raw_bytes = 0;           ///< state and tail
    };
    /// What the last snapshot cost, for the log.
    struct Figures {
        u32 frame = 0;
        u64 raw_bytes = 0;
        u64 packed_bytes = 0;
        double copy_ms = 0;
        double pack_ms = 0;
        double send_ms = 0;
    };
    /// States of the take: nothing, the job running, the parts going out.
    static constexpr s32 idle = 0, taking = 1, sending = 2;
    /// The bytes the job copies between two looks at its cancel flag.
    static constexpr std::size_t copy_piece = 0x100000;

    Snapper() = default;
    ~Snapper();
    Snapper(const Snapper&) = delete;
    Snapper& operator=(const Snapper&) = delete;

    // watch_snapper.cpp

    /// A watcher wants a snapshot.
    void want(double now);
    /// One upload round trip in ms: the shortest of late is kept.
    void note_rtt(double ms, double now);
    /// Each frame the feed runs, after the session stepped: a finished job
    /// taken, an upload let go when late, a take begun when wanted.
    void step(const qknet::Session& session, qknet::Game& game, u64 match_id, double now);
    /// Each frame before the session steps: a copy whose ring entry is about
    /// to be saved into is cancelled and taken again.
    void collect(const qknet::Session& session);
    /// The next part to post now into part; false when none may go.
    bool next_part(double now, Part& part);
    /// A posted part settled (ok: the lobby took it) after ms.
    void part_sent(const Part& part, bool ok, double ms, double now);
    /// Lets the current snapshot go; too_slow: its upload would end too late.
    void finish(bool too_slow);
    /// Cancels the job, waits until it no longer reads the ring, and lets it go.
    void drop_job();
    /// No job, no take, nothing wanted or out; the counts and figures stay.
    void reset();

    // Settings.
    double min_gap_ms = 15000;      ///< least time between the starts of two takes
    double min_part_ms = 50;        ///< least spacing of part posts
    double give_up_ms = 120000;     ///< an upload ending later than this after its take is let go
    double bytes_per_s = 375000;    ///< the upload rate that paces the parts
    s32 parts_in_flight = 2;        ///< parts out at once, once a round trip is known
    u64 part_bytes = 32768;

    s32 delivered = 0;
    s32 let_go = 0;
    s32 too_slow = 0;
    Figures last;
    std::shared_ptr<Job> job;
    s32 state = idle;
    bool wanted = false;
    s32 out = 0;                   ///< parts posted and not settled
    double take_ms = -1e18;
    double upload_from_ms = 0;
    double next_part_ms = 0;
    double ready_ms = 0;
    double last_post_ms = 0;
    double rtt_ms = -1;            ///< smoothed time beyond the shortest round trip; -1 none yet
    double best_rtt_ms = 0;
    double best_rtt_at = -1e18;
    u32 frame = 0;
    u32 ring_size = 0;
    u32 next_index = 0;
    u32 acked_parts = 0;
    u32 failures = 0;              ///< failed posts in a row
    std::vector<u32> retry;        ///< parts to send again, taken from the back
    u64 match = 0;
    std::vector<u8> packed;        ///< the record being sent
};

}  // namespace qknet::watch
