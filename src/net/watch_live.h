#pragma once
// The lobby's live stream of a watched match: records one after another, each
// a u32 little-endian length and that many bytes. A length of 0 keeps the
// connection alive; one past the bound ends the stream. The splitter takes
// the stream's chunks as they come, however they are cut.

#include <cstddef>
#include <functional>
#include <vector>

#include "core/common/types.h"

namespace qknet::watch {

/// Longest record the live stream may carry.
inline constexpr u32 max_live_record = 0x800000;

class LiveSplitter {
public:
    /// Called with each whole record; false ends the stream.
    using Sink = std::function<bool(std::vector<u8>&& record)>;

    /// Takes one chunk; false once the stream must end (a length past the
    /// bound, or the sink said so). After false it takes nothing more.
    bool take(const u8* data, std::size_t size, const Sink& sink);
    /// Bytes of a record not yet whole.
    std::size_t pending() const { return buffer.size() - used; }

private:
    std::vector<u8> buffer;
    std::size_t used = 0;  ///< bytes of buffer already handed on
    bool ended = false;
};

}  // namespace qknet::watch
