// The match's sound under rollback. A frame may run several times, and a
// frame run ahead of the peer's inputs may turn out wrong, so a frame's
// messages are released once its inputs are final; short one-shot effects
// are released at once, ahead of the confirmation, and not a second time
// when the confirmed run makes them again.

#include <algorithm>

#include "netgame/adapter.h"

namespace qk1net {

namespace {

/// Frames forgotten once this old and this far below the emit cursor.
constexpr u64 kept_frames = 64;
constexpr u64 kept_below_cursor = 8;
/// take_heard looks this many frames either side.
constexpr u32 heard_reach = 4;

void append_all(const message_list& messages, std::vector<u8>& out) {
    for (const std::vector<u8>& m : messages) out.insert(out.end(), m.begin(), m.end());
}

} // namespace

void Adapter::reset_match_sound(u32 first) {
    sound_frames.clear();
    emit_cursor = first;
    pending_watch_sound.clear();
    tail.clear();
    resync = false;
}

void Adapter::collect_sound(std::vector<u8>& out) {
    sound_collected = true;
    out.clear();
    if (frame == 0 && !boot_sound.empty()) {
        out.swap(boot_sound);
        boot_sound.clear();
    }
    const u32 confirmed = confirmed_count ? confirmed_count() : 0xFFFFFFFF;

    sound_frame& r = sound_frames[frame];
    u8 status = r.status;
    std::vector<u8> partial = r.partial;
    message_list messages;
    split_messages(captured, status, partial, messages);
    captured.clear();

    if (keep_tail) {
        while (!tail.empty() && tail.back().frame >= frame) tail.pop_back();
        tail_record record{frame, {}};
        append_all(messages, record.bytes);
        tail.push_back(std::move(record));
        while (tail.size() > tail_room) tail.pop_front();
    }
    sound_frame& next = sound_frames[frame + 1];
    next.status = status;
    next.partial = std::move(partial);

    const bool first = !r.simulated;
    r.simulated = true;
    r.messages = std::move(messages);
    r.has_music = std::any_of(r.messages.begin(), r.messages.end(),
                              [](const std::vector<u8>& m) { return !is_effect(m); });
    const u32 limit = std::min(frame + 1, confirmed);
    if (first) r.was_ahead = frame >= confirmed;
    for (; emit_cursor < limit; ++emit_cursor) emit_sound(emit_cursor, out);

    if (first && frame >= confirmed && !r.messages.empty()) {
        // The frame runs ahead of the confirmed inputs.
        bool music_before = false;
        for (auto it = sound_frames.lower_bound(emit_cursor); it != sound_frames.end() && it->first < frame; ++it)
            music_before = music_before || (it->second.simulated && it->second.has_music);
        if (r.has_music) {
            ++held_music_frames;
            most_frames_ahead = std::max(most_frames_ahead, frame + 1 - std::max(confirmed, emit_cursor));
        } else if (music_before) {
            ++held_effect_frames;
        } else {
            append_all(r.messages, out);
            r.heard_early = r.messages;
        }
    }

    while (!sound_frames.empty()) {
        const u64 f = sound_frames.begin()->first;
        if (f + kept_frames >= frame || f + kept_below_cursor >= emit_cursor) break;
        sound_frames.erase(sound_frames.begin());
    }
}

void Adapter::emit_sound(u32 n, std::vector<u8>& out) {
    const auto it = sound_frames.find(n);
    if (it == sound_frames.end()) return;
    const sound_frame& f = it->second;
    for (const std::vector<u8>& m : f.messages) {
        const bool effect = is_effect(m);
        if (effect && take_heard(n, m)) continue;
        if (effect && f.was_ahead) ++late_effects;
        out.insert(out.end(), m.begin(), m.end());
    }
    // What frame n - 4 released early and no confirmed frame made was never heard right.
    if (n >= heard_reach)
        if (const auto old = sound_frames.find(n - heard_reach); old != sound_frames.end()) {
            unheard_effects += old->second.heard_early.size();
            old->second.heard_early.clear();
        }
}

bool Adapter::take_heard(u32 n, const std::vector<u8>& message) {
    const auto take_from = [&](u64 f) {
        if (f > 0xFFFFFFFF) return false;
        const auto it = sound_frames.find(static_cast<u32>(f));
        if (it == sound_frames.end()) return false;
        message_list& heard = it->second.heard_early;
        const auto m = std::find(heard.begin(), heard.end(), message);
        if (m == heard.end()) return false;
        heard.erase(m);
        return true;
    };
    if (take_from(n)) return true;
    for (u32 i = 1; i <= heard_reach; ++i)
        if ((n >= i && take_from(n - i)) || take_from(u64{n} + i)) return true;
    return false;
}

void Adapter::release_sound(std::vector<u8>& out) {
    if (catching_up && frame != 0) {
        // Every frame, empty or not, so that a watcher's sound keeps its frames.
        if (watch_sound_out) watch_sound_out(out);
        else resync = resync || !out.empty();
        return;
    }
    if (out.empty() || !sound_out) return;
    if (resync) {
        // Bytes were dropped: start again at a status byte.
        out.erase(out.begin(), std::find_if(out.begin(), out.end(), [](u8 b) { return b >= 0x80; }));
        resync = false;
        if (out.empty()) return;
    }
    sound_out(out);
}

} // namespace qk1net
