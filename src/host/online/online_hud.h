#pragma once
// The host's values for an online match on screen: what the online pass keeps
// from one pass to the next (the presentation of a match, the names on the
// plates, the overlay's prompts, cards and panel) and the players' flags.
// One record, held in the frame loop's online record. Main thread only.

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "core/common/types.h"
#include "host/menu/menu_hud.h"
#include "host/online/player_flags.h"

struct online_hud {
    // The match's presentation.
    bool match_on = false;                      ///< an online match or watch is on screen
    std::array<std::string, 2> names;           ///< the plates' names, player 1 first
    std::array<std::string, 2> countries;       ///< two-letter codes
    std::array<std::string, 2> streaks;         ///< the win-streak texts, worked out each pass
    std::array<std::string, 2> shown_streaks;   ///< the streak texts last given to the board
    u32 shown_mask = 0xFFFFFFFFu;               ///< the player mask last given to the board; all bits: update
    bool menu_closed_for_match = false;         ///< the pass closed the menu when a match began
    bool test_room2_read = false;               ///< QK1_TEST_HUD_ROOM2 was read
    bool test_room2_set = false;
    std::string test_room2;
    /// The chime at a volume (0..1; 0 only flashes the window); empty: the host's own.
    std::function<void(float volume)> chime;

    // The overlay: prompts, banner, cards, the connection line and the online page.
    bool dropped_latch = false;   ///< the dropped-connection card is on
    int prompt_state = 0;         ///< the Start prompt state last logged
    u64 prompt4_since = 0;        ///< when the current run of state 4 began; 0 none
    bool net_ok = false;          ///< the last panel fill succeeded
    u64 net_ms = 0;               ///< when it last ran
    u64 last_refresh_ms = 0;      ///< the online page's last refresh
    s32 last_phase = 0;           ///< the phase at the end of the last pass
    std::string shown_code;       ///< the room code text at the end of the last pass
    std::string shown_status;     ///< the status last shown on the online page while hosting or joining
    net_stats stats;              ///< the connection panel's record

    // A room's member: idle at the room, the ready check, the table card.
    u64 alone_since = 0;          ///< when the current idle period began; 0 none
    bool alone_opened = false;    ///< the room's page was opened for a member alone at the table
    bool page_pushed = false;     ///< the online page was pushed on the menu open now (or opened by the pass)
    bool auto_page = false;       ///< the open menu was opened by the pass for a member alone at the table
    bool menu_was_open = false;   ///< the menu's open flag at the end of the last pass
    u64 ready_since = 0;          ///< when the first ready-check banner showed; 0 none
    bool shot_taken = false;      ///< QK1_ROOM2_SHOT fired
    bool ready_shot = false;      ///< a test shot of the ready banner is due
    u64 card_since = 0;           ///< when the table card began; 0 none
    int catchup_pct = -1;         ///< the catch-up percent last shown
    u64 catchup_match = 0;        ///< the watched match that percent belongs to
    bool catchup_small = false;   ///< its backlog was under 300 frames when first seen
    int shown_revision = 0;       ///< the room's revision the online page was last rebuilt for

    /// The players' flags over the picture; made with the first picture that needs them.
    std::unique_ptr<player_flags> flags;
};
