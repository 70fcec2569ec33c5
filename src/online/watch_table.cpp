// Watching a room's table: its matches come and go with the pairs at the
// table, so a watched match that stops moving is let go (the next one is
// taken as the lobby names it), and a table that can't be caught up with is
// given up, the member staying in the room.

#include <string>

#include "net/watch_player.h"
#include "online/online.h"
#include "online/room2.h"
#include "tr/lookup.h"

void Online::watch_let_go(bool same_again) {
    stream_stop();
    watch_player.reset();
    play_fetch.reset();
    snap_fetch.reset();
    snap_get.reset();
    watch_caught_up = 0;
    watch_match = same_again ? 0 : lobby_match;
    // Whatever the board runs until the next match's start is not heard.
    adapter.catching_up = true;
}

bool Online::watch_table_rules() {
    Room2* m = room2->member.get();
    if (!m) return false;
    const double now = now_ms;
    const bool playing = m->table_phase == "PLAYING";
    const auto give_up = [&](const std::string& where) {
        watch_log(": no frame caught up in 30 s (" + where + "): let go");
        m->watch_table = false;
        stop_activity(false, 0);
        notices.push_back({7, tr::line(tr::ROOM2_WATCH_FAILED)});
        return true;
    };

    if (!watch_player) {
        if (watch_caught_up || !playing) {
            table_playing_ms = 0;
            return false;
        }
        if (table_playing_ms == 0) table_playing_ms = now;
        return now - table_playing_ms > 30000 && give_up("no match had");
    }
    table_playing_ms = 0;
    const u32 next = watch_player->next;
    for (int i = 0; i < 2; ++i)
        if (next != table_next[i]) {
            table_next[i] = next;
            table_moved_ms[i] = now;
        }
    // The 30 s count only runs while the table plays and the player is behind.
    if (!playing || watch_caught_up) table_moved_ms[1] = now;

    if (watch_caught_up && now - table_moved_ms[0] > 6000) {
        watch_log(": no frame for 6 s: let go");
        watch_let_go(playing);
        return true;
    }
    if (m->table_phase == "CONNECTING" && watch_stalled()) {
        watch_log(": the next pair connecting: the last match let go");
        watch_let_go(false);
        return true;
    }
    if (!watch_caught_up && playing && now - table_moved_ms[1] > 30000)
        return give_up("at frame " + std::to_string(next) + " of the lobby's " + std::to_string(watch_player->held));
    return false;
}
