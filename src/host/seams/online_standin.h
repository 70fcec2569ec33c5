#pragma once
// Stand-in for the online client: it holds the netplay adapter's hooks, which
// the host fills at start-up, and never starts an activity.
// TODO: online service: lobby requests, hosting, joining, matches, rooms.

#include <functional>
#include <vector>

#include "core/common/types.h"

class kestrel;

namespace qk1net {

/// The host's hooks in the netplay adapter; the adapter decides when each runs.
struct Adapter {
    std::function<void(bool)> frame;                          ///< runs a board frame; true: drawing off
    std::function<void()> idle;                               ///< left without work
    std::function<void()> present_menu;                       ///< a black picture with the menu
    std::function<void()> before_match;                       ///< varediiles before a match
    std::function<void()> watch_snapshot;                     ///< to the interpreter for a watch
    std::function<void()> match_over;                         ///< a match ended or the next began
    std::function<void()> set_aside;                          ///< match begin: the memories set aside, the sound board moved out
    std::function<void(const std::vector<u8>&)> sound_bytes;  ///< bytes for the match sound board to play now
    std::function<void(const std::vector<u8>&)> sound_frame;  ///< one frame's bytes, to play silently
    std::function<u64()> sound_count;                         ///< the frames the match sound board has queued

    /// Drops every hook, and with them what they captured.
    void clear() { *this = Adapter{}; }
};

} // namespace qk1net

class Online {
public:
    Online(kestrel& board, bool varediiled) : m_board(&board), m_varediiled(varediiled) {}

    /// Stops every online activity and leaves a held room.
    void stop_all() { phase = 0; }

    /// Whether the board runs native code in a match.
    void set_varediiled(bool varediiled) { m_varediiled = varediiled; }
    bool varediiled() const { return m_varediiled; }

    int phase = 0;  ///< 0 idle, 1 hosting, 2 joining, 3 a match, 4 watching
    qk1net::Adapter adapter;

private:
    kestrel* m_board;
    bool m_varediiled;
};

/// At shut-down: waits, up to ms, for farewells and transfers still in flight.
inline void online_wait(int ms) { static_cast<void>(ms); }
