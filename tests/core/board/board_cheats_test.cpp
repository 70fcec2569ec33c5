// The fight cheats on a board whose RAM holds a made-up fight: the players
// pointer, two records, the full energy and the round clock.
#include <optional>
#include <string>

#include "board_fixture.h"

namespace board_test {
namespace {

constexpr u32 pointer_at = 0x50130C;
constexpr u32 full_at = 0x501186;
constexpr u32 clock_at = 0x501285;
constexpr u32 players = 0x502080; // records at 0x502000 and 0x503800

u8* ram_byte(kestrel& b, u32 address) {
    if (address >= 0x400000 && address < 0x410000) return &b.ram_a[address - 0x400000];
    return &b.ram_b[address - 0x500000];
}
void poke(kestrel& b, u32 address, u32 value, int bytes) {
    for (int i = 0; i < bytes; ++i) *ram_byte(b, address + i) = static_cast<u8>(value >> (8 * i));
}
s16 peek16(kestrel& b, u32 address) {
    return static_cast<s16>(*ram_byte(b, address) | (*ram_byte(b, address + 1) << 8));
}
u32 energy_at(u32 p, int player) { return player == 0 ? p - 0x2E : p + 0x17D2; }
u32 flags_at(u32 p, int player) { return player == 0 ? p - 0x80 : p + 0x1780; }

/// The log state starts as a fresh process's and goes back afterwards.
struct log_state_guard {
    int saved = cheats_log_state;
    log_state_guard() { cheats_log_state = 0; }
    ~log_state_guard() { cheats_log_state = saved; }
};

class Cheats : public BoardTest {
protected:
    log_state_guard log;

