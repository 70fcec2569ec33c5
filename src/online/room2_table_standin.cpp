// Stand-ins for the rooms' table: regathering the link, seating and watching
// the table and the decision of a match. The seat check so
// far only announces this member's ready check (and sets the test hook's
// press time).
// TODO: rooms at the table replace these.

#include "online/lobby_texts.h"
#include "online/room2.h"

void Online::room2_regather() {}

void Online::room2_seat_check() {
    Room2* m = room2->member.get();
    if (!m || m->stage != 2 || !m->state_applied) return;
    if (!m->check_asks) {
        m->check_announced = false;
        return;
    }
    if (m->check_announced) return;
    room2_log("Rooms 2: getting ready: seated in " +
              std::to_string(static_cast<long long>((m->check_deadline - now_ms) / 1000.0 + 0.5)) +
              " s (AWAY: the menu's SKIP THIS TURN)");
    m->check_announced = true;
    m->check_answered = false;
    notices.push_back({5, tr::line(tr::ROOM2_CHIP_YOUR_TURN)});
    m->test_press_at = room2_ready_env == "now" || room2_ready_env == "esc" ? now_ms + 1000 : 0;
}

void Online::room2_decided() {}
