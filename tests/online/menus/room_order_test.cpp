// The browser's order of the lobby's rooms: open rooms first (the player's
// region, then the older), rooms in play after (the most watched, then the
// older); equal rows keep the lobby's order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "online/menus/room_order.h"

namespace {

using Row = Online::RoomRow;

// The id goes into the name, which is how order() reports the sorted rows, and the other arguments
// are the keys the cases vary. Every other field keeps its default.
Row room(const char* id, bool playing, const char* region, int watchers, int since) {
    Row r;
    r.name = id;
    r.playing = playing;
    r.region = region;
    r.watchers = watchers;
    r.since = since;
    return r;
}

// Takes the rows by value because sort_rooms sorts in place, so the constant case tables stay as
// written. Only the names come back, which is enough to compare an order.
std::vector<std::string> order(std::vector<Row> rows, const std::string& my_region) {
    online_menu::sort_rooms(rows, my_region);
    std::vector<std::string> out;
    for (const Row& r : rows) out.push_back(r.name);
    return out;
}

TEST(RoomOrder, TheListsInTheirOrder) {
    struct Case {
        const char* why;
        std::vector<Row> rows;
        const char* my_region;
        std::vector<std::string> want;
    };
    // The last case shows which keys count for which kind of room. Rooms 2 and 4 are open with the
    // same region and since, and 4 stays second despite its 9 watchers. Rooms 1, 3 and 5 tie on 3
    // watchers and since 7, and the NA region of 3 moves nothing.
    const Case cases[] = {
        {"empty", {}, "EU", {}},
        {"one row", {room("a", true, "", 0, 0)}, "EU", {"a"}},
        {"in play: more watchers, then the smaller since",
         {room("5/30", true, "", 5, 30), room("0/10", true, "", 0, 10), room("5/20", true, "", 5, 20)},
         "",
         {"5/20", "5/30", "0/10"}},
        {"open: the player's region beats a smaller since",
         {room("far", false, "NA", 0, 1), room("near", false, "EU", 0, 500)},
         "EU",
         {"near", "far"}},
        {"no region for the player: open rooms without one first",
         {room("na", false, "NA", 0, 1), room("none", false, "", 0, 9)},
         "",
         {"none", "na"}},
        {"open, both elsewhere: the smaller since",
         {room("late", false, "NA", 0, 9), room("early", false, "AS", 0, 2)},
         "EU",
         {"early", "late"}},
        {"an open room before any room in play",
         {room("play", true, "EU", 1000, 0), room("open", false, "NA", 0, 10000000)},
         "EU",
         {"open", "play"}},
        {"equal keys keep the lobby's order",
         {room("1", true, "", 3, 7), room("2", false, "EU", 0, 4), room("3", true, "NA", 3, 7),
          room("4", false, "EU", 9, 4), room("5", true, "", 3, 7)},
         "EU",
         {"2", "4", "1", "3", "5"}},
    };
    for (const Case& c : cases) EXPECT_EQ(order(c.rows, c.my_region), c.want) << c.why;
}

TEST(RoomOrder, IsAStrictWeakOrder) {
    // Irreflexive and asymmetric over a mix of every key, so a sort may rely on it.
    std::vector<Row> rows;
    // Two states, three regions, two watcher counts and two ages make 24 rows. The names stay
    // empty, since the rows differ by their keys alone.
    for (bool playing : {false, true})
        for (const char* region : {"", "EU", "NA"})
            for (int watchers : {0, 3})
                for (int since : {0, 5}) rows.push_back(room("", playing, region, watchers, since));
    // Both loops run over the same list, so 576 ordered pairs are tried, each row against itself
    // included.
    for (const Row& a : rows) {
        EXPECT_FALSE(online_menu::room_order(a, a, "EU"));
        for (const Row& b : rows)
            EXPECT_FALSE(online_menu::room_order(a, b, "EU") && online_menu::room_order(b, a, "EU"));
    }
}

}  // namespace
