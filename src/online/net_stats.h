#pragma once
// The connection panel's record: the online client fills it, the HUD draws it.

#include <string>

/// The connection panel's record, filled by the online client once per refresh.
/// Its reset value is what a default-constructed record holds.
struct net_stats {
    std::string name;           ///< the opponent, or the watching title
    int level = 0;              ///< 0 good, 1 fair, 2 and above poor
    int ping = 0;               ///< ms
    int delay = 0;              ///< input delay, frames
    int rollbacks = 0;          ///< the largest recent rollback, frames
    bool relay = false;
    bool interrupted = false;
    bool details = false;       ///< the second row is wanted
    double jitter = 0;          ///< ms
    double rollback_avg = 0;    ///< frames run again per rollback
    double ahead = 0;           ///< frames this side runs ahead
    double frame = 0;           ///< average work per stepped frame, ms
    int watchers = -1;          ///< -1 unknown or not watched
    bool watching = false;      ///< this side watches
    std::string mid;            ///< the watched match's line (names and games won)
    std::string next;           ///< the room's next player; empty none
    bool next_is_me = false;

    bool operator==(const net_stats&) const = default;
};
