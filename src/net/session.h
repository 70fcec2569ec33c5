#pragma once
// One online match between two copies of the program over a datagram link:
// the handshake that brings both to the same start, the exchange of inputs
// with input delay and rollback, the desync check, the connection timers and
// the goodbye. The host waits for a guest and is player 1; the joiner connects
// and is player 2. The owner feeds the clock and the local input and reads the
// events and members; every call comes from one thread.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/common/types.h"
#include "net/datagrams.h"
#include "net/game.h"
#include "net/link.h"

namespace qknet {

/// What one side says about itself in its hello or answer.
struct PeerInfo {
    std::string game_id;
    std::string version;
    u64 rom_id = 0;
    std::string name;
    std::string choice;
};

/// A frame tag for "none" (ring slots, stalls, mispredictions, hashes).
inline constexpr u32 no_frame = 0xFFFFFFFF;

// session_desync.cpp

/// The 64-bit hash of a byte range that the desync check and spectating use.
u64 hash_bytes(const void* data, std::size_t length);

/// The saved states of the last frames. Its slots are made with the session
/// and never move or change in number, so a slot can be read in place (a
/// snapshot's copy on a thread of its own) while the others are saved into.
class StateRing {
public:
    explicit StateRing(std::size_t slots)
        : m_slots(std::make_unique<std::vector<unsigned char>[]>(slots)), m_count(slots) {}

    std::size_t size() const { return m_count; }
    std::vector<unsigned char>& operator[](std::size_t i) { return m_slots[i]; }
    const std::vector<unsigned char>& operator[](std::size_t i) const { return m_slots[i]; }
    std::vector<unsigned char>* begin() { return m_slots.get(); }
    std::vector<unsigned char>* end() { return m_slots.get() + m_count; }

private:
    std::unique_ptr<std::vector<unsigned char>[]> m_slots;
    std::size_t m_count;
};

class Session {
public:
    /// The numbers of a session; the defaults are what the online code passes.
    struct Tuning {
        s32 input_delay = 2;
        s32 rollback_window = 7;
        s32 check_interval = 120;
        f64 frame_ms = 17.38400004450304;
        f64 interrupted_after_ms = 1000;
        f64 lost_after_ms = 8000;
        f64 connect_limit_ms = 15000;
        u64 settings_cap = 0x400000;
        bool custom_skip_threshold = true;
        u64 token = 0;
        f64 skip_threshold = 2.5;
    };

    /// Something the owner is told: 0 started (peer's name), 1 interrupted, 2 back, 3 ended (its text).
    struct Event {
        s32 kind = 0;
        std::string text;
    };

    /// A rollback's time and the frames it ran again.
    struct RollbackEntry {
        f64 at_ms = 0;
        s32 frames = 0;
    };

    // session.cpp

    /// A session of the link and game (neither owned); the settings are the host's start blob.
    Session(Link& link, Game& game, const PeerInfo& own, const Tuning& tuning, bool host,
            std::vector<unsigned char> settings);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    /// Moves the oldest event into out; false when none is queued.
    bool poll_event(Event& out);
    /// Starts the match once the handshake is done.
    void start();
    /// Ends the session with a reason and its text; nothing when already ended.
    void end(s32 reason, const std::string& text);
    /// Hands one finished datagram to the link and notes the time.
    void send_raw(const std::vector<unsigned char>& datagram);
    /// Takes a received netplay datagram when it belongs to this session.
    bool accept(const std::vector<unsigned char>& datagram);
    /// Acts on an accepted datagram by its type.
    void handle(const std::vector<unsigned char>& datagram);

    // session_timing.cpp

    /// The session's pulse, once per pass of the owner's loop: reads the link, runs the timers.
    void poll(f64 now);
    /// This side leaves; a nonzero reason travels in the goodbye.
    void leave(u8 reason);
    /// While interrupted, the whole seconds left until the connection counts as lost; else 0.
    s32 seconds_until_lost() const;

    // session_frames.cpp

    /// Runs at most one new frame with the local input; true when it ran one.
    bool step(u16 input);
    /// Switches lockstep, in which the session never predicts.
    void set_lockstep(bool on);
    /// Frames whose inputs both sides have and no rollback can change.
    u32 confirmed() const;
    /// The newest confirmed saved state still in the ring, and its frame; null when none.
    const std::vector<unsigned char>* snapshot_state(u32& frame_out) const;
    /// Builds and sends one inputs message.
    void send_inputs();
    /// Runs frame f through the game.
    void simulate(u32 f, bool replaying);
    /// Takes received remote inputs in order, noting the earliest wrong guess.
    void merge_remote(u32 first, std::span<const u16> inputs);

