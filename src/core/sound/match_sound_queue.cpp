// The match sound board's queue: pushes, the marker scan, the merge that lets
// the oldest frames go and the trim of the bytes that lost their status.

#include "core/sound/match_sound_queue.h"

#include <algorithm>
#include <bitset>
#include <utility>

namespace {

// Packs a message so that it fits one u64: status 0x90 with data 0x3C and 0x00 and length 3 gives
// 0x0000000300003C90. The length sits above the bytes because a two-byte message and a three-byte
// one ending in 0 would otherwise look the same.
u64 pack_message(u8 status, u8 first, u8 second, u32 length) {
    return static_cast<u64>(status) | (static_cast<u64>(first) << 8) | (static_cast<u64>(second) << 16) |
           (static_cast<u64>(length) << 32);
}

} // namespace

// The status parameter doubles as the running status: 0x90 0x3C 0x40 0x3E 0x40 yields two
// messages, both with status 0x90. A message still unfinished at the end of the bytes is not put
// out.
void match_sound_queue::split_bytes(std::vector<u64>& out, std::span<const u8> bytes, u8 status) {
    bool started = false;
    u8 first = 0;
    for (const u8 b : bytes) {
        if (b >= 0xF8) continue;
        if (b >= 0x80) {
            status = b;
            started = false; // a new status drops an unfinished message
            continue;
        }
        if (started) {
            out.push_back(pack_message(status, first, b, 3));
            started = false;
            continue;
        }
        const u8 kind = status >> 4;
        // Data bytes before any status (0) or after 0xF0-0xF7 belong to no message and are
        // skipped.
        if (kind < 0x8 || kind > 0xE) continue;
        if (kind == 0xC || kind == 0xD) {
            out.push_back(pack_message(status, b, 0, 2));
        } else {
            first = b;
            started = true;
        }
    }
}

// Works in two passes: the backward one marks the survivors, the forward one writes them out in
// their original order. Since b comes after a, its messages win over older ones of the same kind.
std::vector<u8> match_sound_queue::merge(std::span<const u8> a, std::span<const u8> b, u8 b_status) {
    std::vector<u64> messages;
    split_bytes(messages, a, 0);
    split_bytes(messages, b, b_status);

    // From the newest back: the first message of a kind met is the one kept.
    // A note-off and a note-on of velocity 0 are one kind: either ends the note.
    std::bitset<0x10000> seen;
    std::vector<bool> keep(messages.size(), false);
    for (std::size_t i = messages.size(); i-- > 0;) {
        const u8 status = static_cast<u8>(messages[i]);
        const u8 first = static_cast<u8>(messages[i] >> 8);
        const u8 second = static_cast<u8>(messages[i] >> 16);
        if ((status & 0xF0) == 0x90 && second != 0) continue; // an old note would only be a burst now
        if (status == marker_status && first == marker_data) continue;
        u32 key = 0;
        // A note-on of velocity 0 takes the note-off's key: 0x93 0x3C 0x00 gives 0x833C, just as
        // 0x83 0x3C does. Statuses below 0xC0 are kept per first data byte, the rest per status
        // alone, so 0xC3 gives 0xC300.
        if ((status & 0xF0) == 0x90) key = 0x8000u | ((status & 0x0Fu) << 8) | first;
        else if (status < 0xC0) key = (static_cast<u32>(status) << 8) | first;
        else key = static_cast<u32>(status) << 8;
        if (seen[key]) continue;
        seen[key] = true;
        keep[i] = true;
    }

    std::vector<u8> out;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (!keep[i]) continue;
        const u64 m = messages[i];
        out.push_back(static_cast<u8>(m));
        out.push_back(static_cast<u8>(m >> 8));
        if ((m >> 32) == 3) out.push_back(static_cast<u8>(m >> 16));
    }
    return out;
}

// The scan state outlives the call, so a marker split over two pushes is still found; it then
// counts for the push that brings its last data byte.
void match_sound_queue::scan_bytes(std::span<const u8> bytes, u64 marker_at) {
    for (const u8 b : bytes) {
        if (b >= 0xF8) continue;
        if (b >= 0x80) {
            scan.status = b;
            scan.expected = midi_data_bytes(b);
            scan.seen = 0;
            continue;
        }
        const s32 takes = midi_data_bytes(scan.status);
        if (takes == 0) continue;
        if (scan.expected == 0) { // running status: a new message
            scan.expected = takes;
            scan.seen = 0;
        }
        if (scan.seen == 0) scan.first = b;
        ++scan.seen;
        if (--scan.expected == 0) {
            if (scan.status == marker_status && scan.first == marker_data) marker_frame = static_cast<s64>(marker_at);
            scan.seen = 0;
        }
    }
}

