// The bus interface's default operations, the 24-bit data spaces and the
// callback type of the processor record.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/v60/test_bus.h"
#include "core/v60/v60_bus.h"
#include "core/v60/v60_callback.h"

namespace {
// One logged call of a byte operation. The defaulted comparison lets a test check a whole log,
// order included, against an expected vector.
struct byte_access {
    bool write;
    u32 address;
    // The byte written; reads log 0 here, not the value they returned.
    u8 value;
    bool operator==(const byte_access&) const = default;
};

/// A bus with only the two byte operations, logging every byte_access.
class byte_bus : public v60_bus {
public:
    std::vector<byte_access> log;
    u8 read8(u32 a) override {
        log.push_back({false, a, 0});
        return static_cast<u8>(a);  // each byte reads as its address's low byte
    }
    void write8(u32 a, u8 v) override { log.push_back({true, a, v}); }
};
} // namespace

TEST(V60Bus, WideAccessesDefaultToBytesLowFirst) {
    byte_bus bus;
    // Address 0x10 supplies the low byte 0x10 and 0x11 the high byte, giving 0x1110.
    EXPECT_EQ(bus.read16(0x10), 0x1110);
    // An odd start is not rounded down: the four bytes come from 0x21 to 0x24.
    EXPECT_EQ(bus.read32(0x21), 0x24232221u);
    EXPECT_EQ(bus.log, (std::vector<byte_access>{{false, 0x10, 0}, {false, 0x11, 0}, {false, 0x21, 0}, {false, 0x22, 0},
                                            {false, 0x23, 0}, {false, 0x24, 0}}));

    bus.log.clear();
    bus.write16(5, 0xBBAA);
    bus.write32(7, 0x44332211);
    EXPECT_EQ(bus.log, (std::vector<byte_access>{{true, 5, 0xAA}, {true, 6, 0xBB}, {true, 7, 0x11}, {true, 8, 0x22},
                                            {true, 9, 0x33}, {true, 10, 0x44}}));
}

TEST(V60Bus, PortsDefaultToAllOnesAndIgnoreWrites) {
    byte_bus bus;
    EXPECT_EQ(bus.io_read8(0), 0xFF);
    EXPECT_EQ(bus.io_read16(0), 0xFFFF);
    EXPECT_EQ(bus.io_read32(0), 0xFFFFFFFFu);
    bus.io_write8(0, 1);
    bus.io_write16(0, 1);
    bus.io_write32(0, 1);
    // Proves that the default port operations do not fall through to the memory bytes.
    EXPECT_TRUE(bus.log.empty());
}

// Addresses differing only in their top 8 bits must reach the same cell or port, and the flag
// given to the space decides which of the two is accessed.
TEST(V60Space, MasksTo24BitsAndPicksMemoryOrPorts) {
    test_bus bus;
    const v60_space memory{&bus, false};
    const v60_space ports{&bus, true};

    memory.write32(0xFF012344, 0xCAFEF00D);
    EXPECT_EQ(bus.peek32(0x012344), 0xCAFEF00Du);
    EXPECT_EQ(memory.read32(0x7F012344), 0xCAFEF00Du);
    EXPECT_EQ(memory.read16(0x01012346), 0xCAFE);
    // 0x012345 is the second byte of the little-endian word 0xCAFEF00D, hence 0xF0.
    EXPECT_EQ(memory.read8(0xAB012345), 0xF0);
    memory.write8(0x01000001, 0x5A);
    memory.write16(0x01000002, 0x1234);
    // Byte 0 was never written and reads 0; 0x5A sits at 1 and 0x1234 at 2 and 3.
    EXPECT_EQ(bus.peek32(0), 0x12345A00u);
    EXPECT_TRUE(bus.io_reads.empty());

    // Returns port plus width, so one result shows both the masked port and the access size: 0x10
    // + 8 = 0x18.
    bus.on_io_read = [](u32 port, int width) { return port + static_cast<u32>(width); };
    EXPECT_EQ(ports.read8(0x12000010), 0x18);
    EXPECT_EQ(ports.read16(0x12000010), 0x20);
    EXPECT_EQ(ports.read32(0x12000010), 0x30u);
    ports.write8(0xFF000001, 1);
    ports.write16(0xFF000002, 2);
    ports.write32(0xFF000004, 3);
    using io = test_bus::io_access;
    // Entries are port, value and width in bits.
    EXPECT_EQ(bus.io_writes, (std::vector<io>{{1, 1, 8}, {2, 2, 16}, {4, 3, 32}}));
    EXPECT_EQ(bus.io_reads[0], (io{0x10, 0x18, 8}));
}

TEST(V60Callback, HoldsCopiesAndMovesAFunctionObject) {
    v60_callback<int(int)> empty;
    EXPECT_FALSE(empty);

    // Its use count shows how many copies of the lambda still exist, which the last check relies
    // on.
    auto counter = std::make_shared<int>(0);
    v60_callback<int(int)> add = [counter](int x) { return *counter += x; };
    ASSERT_TRUE(add);
    EXPECT_EQ(add(2), 2);

    v60_callback<int(int)> copy = add;  // shares the captured counter
    // The copied lambda holds the same pointer, so the count continues from 2 to 5.
    EXPECT_EQ(copy(3), 5);
    v60_callback<int(int)> moved = std::move(copy);
    EXPECT_FALSE(copy);  // NOLINT(bugprone-use-after-move): a moved-from callback is empty
    EXPECT_EQ(moved(1), 6);

    moved = nullptr;
    EXPECT_FALSE(moved);
    add = {};
    EXPECT_EQ(counter.use_count(), 1);  // every holder released its copy
}
