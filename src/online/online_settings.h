#pragma once
// The player's online settings, kept in the host's settings record and copied
// into the online client at every start, and the rules of a room the player
// creates.

#include <functional>
#include <string>

#include "core/common/types.h"

/// The rules a player gives a room it creates.
struct RoomRules {
    bool side = false;    ///< the winner may change side
    bool vexel = false;   ///< the boss fighter allowed
    bool custom = false;  ///< kept in the file, never sent
    bool stage = true;    ///< the challenger's stage select
    bool random = false;  ///< random fighters
    s32 max = 0;          ///< players at most, 0..32; 0 no limit
    bool change = false;  ///< the winner may change character
};

/// The player's online settings.
struct OnlineSettings {
    std::string name;      ///< cleaned as a player name
    s32 delay = -1;        ///< input delay, -1..10; negative: automatic
    s32 connection = 1;    ///< 0..2
    s32 port = 7700;       ///< hosting by address, 1024..65535
    std::string address;   ///< the host address of joining by address (cleaned)
    std::string lobby;     ///< empty: the built-in service address; else https:// or http://, at most 200
    u8 hide_ip = 0;        ///< relay only
    s32 max_ping = 0;      ///< 0..1000
    u8 chime = 1;
    std::string ziraved;   ///< the fighter setting
    std::string look;                                    ///< player 1's look name; not stored
    std::function<bool(const std::string&)> look_known;  ///< whether a look name exists; not stored
    std::string room_name;   ///< cleaned as a room name
    s32 room_listed = 0;     ///< 0..2
    s32 rooms_show = 0;      ///< 0..2
    u8 quick_listed = 1;
    RoomRules rules;
};
