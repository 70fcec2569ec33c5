// A watch or a match whose state stopped the game's code. The state came
// from outside (a host's snapshot, a peer's start), so it ends that activity
// only: the player's own game, kept aside, comes back as any end brings it.

#include <string>

#include "online/lobby_texts.h"
#include "online/online.h"
#include "online/room2.h"
#include "tr/line.h"

void Online::game_stopped(const std::string& where) {
    const tr::line at = tr::line::from_text(where);
    if (phase == 4) {
        const tr::line why(tr::WATCH_GAME_STOPPED, {{"where", at}});
        if (Room2* m = room2->member.get()) {
            // The table's watch is not tried again: it would load the same state.
            watch_log(": " + tr::render_english(why));
            m->watch_table = false;
            stop_activity(false, 0);
            notices.push_back({7, why});
            return;
        }
        watch_failed(why);
        return;
    }
    if (phase != 3) return;
    online_log("the game's code stopped at " + where + " in the match: the match ended");
    match_ended(tr::line(tr::MATCH_GAME_STOPPED, {{"where", at}}), false);
    notices.push_back({1, last_match.end_text});
    stop_activity(true, 0);
}
