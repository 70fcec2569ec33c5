#pragma once
// The order in which the room browser shows the lobby's rooms: rooms that can
// be joined first, the player's own region first among them, then the rooms in
// play, the most watched first. The lobby's own list is never reordered.

#include <string>
#include <vector>

#include "online/online.h"

namespace online_menu {

// room_order.cpp

/// True when a is shown before b; a strict weak order, so equal rows keep
/// their lobby order under a stable sort.
bool room_order(const Online::RoomRow& a, const Online::RoomRow& b, const std::string& my_region);
/// Sorts the rows in place (stable; rows are moved, never copied).
void sort_rooms(std::vector<Online::RoomRow>& rows, const std::string& my_region);

}  // namespace online_menu
