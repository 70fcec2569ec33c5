/*
 * Ranks two rooms by a chain of tests, each deciding only when its two values differ, and
 * sort_rooms hands that ranking to a stable sort.
 */
#include "online/menus/room_order.h"

#include <algorithm>

namespace online_menu {

bool room_order(const Online::RoomRow& a, const Online::RoomRow& b, const std::string& my_region) {
    // Compared as bools, so two different nonzero values of playing would fall into the same
    // group.
    if (static_cast<bool>(a.playing) != static_cast<bool>(b.playing)) return !a.playing;
    if (!a.playing) {
        const bool a_near = a.region == my_region;
        const bool b_near = b.region == my_region;
        if (a_near != b_near) return a_near;
        return a.since < b.since;
    }
    if (a.watchers != b.watchers) return a.watchers > b.watchers;
    return a.since < b.since;
}

void sort_rooms(std::vector<Online::RoomRow>& rows, const std::string& my_region) {
    std::stable_sort(rows.begin(), rows.end(), [&my_region](const Online::RoomRow& a, const Online::RoomRow& b) {
        return room_order(a, b, my_region);
    });
}

}  // namespace online_menu
