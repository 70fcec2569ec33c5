// The match sound thread's frames on the sound board: real-time frames whose
// samples are heard, and queued frames played silently so that the board's
// state follows them.

#include <algorithm>

#include "core/sound/ksaudio.h"
#include "core/sound/match_sound_feed.h"
#include "core/sound/match_sound_queue.h"

void match_sound_feed::play_frame(ksaudio& board, std::size_t length, std::vector<s16>& out) {
    const std::size_t feed = std::min({length, max_bytes, carry_over.size()});
    std::size_t next = 0;
    for (int slice = 0; slice < slices; ++slice) {
        if (slice % feed_every == 0 && next < feed) {
            const u8 b = carry_over[next++];
            board.commands.push_back(b);
            fed(b);
        }
        board.run(slice_us, out);
        board.replies.clear(); // nobody reads the match's replies
    }
    carry_over.erase(carry_over.begin(), carry_over.begin() + static_cast<std::ptrdiff_t>(next));
}

void match_sound_feed::play_real_time(ksaudio& board, std::vector<s16>& out) {
    play_frame(board, frame_length(), out);
}

void match_sound_feed::play_silently(ksaudio& board, const sound_record& record, std::vector<s16>& scratch) {
    carry_over.insert(carry_over.end(), record.extra.begin(), record.extra.end());
    carry_over.insert(carry_over.end(), record.bytes.begin(), record.bytes.end());
    if (record.is_bytes) return;
    scratch.clear();
    play_frame(board, complete_length(), scratch);
}
