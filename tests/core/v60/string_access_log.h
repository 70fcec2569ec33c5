#pragma once
// A CPU whose data accesses are logged apart from its instruction fetches:
// the code sits on one RAM bus, the data on another that records every access.
//
//   TEST_F(V60AccessTest, Example) {
//       prog.sub_strings(...);
//       run_one();
//       EXPECT_EQ(data.log[0], (data_access{'r', 0x6000, 8, 0x41}));
//   }

#include <ostream>
#include <vector>

#include "core/v60/v60_fixture.h"

/// One data access: 'r' or 'w', the address, the width in bits, the value.
struct data_access {
    char kind;
    u32 address;
    int width;
    u32 value;
    bool operator==(const data_access&) const = default;
    friend std::ostream& operator<<(std::ostream& o, const data_access& a) {
        return o << a.kind << a.width << " " << std::hex << a.address << "=" << a.value << std::dec;
    }
};

class logging_bus : public test_bus {
public:
    std::vector<data_access> log;

    logging_bus() { drop_pages(); }

    u8 read8(u32 a) override { return note('r', a, 8, test_bus::read8(a)); }
    u16 read16(u32 a) override { return note('r', a, 16, test_bus::read16(a)); }
    u32 read32(u32 a) override { return note('r', a, 32, test_bus::read32(a)); }
    void write8(u32 a, u8 v) override { test_bus::write8(a, note('w', a, 8, v)); }
    void write16(u32 a, u16 v) override { test_bus::write16(a, note('w', a, 16, v)); }
    void write32(u32 a, u32 v) override { test_bus::write32(a, note('w', a, 32, v)); }

private:
    template <typename T>
    T note(char kind, u32 a, int width, T v) {
        log.push_back({kind, a, width, v});
        return v;
    }
};

class V60AccessTest : public ::testing::Test {
protected:
    static constexpr u32 code = 0x1000;

    test_bus program_bus;
    logging_bus data;
    v60_cpu cpu{data};
    v60asm::program prog{code};

    V60AccessTest() { cpu.m_program = &program_bus; }

    /// Loads the program and runs its first instruction; returns how far PC moved.
    u32 run_one() {
        program_bus.load(prog.origin, prog.bytes);
        cpu.m_reg[v60_pc] = prog.origin;
        data.log.clear();
        cpu.run(8);
        return cpu.m_reg[v60_pc] - prog.origin;
    }
};
