#pragma once
// The host's watch feed of one match: the match's start record first, then,
// at the lobby's pace, frames records of both players' confirmed inputs from
// the frame the lobby last said it holds, with the session's state hashes not
// yet acknowledged and the tally. At most two records are in flight; a start
// record the lobby didn't take goes again after a pause that grows with each
// refusal; a lobby that stays unanswered for a minute ends the feed (never the match).
// Main thread only: the transport that carries the records is Online's.

#include <map>
#include <string_view>
#include <vector>

#include "core/common/types.h"
#include "net/watch_records.h"

namespace qknet {
class Session;
}

namespace qknet::watch {

/// What the lobby answered to a record, or told unasked: read where it
/// arrives (the feed's socket reads it on its own thread), kept small.
struct FeedReply {
    bool parsed = false;     ///< the text was a JSON value within the reading's caps
    bool ok_flag = false;    ///< "ok" is a boolean: the answer to a start record
    bool has_number = false; ///< "has" is a number: the answer to a frames record
    s32 has = 0;             ///< frames the lobby holds; -1: it lost the match
    s32 watchers = 0;
    double every_ms = 200;   ///< the pace it asks for
    bool snap = false;       ///< a watcher come late wants a snapshot
    bool wake = false;       ///< a pace change only
    bool off = false;        ///< the lobby takes no more matches this month
};

/// The largest feed answer read whole, and the JSON values one may hold.
inline constexpr std::size_t feed_reply_bytes = 16384;
inline constexpr std::size_t feed_reply_values = 64;

// watch_feed.cpp

/// Reads a lobby answer's text into out (a default FeedReply); false when it
/// isn't JSON within the caps (out then says so, and nothing more).
bool read_feed_reply(std::string_view text, FeedReply& out);

/// One record on its way to the lobby.
struct Push {
    bool is_start = false;
    std::vector<u8> bytes;
    u32 frames_end = 0;         ///< the frame count its frames reach
    s64 last_hash_frame = -1;   ///< the frame of its last hash entry; -1 none
};

class Feed {
public:
    /// The lobby's pace, the records in flight and the frames in one record.
    static constexpr double least_every_ms = 200;
    static constexpr double most_every_ms = 30000;
    static constexpr s32 most_in_flight = 2;
    static constexpr u32 most_frames = 4096;
    static constexpr std::size_t most_hashes = 1000;
    /// The longest pause before a start record the lobby didn't take goes again.
    static constexpr double most_start_pause_ms = 16000;

    /// A new match: everything but the pace and the give-up time afresh; the
    /// give-up time counts from now.
    void begin(const Start& match_start, double now);
    /// The frames both sides confirmed since the last call, and their state hashes.
    void take_inputs(const qknet::Session& session);
    /// The next record when one is due now; false when none goes.
    bool pack(double now, Push& push);
    /// A record settled: ok with what the lobby holds (-1: it lost the match) and how many watch.
    void answered(const Push& push, bool ok, s32 has, s32 watchers, double now);
    /// Frames held, from frame 0.
    u32 held() const { return static_cast<u32>(inputs.size() / 2); }
    /// The pause before the start record goes again after start_refusals refusals in a row.
    double start_pause_ms() const;

    double every_ms = least_every_ms;  ///< least time between two records
    double give_up_ms = 60000;         ///< how long answers may fail before the feed dies
    Start start;
    bool active = false;
    bool start_acked = false;
    bool dead = false;          ///< nothing more is sent
    bool last_failed = false;
    s32 in_flight = 0;
    u32 start_refusals = 0;     ///< start records the lobby didn't take, in a row
    std::vector<u16> inputs;    ///< two words per frame from frame 0: side 0's, side 1's
    std::map<u32, u64> hashes;  ///< state hashes not yet acknowledged
    u8 tally[4] = {0, 0, 0, 0};
    u8 flags = 0;
    u32 acked = 0;              ///< frames the lobby holds, as far as its answers said
    double last_send_ms = -1e18;
    double last_answer_ms = 0;
    s32 watchers = 0;
    s64 newest_hash = -1;       ///< newest frame whose hash was taken from the session
};

}  // namespace qknet::watch

