// libFuzzer target over what a watcher takes from the lobby's live stream:
// the bytes cut into chunks as the input's first byte says, split into
// records, each read as a relayed frames record and given to a player of a
// small game, which then runs its frames due. Whatever the bytes: no record
// past the bound, nothing pending past one record and one chunk, no frame run
// past what was received, and the player's state one of its own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/game.h"
#include "net/watch_live.h"
#include "net/watch_player.h"
#include "net/watch_records.h"

namespace {

namespace w = qknet::watch;

class Tiny : public qknet::Game {
public:
    std::vector<unsigned char> state = std::vector<unsigned char>(16, 0);
    bool begin(const std::vector<unsigned char>&) override {
        std::fill(state.begin(), state.end(), 0);
        return true;
    }
    void save(std::vector<unsigned char>& out) override { out = state; }
    bool load(const std::vector<unsigned char>& s) override {
        if (s.size() != state.size()) return false;
        state = s;
        return true;
    }
    void step(const std::uint16_t inputs[2], bool, const qknet::Session&) override {
        state[inputs[0] % 16] ^= static_cast<unsigned char>(inputs[1]);
        state[15] += 1;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t chunk = std::size_t{data[0]} + 1;
    ++data;
    --size;
    Tiny game;
    w::Player player(game, w::Timing{});
    double clock = 0;
    player.clock = [&clock] { return clock += 0.5; };
    w::Start start;
    start.match = 7;
    player.start(start);
    w::LiveSplitter splitter;
    double now = 0;
    for (std::size_t at = 0; at < size; at += chunk) {
        const std::size_t n = std::min(chunk, size - at);
        const bool going = splitter.take(data + at, n, [&](std::vector<u8>&& record) {
            if (record.empty() || record.size() > w::max_live_record) __builtin_trap();
            w::RelayedFrames r;
            if (w::read_frames(record, r)) {
                // Half the records are this match's, whatever they said.
                if (r.match & 1) r.match = 7;
                player.add_frames(r, now);
            }
            return true;
        });
        if (splitter.pending() > w::max_live_record + 4 + n) __builtin_trap();
        now += 17;
        player.now = now;
        player.frames_due(nullptr, -1);
        if (player.next > player.received() && player.snapshot_frame == 0) __builtin_trap();
        if (player.state < w::Player::made || player.state > w::Player::bad_start) __builtin_trap();
        if (!going) break;
    }
    return 0;
}
