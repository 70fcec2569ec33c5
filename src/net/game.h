#pragma once
// What the netplay session needs of a game: start from the host's start
// settings, save the whole machine into bytes, go back to such bytes, and run
// one frame with both players' inputs. The session owns no game; the game
// outlives it and is called on the thread that steps the session.

#include <cstdint>
#include <string>
#include <vector>

#include "core/common/types.h"

namespace qknet {

class Session;

/// The allowed length of a snapshot's state.
struct SnapshotLimits {
    u64 min = 0;
    u64 max = ~u64{0};
};

/// A game the session drives. The operations after step have base versions.
class Game {
public:
    /// Starts a match from the host's start-settings blob; false when it cannot.
    virtual bool begin(const std::vector<unsigned char>& settings) = 0;
    /// The whole state of the current frame into out (reused from save to save).
    virtual void save(std::vector<unsigned char>& out) = 0;
    /// Goes back to a saved state; false when it cannot.
    virtual bool load(const std::vector<unsigned char>& state) = 0;
    /// Runs one frame with player 1's and player 2's inputs; replaying while the session runs frames again.
    virtual void step(const std::uint16_t inputs[2], bool replaying, const Session& session) = 0;

    // game.cpp

    /// Leading bytes of a saved state that state hashes skip.
    virtual u64 unhashed_prefix() const;
    /// The other side's choice text, given just before begin.
    virtual void set_peer_text(const std::string& text);
    /// Identity of the game and its state layout; 0: no snapshots are made or accepted.
    virtual u32 fingerprint() const;
    /// The data that goes with a snapshot of the frame.
    virtual void write_tail(u32 frame, std::vector<unsigned char>& out);
    /// A watcher starts from a snapshot of the frame.
    virtual bool load_snapshot(const std::vector<unsigned char>& state, const std::vector<unsigned char>& tail,
                               u32 frame);
    virtual SnapshotLimits snapshot_limits() const;

    virtual ~Game() = default;
};

} // namespace qknet
