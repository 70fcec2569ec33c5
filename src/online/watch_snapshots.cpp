// A late watcher's start from the host's snapshot: the lobby asked which
// snapshot it holds, one pending waited for a while, the record downloaded on
// a thread of its own and loaded into the player when it is far enough ahead
// of what the player reached from the start.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>

#include "net/http/http.h"
#include "net/json.h"
#include "net/watch_player.h"
#include "online/lobby_texts.h"
#include "online/online.h"
#include "online/watch_streams.h"

namespace {

namespace w = qknet::watch;

/// A snapshot nearer than this to the player's frame is not worth its download.
constexpr s64 worth_frames = 600;

}  // namespace

// Runs one step of the snapshot start on each pass, with snap_state saying where it stands: 0 not
// asked, 1 asked, 2 downloading, 4 told to wait and asking again, 3 settled for this match. The
// lobby's answer leads to a download, a wait or state 3, and a finished download goes into the
// player unless it has caught up by then. Every failure ends in state 3, with the match played on
// from its start. watch_poll holds back the stream and the frame requests in states 1 and 2, so
// neither may last without a limit.
void Online::snap_poll() {
    if (!watch_player || snap_state == 3) return;
    w::Player& p = *watch_player;
    // watch_title fills watch_header when the start is read; until then its snap flag may still be
    // the last match's, so nothing is asked while the player is only made.
    if (p.state == w::Player::made || p.state == w::Player::over || p.state == w::Player::failed ||
        p.state == w::Player::bad_start)
        return;
    const double now = now_ms;
    const std::string question = lobby + "/v1/watch/snap?w=" + watch_code + "&m=" + hex64(watch_match);
    const auto settle = [this](const std::string& reason) {
        snap_state = 3;
        online_log("watching: " + reason + ": the match from its start");
    };
    const auto download = [&](s64 frame) {
        snap_state = 2;
        auto get = std::make_shared<SnapGet>();
        get->began_ms = now;
        snap_get = get;
        const qknet::SnapshotLimits limits = adapter.snapshot_limits();
        // The thread shares the cancel token but not the record: once snap_get is dropped, the
        // record's destructor can cancel the transfer this thread is waiting in. The limits are
        // copied first so that the thread doesn't touch the adapter.
        std::thread([held = std::weak_ptr<SnapGet>(get), cancel = get->cancel,
                     url = question + "&f=" + std::to_string(frame), limits] {
            const qknet::http::Answer a = qknet::http::request("GET", url, "", 60000, 0x1001000, cancel);
            const std::shared_ptr<SnapGet> get = held.lock();
            if (!get) return;  // let go meanwhile: nobody waits for it
            get->status = a.status;
            get->packed = a.body.size();
            if (a.status == 200)
                get->ok = w::unpack_snapshot({reinterpret_cast<const u8*>(a.body.data()), a.body.size()},
                                             get->snapshot, limits.min, limits.max);
            get->done.exchange(true);
        }).detach();
    };

    if (snap_state == 0) {
        if (!no_snapshots && watch_header.snap) {
            snap_state = 1;
            // Stamped for the first question only, not for the repeats in state 4, so the 90 s
            // limit and the logged delay count from here.
            snap_asked_ms = now;
            snap_fetch = fetch("GET", question, "", 5000, 4096);
        } else {
            snap_state = 3;
        }
        return;
    }
    if (snap_state == 4 && !snap_fetch && now >= snap_next_ms) snap_fetch = fetch("GET", question, "", 5000, 4096);
    if ((snap_state == 1 || snap_state == 4) && snap_fetch && snap_fetch->done.load()) {
        // The move empties snap_fetch, which is what lets state 4 send its next question.
        const std::shared_ptr<Fetch> a = std::move(snap_fetch);
        qknet::json::Value v;
        if (a->status != 200 || !qknet::json::parse(a->body, v, {8, 64}) || v.kind != qknet::json::kind_object) {
            settle("no snapshot (the lobby has none)");
            return;
        }
        const qknet::json::Value& fv = v.get("frame");
        // Clamped before the cast, since converting a double outside the range of s64 is
        // undefined. A missing or non-numeric frame becomes -1, which can't start a download.
        const s64 f = fv.kind == qknet::json::kind_number
                          ? static_cast<s64>(std::clamp(fv.number, -1.0, 1000000000.0))
                          : -1;
        const qknet::json::Value& pv = v.get("pending");
        const bool pending = pv.kind == qknet::json::kind_bool && pv.flag;
        if (!pending) {
            // With the player at frame 100, a snapshot at 700 is refused and one at 701 is
            // downloaded.
            if (f >= 0 && f > s64{p.next} + worth_frames)
                download(f);
            else
                settle("no snapshot needed");
        } else if (!watch_caught_up && now - snap_asked_ms < 90000) {
            // Remembered for the branch below, which runs once the 90 s are over or the player has
            // caught up, and tries this frame if it is still far enough ahead.
            snap_pending = static_cast<s32>(std::min<s64>(f, 0x7FFFFFFF));
            snap_state = 4;
            snap_next_ms = now + 1000;
        } else if (snap_pending >= 0 && snap_pending > s64{p.next} + worth_frames) {
            download(snap_pending);
        } else {
            settle("caught up from the start before the snapshot came");
        }
        return;
    }
    // Each wait for bytes has its time-out; the whole download has this one too, or a
    // byte now and then would hold the frames and the stream back for good.
    if (snap_state == 2 && snap_get && !snap_get->done.load() && now - snap_get->began_ms > SnapGet::deadline_ms) {
        snap_get.reset();
        snap_state = 3;
        online_log("watching: the snapshot couldn't be had (not whole in 60 s): the match from its start");
        return;
    }
    if (snap_state == 2 && snap_get && snap_get->done.load()) {
        const std::shared_ptr<SnapGet> get = std::move(snap_get);
        // Settled before the result is looked at, so no outcome below can start a second download.
        snap_state = 3;
        if (!get->ok) {
            online_log("watching: the snapshot couldn't be had (" + std::to_string(get->status) +
                       "): the match from its start");
            return;
        }
        if (watch_caught_up) {
            online_log("watching: caught up from the start before the snapshot came");
            return;
        }
        // Read before the load, which may move the player, so the log can say where it stood.
        const u32 was = p.next;
        if (!p.load_snapshot(get->snapshot)) {
            online_log("watching: the host's snapshot wasn't taken (" + p.error + ")" +
                       (p.state == w::Player::failed ? "" : ": the match from its start"));
            return;
        }
        char line[256];
        std::snprintf(line, sizeof line,
                      "watching: from the host's snapshot at frame %u (%.2f MB, %.1f s after asking): the match "
                      "from there, not from its start (this one was at frame %u)",
                      get->snapshot.frame, static_cast<double>(get->packed) / 1000000.0,
                      (now - snap_asked_ms) / 1000.0, was);
        online_log(line);
        // A stream opened while the snapshot was pending asked for frames from an older count.
        // Stopping it and clearing the retry time lets stream_poll open a new one at once, from
        // what the player has now.
        stream_stop();
        stream_try_ms = 0;
    }
}
