// The QK_STRANDLOG dump: its lines for tasks found in RAM A, and chain walks
// that would run off RAM A or the main ROM image ending where they stand.
#include <bit>
#include <cstring>
#include <string>

#include "board_fixture.h"

namespace board_test {
namespace {

class StrandLog : public BoardTest {
protected:
    scoped_env strand{"QK_STRANDLOG", nullptr};

    StrandLog() { std::fill(b.ram_a.begin(), b.ram_a.end(), 0); }

    void put32(u32 offset, u32 v) { std::memcpy(b.ram_a.data() + offset, &v, 4); }
    void putf(u32 offset, f32 v) { put32(offset, std::bit_cast<u32>(v)); }
    /// A task record at i: its kind, player, data address and length.
    void task(u32 i, u32 kind, u8 player, u32 data, f32 len) {
        put32(i - 50, kind);
        b.ram_a[i - 98] = player;
        put32(i - 46, data);
        putf(i - 38, len);
    }
    /// Chain descriptions in ROM at d: one group of `chains` chains of `links` links each.
    void chains(u32 d, u8 groups, u8 chains, u8 links) {
        b.maincpu[d + 4] = groups;
        u32 r = d + 5;
        for (u8 j = 0; j < groups; ++j) {
            b.maincpu[r + 70] = chains;
            r += 71;
            for (u8 k = 0; k < chains; ++k) {
                b.maincpu[r + 13] = links;
                r += 14 + 24u * links;
            }
        }
    }
    std::string dump() {
        ::testing::internal::CaptureStderr();
        b.strand_log();
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(StrandLog, OneLinePerTaskWithTheChainThatRisesMost) {
    b.frame_counter = 5;
    task(1000, 0xFFC57B, 3, 0xFD0000, 2.5f);
    b.ram_a[0x1800 + 0x6B4] = 0x12; // player 2's block
    put32(0x1800 + 0x6B0, 0x123456);
    putf(0x1800 + 0x750, 0.5f);
    chains(0xFD0000, 1, 1, 3);
    putf(1004, 1.0f); // the links' heights, 24 bytes apart
    putf(1028, 3.0f);
    putf(1052, 2.0f);
    put32(1036, 1);   // the second link moves
    task(2000, 0xFFC577, 0, 0xFD0000, 1.0f);
    EXPECT_EQ(dump(),
              "STRAND f5 task 00402 at ffc57b pl1 data fd0000 slot 12 rec 123456 blk50 0.500 len 2.500: "
              "up 2.000 (chain 0) (0.00 1.00 0.00) (0.00 3.00 0.00 m) (0.00 2.00 0.00) (0.00 0.00 0.00)\n"
              "STRAND f5 task 007ea at ffc577 pl0 data fd0000 slot 00 rec 000000 blk50 0.000 len 1.000: "
              "(0.00 0.00 0.00) (0.00 0.00 0.00) (0.00 0.00 0.00) (0.00 0.00 0.00)\n");
}

TEST_F(StrandLog, AChainWalkEndsAtTheEndOfRamA) {
    // The last task place: 8 groups of 16 chains of 32 links would walk 98 KiB of RAM A.
    task(65072, 0xFFC57B, 0, 0xFD1000, 1.0f);
    chains(0xFD1000, 8, 16, 32);
    putf(65072 + 4 + 24 * 10, 1.5f); // within RAM A: still counted
    EXPECT_NE(dump().find(" up 1.500 (chain 0) "), std::string::npos);
}

TEST(StrandLogRom, AChainWalkEndsAtTheEndOfTheRomImage) {
    clean_env env;
    auto b = make_board([](kestrel::regions& r) { r.maincpu.resize(0xFD0010, 0x20); });
    std::fill(b->ram_a.begin(), b->ram_a.end(), 0);
    const u32 kind = 0xFFC57B, data = 0xFD0000;
    std::memcpy(b->ram_a.data() + 1000 - 50, &kind, 4);
    std::memcpy(b->ram_a.data() + 1000 - 46, &data, 4);
    ::testing::internal::CaptureStderr();
    b->strand_log();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(" up 0.000 (chain -1) "), std::string::npos);
}

TEST_F(StrandLog, TheFrameRunnerDumpsOnlyWhenTheSwitchIsDefined) {
    task(1000, 0xFFC49D, 0, 0, 0.0f);
    b.run_hook = [](int) {};
    ::testing::internal::CaptureStderr();
    b.run_frame();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    scoped_env on("QK_STRANDLOG", "");
    auto other = make_board();
    other->ram_a = b.ram_a;
    other->run_hook = [](int) {};
    ::testing::internal::CaptureStderr();
    other->run_frame();
    other->run_frame();
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("STRAND f0 task 00402 at ffc49d"), 0u);
    EXPECT_NE(out.find("STRAND f1 task 00402"), std::string::npos) << "every frame's end";
}

} // namespace
} // namespace board_test