    Cheats() {
        poke(b, pointer_at, players, 4);
        poke(b, full_at, 200, 2);
        poke(b, clock_at, 900, 2);
        set_energy(150, 120);
        cheats_log_state = 2; // most tests do not look at the log
    }
    void set_energy(s16 first, s16 second) {
        poke(b, energy_at(players, 0), static_cast<u16>(first), 2);
        poke(b, energy_at(players, 1), static_cast<u16>(second), 2);
    }
    std::string call(int infinite, bool ko, bool clock) {
        ::testing::internal::CaptureStderr();
        b.apply_cheats(infinite, ko, clock);
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(Cheats, LogsOnceBeforeAndOnceAfterThePlayersAreFound) {
    cheats_log_state = 0;
    poke(b, pointer_at, 0, 4);
    set_energy(0, 0);
    EXPECT_EQ(call(1, false, true), "cheats: players at 000000 (not set yet), energy 0 0 of 200, clock 900\n");
    EXPECT_EQ(cheats_log_state, 1);
    EXPECT_EQ(call(1, false, true), "");
    EXPECT_FALSE(b.clock_held) << "nothing is done without the records";

    poke(b, pointer_at, players, 4);
    set_energy(-3, 120);
    EXPECT_EQ(call(0, false, false), "cheats: players at 502080, energy -3 120 of 200, clock 900\n");
    EXPECT_EQ(cheats_log_state, 2);
    poke(b, pointer_at, players + 0x100, 4);
    EXPECT_EQ(call(0, false, false), "") << "never again in this process, even for a new pointer";
}

TEST_F(Cheats, FoundStraightAwayLogsTheEnergiesOnly) {
    cheats_log_state = 0;
    EXPECT_EQ(call(0, false, false), "cheats: players at 502080, energy 150 120 of 200, clock 900\n");
    EXPECT_EQ(call(0, false, false), "");
}

TEST_F(Cheats, ThePointerIsUsableOnlyWithBothRecordsInOneRam) {
    const struct {
        u32 p;
        bool usable;
    } cases[] = {
        {0x000000, false},
        {0x400080, true},   // first record at the start of RAM A
        {0x40E800, true},   // second record's 0x80 bytes end RAM A exactly
        {0x40E801, false},  // one byte past RAM A
        {0x400040, false},  // first record starts below RAM A
        {0x500080, true},
        {0x53E800, true},
        {0x53E802, false},
        {0x410080, false},  // between the RAMs
        {0xFFFFFFF0, false},
        {0x00000010, false}, // P - 0x80 wraps below zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p);
        b.ram_a.assign(b.ram_a.size(), 0);
        b.ram_b.assign(b.ram_b.size(), 0);
        poke(b, pointer_at, c.p, 4);
        poke(b, full_at, 200, 2);
        call(1, false, false);
        const u32 first = energy_at(c.p, 0);
        const bool in_ram = (first >= 0x400000 && first < 0x40FFFF) || (first >= 0x500000 && first < 0x53FFFF);
        const s16 written = in_ram ? peek16(b, first) : 0;
        EXPECT_EQ(written, c.usable ? 200 : 0);
    }
}

TEST_F(Cheats, EnergyByPlayerAndOneHitKnockOut) {
    const struct {
        int infinite;
        bool ko;
        s16 first, second;          // before
        s16 want_first, want_second;
    } cases[] = {
        {0, false, 150, 120, 150, 120},
        {1, false, 150, 120, 200, 120},
        {2, false, 150, 120, 150, 200},
        {3, false, 150, 120, 200, 200},
        {2, true, 150, 120, 1, 200},  // the other player is knocked down to 1
        {0, true, 150, 2, 1, 1},
        {0, true, 1, 0, 1, 0},        // 1 and 0 are left alone
        {0, true, -5, 1, -5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.infinite << " ko " << c.ko << " " << c.first << " " << c.second);
        set_energy(c.first, c.second);
        call(c.infinite, c.ko, false);
        EXPECT_EQ(peek16(b, energy_at(players, 0)), c.want_first);
        EXPECT_EQ(peek16(b, energy_at(players, 1)), c.want_second);
    }
}

TEST_F(Cheats, AFullEnergyOutsideOneToAThousandStopsOnlyTheEnergyPart) {
    for (u16 full : {0, 1001, 0xFFFF}) {
        SCOPED_TRACE(full);
        poke(b, full_at, full, 2);
        set_energy(150, 120);
        b.clock_held = true;
        poke(b, clock_at, 880, 2);
        call(3, true, true);
        EXPECT_EQ(peek16(b, energy_at(players, 0)), 150);
        EXPECT_EQ(peek16(b, energy_at(players, 1)), 120);
        EXPECT_EQ(peek16(b, clock_at), 900) << "the clock part still runs";
    }
    poke(b, full_at, 1000, 2);
    call(1, false, false);
    EXPECT_EQ(peek16(b, energy_at(players, 0)), 1000);
}

TEST_F(Cheats, TheClockIsHeldFromItsStartUntilTheRoundIsDecided) {
    // Each step: the clock and bit 27 as the game leaves them, then what the call leaves.
    const struct {
        s16 clock;
        int decided_record;  // -1 none, else the record whose bit 27 is set
        bool want_held;
        s16 want_clock;
    } steps[] = {
        {899, -1, false, 899},  // not caught mid-round
        {900, -1, true, 900},
        {899, -1, true, 900},   // written back
        {850, -1, true, 900},
        {901, -1, false, 901},  // the game set a longer clock
        {900, -1, true, 900},
        {899, 1, false, 854},   // decided: lowered to 854
        {900, 0, false, 900},   // decided at 900: not caught
        {900, -1, true, 900},
        {850, 0, false, 850},   // decided below 854: left alone
        {900, -1, true, 900},
        {0, -1, false, 0},      // ran out: no write
        {-1, -1, false, -1},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const auto& s = steps[i];
        SCOPED_TRACE(i);
        poke(b, clock_at, static_cast<u16>(s.clock), 2);
        poke(b, flags_at(players, 0), s.decided_record == 0 ? 0x08000000 : 0x07FFFFFF, 4);
        poke(b, flags_at(players, 1), s.decided_record == 1 ? 0x08000000 : 0xF7FFFFFF, 4);
        call(0, false, true);
        EXPECT_EQ(b.clock_held, s.want_held);
        EXPECT_EQ(peek16(b, clock_at), s.want_clock);
    }
}

TEST_F(Cheats, TheHoldEndsWhenSwitchedOffAndSurvivesALostPointer) {
    call(0, false, true);
    ASSERT_TRUE(b.clock_held);

    poke(b, pointer_at, 0, 4);
    poke(b, clock_at, 700, 2);
    call(0, false, false);
    EXPECT_TRUE(b.clock_held) << "without the records nothing changes";
    EXPECT_EQ(peek16(b, clock_at), 700);

    poke(b, pointer_at, players, 4);
    call(0, false, false);
    EXPECT_FALSE(b.clock_held);
    EXPECT_EQ(peek16(b, clock_at), 700) << "the clock runs normally again";
}

} // namespace
} // namespace board_test
