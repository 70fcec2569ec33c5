// libFuzzer target over the match sound board's queue and feed: any bytes
// become a run of pushes, pops, merges and feed computations. The queue must
// never hold more unprotected frames than its limit, must hand its records
// out in the order they came (and, while nothing was merged, the very bytes
// pushed), and every merge must give whole messages without a note-on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <vector>

#include "core/sound/match_sound_feed.h"
#include "core/sound/match_sound_queue.h"

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "queue fuzz: %s\n", what);
    std::abort();
}

struct reader {
    const std::uint8_t* p;
    std::size_t left;
    std::uint8_t byte() {
        if (left == 0) return 0;
        --left;
        return *p++;
    }
    std::vector<u8> run() {
        std::vector<u8> out(byte() % 24);
        for (u8& b : out) b = byte();
        return out;
    }
};

void check_merged(const std::vector<u8>& merged) {
    std::vector<u64> messages;
    match_sound_queue::split_bytes(messages, merged, 0);
    std::size_t length = 0;
    for (const u64 m : messages) {
        length += m >> 32;
        check(!((m & 0xF0) == 0x90 && ((m >> 16) & 0xFF) != 0), "a note-on survived a merge");
    }
    check(length == merged.size(), "a merge gave a partial message");
    check(match_sound_queue::merge(merged, {}, 0) == merged, "a merge of a merge changed it");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reader in{data, size};
    match_sound_queue q;
    // Small limits, so that short inputs reach them.
    q.maximum_frames = in.byte() % 40;
    q.window_before = in.byte() % 20;
    q.window_after = in.byte() % 20;
    match_sound_feed feed;
    std::vector<u8> pushed, popped;
    u64 last_frame = 0;
    bool any_frame = false;

    while (in.left > 0) {
        const int op = in.byte() % 6;
        switch (op) {
        case 0: {
            const std::vector<u8> b = in.run();
            q.push_frame(b);
            pushed.insert(pushed.end(), b.begin(), b.end());
            break;
        }
        case 1: {
            const std::vector<u8> b = in.run();
            q.push_bytes(b);
            pushed.insert(pushed.end(), b.begin(), b.end());
            break;
        }
        case 2: {
            sound_record r;
            if (!q.pop(r)) break;
            if (!r.is_bytes) {
                check(!any_frame || r.frame > last_frame, "frames left out of order");
                last_frame = r.frame;
                any_frame = true;
            }
            popped.insert(popped.end(), r.extra.begin(), r.extra.end());
            popped.insert(popped.end(), r.bytes.begin(), r.bytes.end());
            feed.carry_over.insert(feed.carry_over.end(), r.extra.begin(), r.extra.end());
            feed.carry_over.insert(feed.carry_over.end(), r.bytes.begin(), r.bytes.end());
            break;
        }
        case 3: {
            const std::vector<u8> a = in.run(), b = in.run();
            check_merged(match_sound_queue::merge(a, b, in.byte() | 0x80));
            break;
        }
        case 4: {
            const std::size_t whole = feed.complete_length();
            check(whole <= feed.carry_over.size(), "the feed ran past the carry-over");
            const std::size_t fed = std::min({feed.frame_length(), match_sound_feed::max_bytes, feed.carry_over.size()});
            for (std::size_t i = 0; i < fed; ++i) feed.fed(feed.carry_over[i]);
            feed.carry_over.erase(feed.carry_over.begin(), feed.carry_over.begin() + static_cast<std::ptrdiff_t>(fed));
            check(feed.expected >= 0 && feed.expected <= 2, "the feed's grammar went astray");
            break;
        }
        default:
            check_merged(q.carry);
            break;
        }

        u64 frames = 0, unprotected = 0;
        for (const sound_record& r : q.records) {
            if (r.is_bytes) continue;
            ++frames;
            const s64 f = static_cast<s64>(r.frame);
            if (q.marker_frame < 0 || f < q.marker_frame - q.window_before || f >= q.marker_frame + q.window_after)
                ++unprotected;
        }
        check(frames == q.frame_records, "the frame count is wrong");
        // A marker in pushed bytes moves the window; the next frame's push merges again.
        if (op == 0) check(unprotected <= q.maximum_frames, "more unprotected frames than the limit");
        if (q.frames_caught_up.load() == 0) {
            check(popped.size() <= pushed.size() && std::equal(popped.begin(), popped.end(), pushed.begin()),
                  "bytes left out of order");
        }
    }
    return 0;
}
