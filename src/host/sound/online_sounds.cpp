// The match sound holder's hooks in the netplay adapter, and its end.

#include "host/sound/online_sounds.h"

#include "netgame/adapter.h"

void online_sounds::install(qk1net::Adapter& a) {
    match = std::make_unique<match_sound>();
    match_sound& m = *match;
    a.sound_out = [&m](std::vector<u8>& bytes) { m.take_bytes(bytes); };
    a.watch_sound_out = [&m](std::vector<u8>& bytes) { m.take_frame(bytes); };
    a.sound_played = [&m] { return m.queued_frames(); };
}

void online_sounds::give_back(kestrel& board) {
    if (match) match->give_back(board);
}
