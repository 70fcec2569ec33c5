// The live stream's records (see watch_live.h).

#include "net/watch_live.h"


namespace qknet::watch {

// Appends the chunk to buffer and hands on whole records from used onward, so a record may span
// calls. After bytes 2 0 0 0 7 nothing is handed on and five stay pending; when 9 arrives, the
// sink gets 7 9.
bool LiveSplitter::take(const u8* data, std::size_t size, const Sink& sink) {
    if (ended) return false;
    buffer.insert(buffer.end(), data, data + size);
    bool ok = true;
    while (buffer.size() - used >= 4) {
        const u8* p = buffer.data() + used;
        const u32 length = u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24;
        // Tested before waiting for the body, so an oversized length ends the stream without its
        // bytes being gathered first.
        if (length > max_live_record) {
            ok = false;
            break;
        }
        if (buffer.size() - used - 4 < length) break;
        used += 4;
        if (length > 0) {
            std::vector<u8> record(buffer.begin() + static_cast<std::ptrdiff_t>(used),
                                   buffer.begin() + static_cast<std::ptrdiff_t>(used + length));
            used += length;
            if (!sink(std::move(record))) {
                ok = false;
                break;
            }
        }
    }
    // What was handed on goes; a partial record waits for the next chunk.
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(used));
    used = 0;
    if (!ok) {
        ended = true;
        buffer.clear();
        buffer.shrink_to_fit();
    }
    return ok;
}

}  // namespace qknet::watch
