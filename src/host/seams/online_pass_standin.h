#pragma once
// Stand-in for the host's online pass: each pass moves the online activity on
// and logs the notices it queued (the HUD's toasts and banners come with it).
// TODO: online pass: the HUD, the banners, the menu poll and the chime.

#include <cstdio>

#include "host/tr/line.h"
#include "online/online.h"

inline void online_pass_standin(Online& online, double now_ms) {
    online.poll(now_ms);
    Online::Notice notice;
    while (online.next_notice(notice))
        std::fprintf(stderr, "online: (notice %d) %s\n", notice.kind, tr::render_english(notice.text).c_str());
}