    // session_desync.cpp

    /// Moves the state hashing on (advance) and compares the peer's hashes with the own.
    void check_desync(bool advance);

    std::function<void(const std::string&)> log_fn;
    Link& link;
    Game& game;
    PeerInfo own;
    Tuning tuning;
    bool host = false;
    s32 state = 0; ///< 0 handshake, 1 playing, 2 ended
    s32 end_reason = 0;
    u8 peer_goodbye_reason = 0;
    std::deque<Event> events;
    std::string peer_name;
    std::string peer_choice;

    // Statistics
    f64 ping_ms = 0;
    u64 ping_samples = 0;
    f64 jitter_ms = 0;
    s32 last_rollback = 0;
    s32 max_rollback_1s = 0;
    s32 advantage_rounded = 0;
    f64 advantage = 0;
    f64 save_ms = 0, simulate_ms = 0, resimulate_ms = 0, hash_ms = 0, longest_step_ms = 0;
    f64 frame_cost_ms = 0, resim_cost_ms = 0;
    s32 peer_budget = -1;
    u64 frames_run = 0, rollbacks = 0, frames_resimulated = 0, window_stalls = 0, sync_skips = 0;
    f64 stall_ms = 0;
    u64 lockstep_stalls = 0;

    // Clock (the owner's, in ms; 0 = not set yet)
    f64 now_ms = 0, connect_start_ms = 0, last_arrival_ms = 0, last_send_ms = 0, last_handshake_send_ms = 0;
    bool interrupted = false, game_begun = false, restart_timers = false;

    // Settings transfer
    std::vector<unsigned char> settings;
    std::vector<bool> chunks_have;
    u32 chunks_done = 0;
    u32 settings_size = 0;
    u32 chunk_count = 0;
    u64 settings_id = 0;
    bool acked = false;
    s32 answers_sent = 0;

    // Frames and inputs
    u32 frame = 0;
    bool lockstep = false;
    s32 lockstep_delay = 0;
    u32 stalled_frame = no_frame;
    s64 stall_start_ns = 0;
    std::vector<u16> local_inputs, remote_inputs, used_remote;
    u32 mispredicted_from = no_frame;
    u32 peer_acked = 0;
    StateRing ring;
    std::vector<u32> ring_frames;

    // Time sync
    u32 peer_frame = 0;
    f64 peer_frame_at_ms = 0;
    s32 peer_advantage = 0;
    std::deque<s32> own_samples, peer_samples;
    s32 skip_cooldown = 0;
    std::deque<RollbackEntry> rollback_log;

    // Desync check
    u32 next_check = 0;
    bool hashing = false;
    u32 hash_frame = 0;
    s32 hash_slices = 0;
    u64 hash_acc = 0;
    std::map<u32, u64> own_hashes, peer_hashes;
    u32 agreed_frame = no_frame;  ///< the newest peer's hash found equal to the own
    u64 agreed_hash = 0;

    // Peer clock
    u32 peer_clock = 0;
    f64 last_inputs_at_ms = 0;
    bool peer_seen = false;
    u8 reserved_out = 0;
    u8 reserved_in = 0;
    u8 own_budget = 255; ///< written by the owner; 255 = none

    // Kept buffers: the inputs message and the received datagram, every frame.
    std::vector<unsigned char> outgoing, incoming;

    u64 token = 0;
    bool token_known = false;
    f64 last_ack_ms = 0; ///< host

private:
    // session.cpp
    [[gnu::format(printf, 2, 3)]] void log(const char* format, ...) const;
    void send_goodbyes(u8 reason);

    // session_handshake.cpp
    void on_hello(Reader& r, u64 datagram_token);
    void on_answer(Reader& r);
    void on_refusal(Reader& r);
    void on_chunk(Reader& r);
    void on_chunk_ack(Reader& r);
    void on_ready(Reader& r);
    void on_go();
    void refuse(u64 hello_token, u8 reason, const std::string& text);
    void begin_joiner_game();
    void send_hello();
    void send_answer();
    void send_chunk_ack();
    void send_ready();
    void send_chunks(u32 first, u32 last);
    void resend_handshake();

    // session_timing.cpp
    void on_goodbye(Reader& r);

    // session_frames.cpp
    void on_inputs(Reader& r);
    bool roll_back();
    bool time_sync_skips();
};

} // namespace qknet
