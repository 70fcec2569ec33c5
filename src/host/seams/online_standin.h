#pragma once
// Stand-in for the online client: it holds the board's netplay adapter, whose
// hooks the host fills at start-up, and never starts an activity.
// TODO: online service: lobby requests, hosting, joining, matches, rooms.

#include <functional>

#include "netgame/adapter.h"

class kestrel;

class Online {
public:
    Online(kestrel& board, bool varediiled) : adapter(board, varediiled) {}

    /// The game under a match's session: built first, so that it goes last.
    qk1net::Adapter adapter;

    /// Stops every online activity and leaves a held room.
    void stop_all() { phase = 0; }

    /// Whether the board runs native code in a match.
    void set_varediiled(bool varediiled) { adapter.varediiled = varediiled; }
    bool varediiled() const { return adapter.varediiled; }

    int phase = 0;  ///< 0 idle, 1 hosting, 2 joining, 3 a match, 4 watching
    /// A match ended or the next began: the host's part of its end.
    std::function<void()> match_over;
};

/// At shut-down: waits, up to ms, for farewells and transfers still in flight.
inline void online_wait(int ms) { static_cast<void>(ms); }