void match_sound_queue::push(sound_record&& r) {
    r.extra = std::move(carry);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    carry.clear();
    records.push_back(std::move(r));
    if (needs_trim) trim_from(records.size() - 1);
}

void match_sound_queue::push_bytes(std::span<const u8> bytes) {
    // Read before scan_bytes moves it on: the record needs the status its own first data bytes run
    // under.
    const u8 status = scan.status;
    scan_bytes(bytes, next_frame + 1);
    sound_record r;
    r.is_bytes = true;
    r.bytes.assign(bytes.begin(), bytes.end());
    r.status = status;
    push(std::move(r));
}

void match_sound_queue::push_frame(std::span<const u8> bytes) {
    const u8 status = scan.status;
    scan_bytes(bytes, next_frame);
    sound_record r;
    r.bytes.assign(bytes.begin(), bytes.end());
    r.frame = next_frame++;
    r.status = status;
    ++frame_records;
    push(std::move(r));

    // Signed, so that a marker in the first frames protects from frame 0.
    const auto is_protected = [this](u64 frame) {
        if (marker_frame < 0) return false;
        const s64 f = static_cast<s64>(frame);
        // The range is half-open: with the default windows, a marker in frame 1000 protects frames
        // 820 to 1059.
        return marker_frame - window_before <= f && f < marker_frame + window_after;
    };
    // Counted afresh on each push, since a new marker moves the window. The loop below erases only
    // unprotected frames, so the count holds throughout.
    u64 protected_frames = 0;
    for (const sound_record& q : records)
        if (!q.is_bytes && is_protected(q.frame)) ++protected_frames;

    while (frame_records - protected_frames > maximum_frames) {
        const auto oldest = std::find_if(records.begin(), records.end(),
                                         [&](const sound_record& q) { return !q.is_bytes && !is_protected(q.frame); });
        if (oldest == records.end()) break;
        const std::size_t index = static_cast<std::size_t>(oldest - records.begin());
        // Merged before the erase, which destroys the record and invalidates the iterator. The
        // record's extra goes first because it holds still older frames.
        std::vector<u8> merged = merge(oldest->extra, oldest->bytes, oldest->status);
        records.erase(oldest);
        needs_trim = true;
        --frame_records;
        frames_caught_up.fetch_add(1, std::memory_order_relaxed);
        // With no record after the dropped one, the merged bytes wait in carry until the next push
        // takes them as its extra.
        if (index == records.size()) {
            carry = merge(merged, carry, 0);
        } else {
            records[index].extra = merge(merged, records[index].extra, 0);
            trim_from(index);
        }
    }
}

// Cuts 0x40 0x3E 0x40 0x90 0x3C 0x40 down to 0x90 0x3C 0x40. A record without such a byte is
// emptied but stays queued, and needs_trim stays set so that the following records, or the next
// push, are trimmed too.
void match_sound_queue::trim_from(std::size_t index) {
    // The merged messages carry their own status; data bytes that ran on
    // under the dropped frame's status would now run under the wrong one.
    for (std::size_t i = index; needs_trim && i < records.size(); ++i) {
        std::vector<u8>& b = records[i].bytes;
        if (b.empty()) continue;
        const auto status = std::find_if(b.begin(), b.end(), [](u8 x) { return x >= 0x80; });
        if (status == b.end()) {
            b.clear();
            continue;
        }
        b.erase(b.begin(), status);
        needs_trim = false;
    }
}

bool match_sound_queue::pop(sound_record& out) {
    if (records.empty()) return false;
    out = std::move(records.front());
    records.pop_front();
    // Byte records never entered this count, so only frame records leave it.
    if (!out.is_bytes) --frame_records;
    return true;
}

void match_sound_queue::clear() {
    records.clear();
    frame_records = 0;
    frames_caught_up.store(0, std::memory_order_relaxed);
    // Forgets the running status and any half-scanned message, so data bytes pushed next belong to
    // nothing until a status arrives.
    scan = {};
    needs_trim = false;
    carry.clear();
    marker_frame = -1;
}
