#pragma once
// The board under a netplay session: qk1net::Adapter is the qknet::Game that
// boots the kestrel board from the host's start settings and both players'
// fighter choices, saves and loads it for rollback (with the native code's
// suspended stack in front of the board's state), writes the players' inputs
// into its input bytes, and turns the sound commands the game sends into a
// stream the match sound board can play once per confirmed frame. It reaches
// the host and the online code only through its hooks, each skipped while
// empty. One adapter lives as long as the online object; every match begins
// it again. Everything runs on the thread that steps the session.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/common/types.h"
#include "net/game.h"
#include "netgame/blobs.h"
#include "netgame/sound_messages.h"

class kestrel;

namespace qk1net {

class Adapter : public qknet::Game {
public:
    /// One frame's sound commands as its latest run made them.
    struct sound_frame {
        u8 status = 0;             ///< the parser's running status at the frame's start
        std::vector<u8> partial;   ///< the message carried into the frame
        message_list messages;     ///< the whole messages of the latest run
        message_list heard_early;  ///< effects released when the frame first ran ahead
        bool simulated = false;    ///< the frame has run at least once
        bool has_music = false;    ///< the latest run made a message that is not an effect
        bool was_ahead = false;    ///< its inputs were not final when it first ran
    };
    /// A frame's messages, kept for a snapshot's tail.
    struct tail_record {
        u32 frame = 0;
        std::vector<u8> bytes;
    };

    /// At most this many tail records are kept.
    static constexpr std::size_t tail_room = 14464;

    // adapter.cpp

    /// varediiled: the game runs as native code (the host's choice; it writes
    /// the flag again before each match begins).
    Adapter(kestrel& board, bool varediiled);
    /// Takes its sound-command hook out of the board first.
    ~Adapter() override;
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    /// Boots the board from the host's start blob (wrapped for watchers):
    /// the plain game, the match's looks, free play, the host's assignments
    /// and RAM A, two boots; true when the game reached its boot point. The
    /// draw switch is as it was on every way out.
    bool begin(const std::vector<unsigned char>& settings) override;
    /// One frame with both players' input words, then its sound released.
    void step(const std::uint16_t inputs[2], bool replaying, const qknet::Session& session) override;
    void set_peer_text(const std::string& text) override;
    /// The identity of this game and its state layout, for snapshots.
    u32 fingerprint() const override;

    // adapter_state.cpp

    /// before_state, then write_state.
    void save(std::vector<unsigned char>& out) override;
    /// The stack area (its padding zeroed), the board's state, the frame number.
    void write_state(std::vector<unsigned char>& out);
    /// Goes back to a state of this session's own ring: its stack area holds
    /// native return addresses of this process, taken back as they stand.
    /// States from elsewhere come in only through load_snapshot.
    bool load(const std::vector<unsigned char>& state) override;
    /// The stack area and the board's header; one byte more from the desync test frame on.
    u64 unhashed_prefix() const override;
    /// The "QK1T" tail: the sound of the frames before the snapshot's.
    void write_tail(u32 frame, std::vector<unsigned char>& out) override;
    /// A watcher starts from another process's state and tail: the native
    /// code is left for this match first, so nothing reads the stack area.
    bool load_snapshot(const std::vector<unsigned char>& state, const std::vector<unsigned char>& tail,
                       u32 frame) override;
    qknet::SnapshotLimits snapshot_limits() const override;

    // adapter_sound.cpp

    /// After a frame ran: its messages recorded, and out filled with what to release now.
    void collect_sound(std::vector<u8>& out);
    /// Appends frame n's confirmed messages, but for the effects heard early.
    void emit_sound(u32 n, std::vector<u8>& out);
    /// Removes an early-heard copy of the message from frame n or one of the
    /// four frames either side; true when there was one.
    bool take_heard(u32 n, const std::vector<u8>& message);

