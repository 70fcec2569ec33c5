#pragma once
// The frame loop's online record: the command-line start and the test starts
// made once, the system bits a refused online step keeps for the next,
// whether the board is an online match's, the match on screen and the test
// story's state.

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "core/common/types.h"
#include "host/frame/room2_test_hooks.h"
#include "host/online/online_hud.h"
#include "host/startup/start_switches.h"

struct online_loop_state {
    bool command_line_done = false;  ///< "--host" or "--join" was acted on
    bool tests_read = false;         ///< the QK1_ test starts' switches were read
    std::string test_watch_code;     ///< QK1_WATCH_CODE
    std::string test_random;         ///< QK1_RANDOM
    std::string test_join_code;      ///< QK1_JOIN_CODE
    std::string test_host_room;      ///< QK1_HOST_ROOM
    bool test_host_public = false;   ///< QK1_HOST_PUBLIC
    std::string test_room2_enter;    ///< QK1_ROOM2_ENTER: a room code
    bool test_room2_create = false;  ///< QK1_ROOM2_CREATE
    bool test_room2_rule_change = false;  ///< QK1_ROOM2_RULE_CHANGE
    u16 held_bits = 0;               ///< the system bits (0x300) of a word no step took
    bool online_board = false;       ///< the board is an online match's, from its start on
    /// A watched match's picture isn't ready (none yet, or catching up): the
    /// game's picture isn't shown. Written by the online pass, read by the drawing.
    std::atomic<bool> watch_picture_hidden{false};
    bool menu_first_done = false;    ///< the online menu opened once (this build's identity written)
    online_hud hud;                  ///< the online pass's values: the match on screen
    bool story_read = false;             ///< QK1_TEST_STORY_AT's list was taken
    // Each list's entries count from its moment (ms), which a "shows:" entry's page moves on.
    std::vector<story_entry> story;      ///< its entries not acted on yet
    s64 story_from = 0;                  ///< the start
    std::vector<story_entry> match_story; ///< its "match:" entries, timed from the match on screen
    s64 match_story_from = -1;           ///< when the match came on screen (ms); -1 not yet
    std::vector<story_entry> room_story; ///< its "room:" entries, timed from this program first in a room
    s64 room_story_from = -1;            ///< when it was first in a room (ms); -1 not yet
    std::vector<story_entry> over_story;  ///< its "over:" entries, timed from the match leaving the screen
    s64 over_story_from = -1;            ///< when the first match left the screen (ms); -1 not yet
    std::deque<std::string> story_texts; ///< texts pushed as text input, kept for their events
    /// Entries due and not acted on yet, each with its prefix: one acts a pass,
    /// so that what an entry pressed has been taken before the next reads the page.
    std::deque<std::pair<story_entry, const char*>> story_due;
    std::string pending_shot;            ///< a test shot's name, written at the pass's picture step
    room2_test_hooks room2_tests;        ///< the rooms' test bot and select shots
};
