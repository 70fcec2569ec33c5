#include "netgame/sound_messages.h"

namespace qk1net {

namespace {

/// The length of a message that starts with the status byte; 0 for none.
std::size_t needed_length(u8 first) {
    switch (first >> 4) {
    case 0xC: case 0xD: return 2;
    case 0x8: case 0x9: case 0xA: case 0xB: case 0xE: return 3;
    default: return 0;
    }
}

} // namespace

void split_messages(const std::vector<u8>& in, u8& status, std::vector<u8>& partial, message_list& out) {
    for (const u8 b : in) {
        if (b >= 0xF8) {
            // Real-time bytes pass through a message without breaking it.
            out.push_back({b});
        } else if (b >= 0xF0) {
            out.push_back({b});
            status = 0;
            partial.clear();
        } else if (b >= 0x80) {
            partial.assign(1, b);
            status = b;
        } else if (partial.empty() && status == 0) {
            out.push_back({b});
        } else {
            if (partial.empty()) partial.push_back(status);
            partial.push_back(b);
            // A carried partial from elsewhere may be longer than a message: it ends at the next byte.
            const std::size_t needed = needed_length(partial[0]);
            if (needed != 0 && partial.size() >= needed) {
                out.push_back(partial);
                partial.clear();
            }
        }
    }
}

bool is_effect(const std::vector<u8>& m) { return m.size() == 3 && m[0] == 0x9E && m[2] != 0; }

} // namespace qk1net
