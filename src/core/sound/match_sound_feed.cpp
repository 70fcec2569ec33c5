// The match sound thread's feed length: where the carry-over's last complete
// message ends, parsed on from the bytes already given to the sound board.

#include "core/sound/match_sound_feed.h"

#include "core/sound/match_sound_queue.h"

std::size_t match_sound_feed::complete_length() const {
    u8 st = status;
    s32 left = expected;
    std::size_t end = 0;
    for (std::size_t i = 0; i < carry_over.size(); ++i) {
        const u8 b = carry_over[i];
        if (b >= 0xF8) {
            if (end != 0 && end == i) end = i + 1; // goes with the message before it
            continue;
        }
        if (b >= 0x80) {
            st = b;
            left = midi_data_bytes(b);
            if (left == 0) end = i + 1; // 0xF0-0xF7 stands alone
            continue;
        }
        const s32 takes = midi_data_bytes(st);
        if (takes == 0) { // before any status or after 0xF0-0xF7: nothing to wait for
            end = i + 1;
            continue;
        }
        if (left == 0) left = takes;
        if (--left == 0) end = i + 1;
    }
    return end;
}

std::size_t match_sound_feed::frame_length() {
    const std::size_t length = complete_length();
    if (carry_over.empty() || length > 0) {
        incomplete = 0;
        return length;
    }
    const std::size_t forced = incomplete >= incomplete_limit ? carry_over.size() : 0;
    ++incomplete;
    return forced;
}

void match_sound_feed::fed(u8 byte) {
    if (byte >= 0xF8) return;
    if (byte >= 0x80) {
        status = byte;
        expected = midi_data_bytes(byte);
        return;
    }
    const s32 takes = midi_data_bytes(status);
    if (takes == 0) return;
    if (expected == 0) expected = takes;
    --expected;
}
