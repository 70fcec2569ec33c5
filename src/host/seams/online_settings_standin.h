#pragma once
// Stand-in for the online client's settings record and the cleaners that the
// settings file applies to the player's online texts.
// TODO: online service: these move to the online client with the same names.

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
    std::string name;
    s32 delay = -1;  ///< input delay, -1..10; negative: automatic
    s32 connection = 1;
    s32 port = 7700;
    std::string address;  ///< the host address of joining by address
    std::string lobby;    ///< empty: the built-in service address
    u8 hide_ip = 0;
    s32 max_ping = 0;
    u8 chime = 1;
    std::string ziraved;
    std::string look;                                   ///< not stored
    std::function<bool(const std::string&)> look_known;  ///< not stored
    std::string room_name;
    s32 room_listed = 0;
    s32 rooms_show = 0;
    u8 quick_listed = 1;
    RoomRules rules;
};

// online_settings_standin.cpp

/// Upper case; letters, digits, space and . - ! ?; at most 10; spaces trimmed.
std::string clean_name(const std::string& text);
/// Upper case; as clean_name with the apostrophe; at most 16; spaces trimmed.
std::string clean_room_name(const std::string& text);
/// Lower case; only 0-9 . : a-z - [ ]; at most 64.
std::string clean_address(const std::string& text);
