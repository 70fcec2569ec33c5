// The base versions of the game's optional operations: a game that takes no
// snapshots and hashes its whole state.

#include "net/game.h"

namespace qknet {

u64 Game::unhashed_prefix() const { return 0; }

void Game::set_peer_text(const std::string&) {}

u32 Game::fingerprint() const { return 0; }

void Game::write_tail(u32, std::vector<unsigned char>& out) { out.clear(); }

bool Game::load_snapshot(const std::vector<unsigned char>& state, const std::vector<unsigned char>&, u32) {
    return load(state);
}

SnapshotLimits Game::snapshot_limits() const { return {}; }

} // namespace qknet
