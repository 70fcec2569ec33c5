// The live stream's splitter: records however the chunks cut them, keep-alives
// skipped, a length past the bound or a refusing sink ending the stream.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/watch_live.h"

namespace {

namespace w = qknet::watch;
using bytes = std::vector<u8>;

// Puts a four-byte length, lowest byte first, ahead of the record: 300 bytes (0x12C) are led by
// 44, 1, 0, 0. An empty record becomes four zero bytes.
bytes framed(const bytes& record) {
    bytes out;
    const u32 n = static_cast<u32>(record.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(n >> (8 * i)));
    out.insert(out.end(), record.begin(), record.end());
    return out;
}

TEST(WatchLive, RecordsComeWholeHoweverTheChunksCutThem) {
    const bytes a = {1, 2, 3}, b(300, 7), c = {9};
    bytes stream = framed(a);
    // A zero length with no bytes after it. The sink must not be called for it, so the list
    // expected below holds only a, b and c.
    const bytes keep_alive = framed({});
    stream.insert(stream.end(), keep_alive.begin(), keep_alive.end());
    for (const bytes& r : {b, c}) {
        const bytes f = framed(r);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    // The stream is 7 + 4 + 304 + 5 = 320 bytes. Chunks of 1 and 3 cut inside a length, 5 ends one
    // byte into the first record, and the last size hands over everything in one call.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{5}, std::size_t{64}, stream.size()}) {
        SCOPED_TRACE(chunk);
        w::LiveSplitter splitter;
        std::vector<bytes> got;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            // 320 isn't a multiple of 3, so that pass ends with a chunk of 2 bytes.
            const std::size_t n = std::min(chunk, stream.size() - at);
            ASSERT_TRUE(splitter.take(stream.data() + at, n, [&](bytes&& r) {
                got.push_back(std::move(r));
                return true;
            }));
        }
        EXPECT_EQ(got, (std::vector<bytes>{a, b, c}));
        EXPECT_EQ(splitter.pending(), 0u);
    }
}

TEST(WatchLive, ALengthPastTheBoundOrARefusingSinkEndsTheStream) {
    const auto length = [](u32 n) {
        return bytes{static_cast<u8>(n), static_cast<u8>(n >> 8), static_cast<u8>(n >> 16), static_cast<u8>(n >> 24)};
    };
    const auto keep = [](bytes&&) { return true; };
    {
        w::LiveSplitter s;
        // The bound itself is allowed: the four length bytes stay pending until the record
        // follows.
        const bytes at_bound = length(w::max_live_record);
        EXPECT_TRUE(s.take(at_bound.data(), at_bound.size(), keep)) << "waits for its bytes";
        EXPECT_EQ(s.pending(), 4u);
    }
    {
        w::LiveSplitter s;
        // One more than the bound is refused on the length alone, before a byte of the record
        // arrives, and nothing stays pending.
        const bytes past = length(w::max_live_record + 1);
        EXPECT_FALSE(s.take(past.data(), past.size(), keep));
        EXPECT_EQ(s.pending(), 0u);
        const bytes more = framed({1});
        EXPECT_FALSE(s.take(more.data(), more.size(), keep)) << "an ended stream takes nothing more";
    }
    {
        w::LiveSplitter s;
        bytes two = framed({1});
        const bytes second = framed({2});
        two.insert(two.end(), second.begin(), second.end());
        int taken = 0;
        // The sink refuses the first record, as 1 < 1 is false. The second is already in the same
        // chunk but must not reach the sink, so the count stays at 1.
        EXPECT_FALSE(s.take(two.data(), two.size(), [&](bytes&&) { return ++taken < 1; }));
        EXPECT_EQ(taken, 1);
    }
}

}  // namespace
