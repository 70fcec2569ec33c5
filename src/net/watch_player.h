#pragma once
// A watcher's playback: the players' confirmed inputs run on this side's own
// game, a buffer behind the live edge whose depth follows how unevenly the
// frames arrive. Far behind, it runs frames unseen in bursts bounded by time
// and count; it checks its state against the host's hashes, a quarter of the
// state a frame; it can start from a host's snapshot rather than frame 0.
// Main thread only; the owner feeds it records and tells it the time.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/common/types.h"
#include "net/clock.h"
#include "net/game.h"
#include "net/watch_records.h"

namespace qknet {
class Link;
class Session;
}  // namespace qknet

namespace qknet::watch {

/// The playback's timing, fixed when a player is made (but the poll base,
/// which the lobby may set).
struct Timing {
    double buffer_floor_ms = 1500;
    double buffer_ceiling_ms = 8000;
    double catch_up_margin_ms = 8000;  ///< how far past the buffer real-time play may fall
    double poll_base_ms = 1000;
    double poll_ceiling_ms = 10000;
    double frame_ms = 17.38400004450304;  ///< one board frame at 57.52416014726185 Hz
    double budget_ms = 8;                 ///< a catch-up burst's time, by default
    s32 burst_limit = 600;                ///< frames a burst runs at most
};

class Player {
public:
    /// 0 made, 1 start loaded, 2 catching up or filling, 3 real time,
    /// 4 dry, 5 over ("over" or "next"), 6 failed, 7 the start didn't load.
    enum : s32 { made = 0, loaded = 1, filling = 2, playing = 3, dry = 4, over = 5, failed = 6, bad_start = 7 };

    Player(Game& game, const Timing& timing);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    /// Loads a match's start into the game.
    bool start(const Start& s);
    /// Takes a relayed frames record; another match's ends this player with "next".
    bool add_frames(const RelayedFrames& r, double at);
    /// Starts from a host's snapshot; a refusal in error leaves the player as it was.
    bool load_snapshot(const Snapshot& s);
    /// This display frame's frames: how many ran. caught_up (may be null)
    /// tells whether a frame ran in real time; a negative budget is the timing's.
    int frames_due(bool* caught_up, double budget);
    /// "start", "frames" or empty: the request the player wants sent now.
    std::string next_request(double at) const;
    /// The request in flight settled, with or without data.
    void answered(double at);
    double seconds_behind() const;
    /// Runs frame next (after its hash step); false when it didn't run.
    bool run_frame(bool shown);
    /// One step of the hash check at frame f; false when the game went out of step.
    bool check_hash(u32 f);

    /// Frames received, counted from frame 0.
    u32 received() const { return static_cast<u32>(inputs.size() / 2); }
    /// How late the last 10 s of live batches came, in ms (0 with 3 samples or fewer).
    double spread() const;

    bool streaming = false;
    std::function<void(bool)> catch_up_hook;  ///< true before a burst, false after
    std::function<void(u32 frame, u64 hash)> hash_hook;  ///< each of the host's hashes this state matched
    u64 dry_runs = 0;
    u64 extra_frames = 0;
    u64 catch_ups = 0;       ///< started while playing
    u64 hashes_matched = 0;
    std::string error;
    u64 frames_run = 0;
    u64 frames_unseen = 0;
    Game& game;
    Timing timing;
    s32 state = made;
    u64 match_id = 0;
    Header header;
    std::vector<u8> start_bytes;
    bool started = false;
    bool in_flight = false;
    std::vector<u16> inputs;      ///< two words per frame
    std::map<u32, u64> hashes;    ///< the host's state hashes by frame
    u8 tally[4] = {0, 0, 0, 0};
    u8 flags = 0;
    u32 next = 0;
    u32 held = 0;
    u8 lobby_state = 0;
    u32 watchers = 0;
    double last_request = -1e18;
    double last_answer = -1e18;
    double now = 0;
    double interval = 0;
    u32 held_at_request = 0;
    bool answer_had_frames = false;
    double target = 100;
    double last_arrival = -1;
    double dry_time = 0;
    struct Arrival {
        double at = 0;
        double late = 0;  ///< at minus the batch's end frame's time
    };
    std::deque<Arrival> arrivals;
    u64 steps = 0;
    u32 snapshot_frame = 0;
    bool checking = false;
    u32 check_frame = 0;
    u32 quarters = 0;
    u64 check_hash_value = 0;
    std::vector<u8> saved;
    /// The burst's clock (the steady clock; tests move their own).
    MsClock clock = steady_clock_ms;

private:
    int real_time(int ran, bool* caught_up, u32 t);
    void erase_hashes_below(u32 f);

    // The game's step takes a session: a watcher hands it one that never
    // starts, on a link that sends nowhere.
    std::unique_ptr<Link> idle_link;
    std::unique_ptr<Session> idle_session;
};

}  // namespace qknet::watch