    // Hooks.
    std::function<void(u32)> frame_done;           ///< after each stepped frame, with its number
    std::function<void(bool)> frame_runner;        ///< runs one board frame (true: replaying)
    std::function<void()> code_changed;            ///< begin changed code in the ROM image
    std::function<void()> before_state;            ///< at the start of begin, save, load and load_snapshot
    std::function<void(std::vector<unsigned char>&)> sound_out;  ///< sound bytes released by a frame
    std::function<void()> sound_start;             ///< begin, before the board is reset
    std::function<void()> boot_tick;               ///< after every 60th frame of a boot

    u32 desync_test_frame = 0;  ///< from this frame on hashes skip a byte more; 0 off
    bool keep_tail = false;     ///< frames' sound is kept for snapshot tails

    std::function<void()> leave_varediiled;  ///< the game goes to the interpreter for the match
    std::function<u32()> confirmed_count;    ///< frames whose both inputs are final; 0xFFFFFFFF none

    // The match sound's statistics, cleared by begin.
    u64 late_effects = 0;        ///< released at confirmation, not ahead
    u64 unheard_effects = 0;     ///< heard ahead, never made by the confirmed run
    u64 held_music_frames = 0;   ///< frames ahead whose music waited for confirmation
    u64 held_effect_frames = 0;  ///< frames ahead whose effects waited behind held music
    u32 most_frames_ahead = 0;   ///< held music's largest lead this match

    bool stack_too_deep = false;  ///< a save had no room for the stack: loads fail until begin
    bool varediiled;              ///< states carry the native code's stack

    std::string own_code;            ///< this player's fighter choice code
    bool choices_forbidden = false;  ///< the room allows no fighter choices
    bool choice_refused = false;     ///< begin refused a choice the room forbids
    bool hosting = false;
    std::array<std::string, 2> look_texts;  ///< both players' look texts, made by begin

    bool watching = false;     ///< begin takes a wrapped start blob
    /// A watcher runs frames unseen to catch up: from frame 1 on, each frame's
    /// sound goes to watch_sound_out, to be played silently.
    bool catching_up = false;
    std::function<void(std::vector<unsigned char>&)> watch_sound_out;  ///< a watcher's frame of sound
    std::function<u64()> sound_played;  ///< the host's count, polled by the online code; never called here

    kestrel& board;
    std::string peer_text;  ///< the other side's choice text
    u32 frame = 0;          ///< the next frame to run

    std::vector<u8> captured;     ///< sound-command bytes of the frame being run
    std::vector<u8> released;     ///< kept buffer: the sound a frame releases
    bool capturing = false;
    std::vector<u8> stack_bytes;  ///< scratch for the native code's stack
    bool sound_collected = false;
    std::map<u32, sound_frame> sound_frames;
    u32 emit_cursor = 0;          ///< every frame below it has been released as confirmed
    std::vector<u8> boot_sound;   ///< the second boot's messages, released with frame 0
    bool resync = false;          ///< bytes were dropped: release from the next status byte
    std::deque<tail_record> tail;
    std::vector<std::vector<u8>> pending_watch_sound;  ///< a snapshot's tail, heard at the next step

private:
    // adapter.cpp

    /// Up to 900 frames, until the game says it has booted.
    void boot();
    /// Writes the two files QK1_DUMP_BEGIN asks for.
    void dump_begin(const std::string& path);

    // adapter_sound.cpp

    /// Passes a collected frame's bytes on.
    void release_sound(std::vector<u8>& out);
    /// No frames, cursor at first, statistics cleared, nothing pending.
    void reset_match_sound(u32 first);
};

/// The start blob of the board: its RAM A, its assignments (the versus
/// rounds QK1_TEST_VS_ROUNDS's or 3), the seed and the code.
std::vector<u8> start_blob(kestrel& board, const std::string& code, u32 seed);
/// The host's blob for a new match: the adapter's own code and a fresh seed.
std::vector<u8> host_settings(Adapter& adapter);
/// A fresh seed from the low 32 bits of a clock's nanoseconds; never 0.
u32 seed_from_clock(u32 nanoseconds);

} // namespace qk1net
