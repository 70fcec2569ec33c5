/*
 * Checks the queue of 32-bit words on its own: first in, first out while its ring grows and wraps,
 * zeros from an empty queue, and a callback after each push. It also takes the queue through its
 * saved form, a 64-bit count followed by the words from front to back. A load either replaces the
 * whole content or fails and leaves it alone.
 */
#include <gtest/gtest.h>

#include "core/common/state_io.h"
#include "core/cxu/cxu_fifo.h"

namespace {

// Empties the queue it is given, so a test can look at the same content just once.
std::vector<u32> drain(cxu_fifo& q) {
    std::vector<u32> r;
    while (!q.empty()) r.push_back(q.pop());
    return r;
}

TEST(CxuFifo, KeepsOrderAcrossGrowthAndWrap) {
    cxu_fifo q;
    // The words pushed are consecutive numbers: next_out is the word expected at the front, and
    // the difference is the expected size.
    u32 next_in = 0, next_out = 0;
    // Uneven bursts move the front around the ring while it grows.
    for (u32 round = 0; round < 40; ++round) {
        // The product is taken before the remainder: round 30 pushes 210 % 150 = 60 words and the
        // loop below pops at most 150 % 120 = 30.
        for (u32 i = 0; i < 7 * round % 150; ++i) q.push(next_in++);
        for (u32 i = 0; i < 5 * round % 120 && !q.empty(); ++i) {
            ASSERT_EQ(q.peek(), next_out);
            ASSERT_EQ(q.pop(), next_out++);
        }
        ASSERT_EQ(q.size(), next_in - next_out);
    }
    for (u32 w : drain(q)) ASSERT_EQ(w, next_out++);
    EXPECT_EQ(next_out, next_in);
}

TEST(CxuFifo, EmptyQueueGivesZero) {
    cxu_fifo q;
    EXPECT_EQ(q.pop(), 0u);
    EXPECT_EQ(q.peek(), 0u);
    EXPECT_TRUE(q.empty());
    q.push(5);
    q.push(6);
    q.clear();
    EXPECT_EQ(q.size(), 0u);
    // A pop from the empty queue must not move the front either; otherwise the 7 pushed next would
    // not be the one word drained.
    EXPECT_EQ(q.pop(), 0u);
    q.push(7);
    EXPECT_EQ(drain(q), std::vector<u32>{7});
}

TEST(CxuFifo, OnPushRunsAfterTheWordIsIn) {
    cxu_fifo q;
    std::vector<std::size_t> sizes;
    // Reads the size from inside the callback: a 1 on the first push proves that the word was
    // stored before the call.
    q.set_on_push([&] { sizes.push_back(q.size()); });
    q.push(1);
    q.push(2);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 2}));
    // An empty function takes the callback away, and pushes go on without it.
    q.set_on_push({});
    q.push(3);
    EXPECT_EQ(sizes.size(), 2u);
}

TEST(CxuFifo, SaveAndLoad) {
    cxu_fifo q;
    for (u32 i = 0; i < 100; ++i) q.push(i * 3);
    // Leaves the ten words 270 to 297, so the saved form has to start at the front and not at the
    // ring's first cell.
    for (u32 i = 0; i < 90; ++i) q.pop(); // front well inside the ring
    std::vector<u8> bytes;
    state_writer w(bytes);
    q.save(w);
    // 8 bytes of count and ten words of 4 bytes, 48 in all; popped words are not written.
    ASSERT_EQ(bytes.size(), 8u + 4 * 10);

    cxu_fifo back;
    int pushes = 0;
    back.set_on_push([&] { ++pushes; });
    // Old content that the load must replace, and the one push the callback is allowed to count.
    back.push(99);
    state_reader r(bytes);
    back.load(r);
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.at_end());
    EXPECT_EQ(pushes, 1) << "loading is not pushing";
    EXPECT_EQ(drain(back), drain(q));
}

TEST(CxuFifo, HostileCountFailsBeforeAllocating) {
    // The count is checked against the bytes that are left: 3 words need 12 bytes, but two words
    // give 8.
    struct {
        const char* what;
        u64 count;
        std::size_t words_present;
    } const cases[] = {
        {"huge count", ~u64{0}, 2},
        {"one word short", 3, 2},
    };
    for (const auto& c : cases) {
        std::vector<u8> bytes;
        state_writer w(bytes);
        w.put_u64(c.count);
        for (std::size_t i = 0; i < c.words_present; ++i) w.put_u32(0xAB);
        cxu_fifo q;
        q.push(42);
        state_reader r(bytes);
        q.load(r);
        EXPECT_FALSE(r.ok()) << c.what;
        // A failed load leaves the earlier content in place.
        EXPECT_EQ(drain(q), std::vector<u32>{42}) << c.what;
    }
}

} // namespace
