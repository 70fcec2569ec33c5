// The watcher's live stream of frames: the lobby's WebSocket first, its HTTPS
// stream once a WebSocket was refused, each falling back to polling while it
// doesn't run. Records are read off the main thread; what waits for the main
// thread is bounded in count and bytes, a pass takes a bounded share of it,
// and a lobby that sends faster than that is cut off like a slow stream (the
// frames are polled meanwhile).

#include <algorithm>
#include <thread>

#include "net/http/http.h"
#include "net/json.h"
#include "net/watch_live.h"
#include "online/lobby_texts.h"
#include "online/online.h"
#include "online/release_apart.h"
#include "online/watch_streams.h"

namespace {

namespace w = qknet::watch;

constexpr qknet::json::Limits message_limits{8, 256};

/// The watch WebSocket's bounds: its messages are relayed records of at most 2048 frames.
qknet::http::SocketLimits socket_limits() {
    qknet::http::SocketLimits l;
    l.max_message = 1u << 20;
    l.max_waiting = Online::Stream::max_records;
    l.max_waiting_bytes = Online::Stream::max_bytes;
    return l;
}

}  // namespace

bool read_watch_message(std::string_view data, bool binary, Online::WatchMessage& out) {
    if (binary) {
        out.kind = 1;
        return w::read_frames({reinterpret_cast<const u8*>(data.data()), data.size()}, out.frames);
    }
    out.kind = 2;
    return qknet::json::parse(data, out.json, message_limits) && out.json.kind == qknet::json::kind_object;
}

void Online::stream_stop() {
    release_apart(watch_ws);
    if (watch_stream) {
        watch_stream->stop.exchange(true);
        watch_stream->cancel->cancel();
        watch_stream.reset();
    }
    if (watch_player) watch_player->streaming = false;
}

void Online::stream_poll() {
    const double now = now_ms;
    w::Player& p = *watch_player;
    // A bounded share each pass: a lobby that sends as fast as it can never holds up a pass.
    std::size_t taken = 0, hashes = 0;
    const auto room_left = [&] { return taken < watch_records_per_pass && hashes < watch_hashes_per_pass; };
    stream_taken = 0;
    const auto take_frames = [&](const w::RelayedFrames& r) {
        ++taken;
        hashes += r.frames.hashes.size();
        p.add_frames(r, now);
        watch_watchers = static_cast<s32>(std::min<u32>(r.watchers, 10000000));
    };

    if (watch_stream) {
        Stream& s = *watch_stream;
        while (room_left()) {
            Stream::Record r;
            {
                const std::lock_guard lock(s.mutex);
                if (s.queue.empty()) break;
                r = std::move(s.queue.front());
                s.queue.pop_front();
                s.bytes -= r.bytes;
            }
            lobby_answer_ms = now;
            if (r.read) take_frames(r.frames);
            else ++taken;
        }
        stream_taken = static_cast<u32>(taken);
        // What an ended stream still holds goes with it: the frames are polled from the player's count.
        if (s.ended.load()) {
            const s32 status = s.status;
            stream_try_ms = now + (status == 429 ? 60000 : 3000);
            online_log("watching: the stream ended (" + std::to_string(status) + "): asking for the frames meanwhile");
            stream_stop();
        }
        return;
    }

    if (watch_ws) {
        const s32 state = watch_ws->state();
        WatchMessage m;
        bool drained = false;
        while (watch_ws && room_left()) {
            if (!watch_ws->take(m)) {
                drained = true;
                break;
            }
            lobby_answer_ms = now;
            if (m.kind == 2) {
                ++taken;
                if (m.json.get("error").string() == "off") {
                    watch_failed(tr::line(tr::WATCH_OFF));
                    return;
                }
                watch_fields(m.json);
            } else if (m.kind == 1) {
                take_frames(m.frames);
                ws_frames_ms = now;
            }
            m = WatchMessage{};
        }
        stream_taken = static_cast<u32>(taken);
        if (!watch_player) return;
        if (state == 1) {
            watch_player->streaming = now - std::max(ws_frames_ms, ws_made_ms) < 45000;
            seen_due_ms = std::max(seen_due_ms, now + 15000);
        } else if (state == 2 && drained) {
            // A closed socket's messages are all taken before it is given up.
            const s32 status = watch_ws->status();
            online_log(std::string("watching: the WebSocket ") +
                       (status == 429 ? std::string("wasn't taken (busy)") : "ended (" + watch_ws->error() + ")") +
                       ": asking over HTTPS meanwhile");
            release_apart(watch_ws);
            if (status == 101)
                stream_try_ms = now + 3000;
            else
                ws_given_up = 1;
            watch_player->streaming = false;
        }
        return;
    }

    if (!watch_live || now < stream_try_ms || p.state < w::Player::filling || p.state == w::Player::over ||
        lobby_done)
        return;
    const std::string query = "?w=" + watch_code + "&m=" + hex64(watch_match) +
                              "&from=" + std::to_string(p.received()) + "&s=" + watcher_id;
    if (!ws_given_up) {
        watch_ws = std::make_shared<qknet::http::ReadSocket<WatchMessage>>(lobby + "/v1/watch/ws" + query,
                                                                           socket_limits(), read_watch_message);
        ws_made_ms = now;
        ws_frames_ms = 0;
        return;
    }
    auto stream = std::make_shared<Stream>();
    watch_stream = stream;
    p.streaming = true;
    std::thread([stream, url = lobby + "/v1/watch/live" + query] {
        w::LiveSplitter splitter;
        const auto push = [&stream](std::vector<u8>&& bytes) {
            // Read here, off the main thread: what it costs grows with what the lobby sends.
            Stream::Record record;
            record.bytes = bytes.size();
            record.read = w::read_frames(bytes, record.frames);
            const std::lock_guard lock(stream->mutex);
            // Past the bounds the lobby sends faster than the watcher takes: cut off.
            if (stream->queue.size() >= Stream::max_records || stream->bytes + record.bytes > Stream::max_bytes)
                return false;
            stream->bytes += record.bytes;
            stream->queue.push_back(std::move(record));
            return true;
        };
        const qknet::http::Answer a = qknet::http::stream(
            url,
            [&](const char* data, std::size_t size) {
                if (stream->stop.load()) return false;
                return splitter.take(reinterpret_cast<const u8*>(data), size, push);
            },
            8000, 15000, stream->cancel);
        stream->status = a.status;
        stream->error = a.error;
        stream->ended.exchange(true);
    }).detach();
}
