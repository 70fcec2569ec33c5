// The processor on a bus that hands out direct pages against the same
// processor on a bus that hands out none, so that every access goes through
// the calls: random streams of every opcode, group sub-opcode and addressing
// mode must leave the same registers, flags, memory, cycle count and device
// accesses after every instruction.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/v60/test_bus.h"
#include "random_instructions.h"
#include "v60_fixture.h"

namespace {

using namespace v60_random;

constexpr u32 seed = 0xFA57BA5E;

// Four pages repeated over the 24-bit space: RAM, RAM, a ROM (read straight,
// written through the calls and ignored) and a device whose reads change it.
constexpr u32 ram_size = 4 * v60_bus::page_size;
constexpr u32 rom_page = 2;
constexpr u32 device_page = 3;

/// One access the calls saw on the ROM or the device.
struct access {
    char kind;  // 'r' or 'w'
    u32 address;
    int width;
    u32 value;
    bool operator==(const access&) const = default;
};

std::string describe(const access& a) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%c%d %08x=%x", a.kind, a.width, a.address, a.value);
    return buf;
}

class rig_bus : public test_bus {
public:
    explicit rig_bus(bool pages) : test_bus(ram_size, pages) {
        for (u32 i = 0; i < page_count; ++i) {
            if (i % 4 == device_page) read_pages[i] = nullptr;
            if (i % 4 == device_page || i % 4 == rom_page) write_pages[i] = nullptr;
        }
    }

    std::vector<access> log;

    u8 read8(u32 a) override { return trunc8(read(a, 8, test_bus::read8(a))); }
    u16 read16(u32 a) override { return trunc16(read(a, 16, test_bus::read16(a))); }
    u32 read32(u32 a) override { return read(a, 32, test_bus::read32(a)); }
    void write8(u32 a, u8 v) override {
        if (write(a, 8, v)) test_bus::write8(a, v);
    }
    void write16(u32 a, u16 v) override {
        if (write(a, 16, v)) test_bus::write16(a, v);
    }
    void write32(u32 a, u32 v) override {
        if (write(a, 32, v)) test_bus::write32(a, v);
    }

private:
    static u32 page_of(u32 a) { return (a % ram_size) / page_size; }

    /// The device answers a running count mixed with the address.
    u32 read(u32 a, int width, u32 memory) {
        if (page_of(a) != device_page) return memory;
        const u32 v = (m_count++ * 0x9E3779B9u) ^ a;
        log.push_back({'r', a, width, v});
        return v;
    }
    /// False when the write lands nowhere.
    bool write(u32 a, int width, u32 v) {
        const u32 page = page_of(a);
        if (page != device_page && page != rom_page) return true;
        log.push_back({'w', a, width, v});
        return false;
    }

    u32 m_count = 0;
};

struct side {
    rig_bus bus;
    v60_cpu cpu{bus};
    explicit side(bool pages) : bus(pages) {}
};

/// The first difference between the two sides, or empty.
std::string difference(side& fast, side& slow) {
    const v60_cpu& f = fast.cpu;
    const v60_cpu& s = slow.cpu;
    char buf[96];
    for (u32 n = 0; n < v60_register_count; ++n) {
        if (f.m_reg[n] != s.m_reg[n]) {
            std::snprintf(buf, sizeof buf, "register %u: %08x, through the calls %08x", n, f.m_reg[n], s.m_reg[n]);
            return buf;
        }
    }
    if (flags_of(f) != flags_of(s)) return "flags";
    if (f.m_cycles != s.m_cycles) return "cycles";
    if (f.m_stopped != s.m_stopped) return "stopped";
    if (fast.bus.ram() != slow.bus.ram()) {
        const auto at = std::mismatch(fast.bus.ram().begin(), fast.bus.ram().end(), slow.bus.ram().begin());
        std::snprintf(buf, sizeof buf, "memory at %06x",
                      static_cast<unsigned>(at.first - fast.bus.ram().begin()));
        return buf;
    }
    if (fast.bus.log != slow.bus.log) {
        const std::size_t n = std::min(fast.bus.log.size(), slow.bus.log.size());
        std::size_t i = 0;
        while (i < n && fast.bus.log[i] == slow.bus.log[i]) ++i;
        return "device access " + std::to_string(i) + ": " +
               (i < fast.bus.log.size() ? describe(fast.bus.log[i]) : "none") + ", through the calls " +
               (i < slow.bus.log.size() ? describe(slow.bus.log[i]) : "none");
    }
    if (fast.bus.io_reads != slow.bus.io_reads || fast.bus.io_writes != slow.bus.io_writes) return "ports";
    return {};
}

std::string hex(const std::vector<u8>& bytes) {
    std::string s;
    char buf[4];
    for (const u8 b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        s += buf;
    }
    return s;
}

TEST(V60FastPath, RandomStreamsMatchTheBusCalls) {
    const std::vector<operand_mode> modes = make_modes();
    const u32 mode_count = static_cast<u32>(modes.size());
    rng r(seed);

    // Every instruction the interpreter carries out meets every mode once as
    // operand 1 and once as operand 2, in random pairs; then the whole list
    // in random order.
    struct pick {
        u8 op;
        u32 sub;
        u32 a, b;
    };
    std::vector<pick> picks;
    for (u32 op = 0; op < 256; ++op) {
        for (u32 sub = 0; sub < sub_count(trunc8(op)); ++sub) {
            // The others only stop the run, on either bus, and would cut every stream short.
            if (!interpreter_supports(key_of(trunc8(op), sub))) continue;
            std::vector<u32> order(mode_count);
            for (u32 i = 0; i < mode_count; ++i) order[i] = i;
            std::shuffle(order.begin(), order.end(), r);
            for (u32 i = 0; i < mode_count; ++i) picks.push_back({trunc8(op), sub, i, order[i]});
        }
    }
    std::shuffle(picks.begin(), picks.end(), r);

    side fast(true), slow(false);
    for (u32 i = 0; i < ram_size; ++i) fast.bus.ram()[i] = slow.bus.ram()[i] = trunc8(r());

    constexpr u32 stream_length = 8;
    u32 executed = 0, streams = 0, stopped = 0;
    ::testing::internal::CaptureStderr();
    for (std::size_t first = 0; first < picks.size(); first += stream_length) {
        ++streams;
        // Code in a RAM page, now and then across the end of one or in the ROM.
        const u32 kind = r() % 8;
        const u32 code = kind == 0   ? rom_page * v60_bus::page_size + 0x100 + r() % 0x8000
                         : kind == 1 ? v60_bus::page_size - 1 - r() % 24
                                     : 0x100 + r() % (2 * v60_bus::page_size - 0x200);
        std::vector<u8> bytes;
        for (std::size_t k = first; k < std::min(first + stream_length, picks.size()); ++k) {
            const pick& p = picks[k];
            const encoded e = encode(p.op, p.sub, modes[p.a].make(r), modes[p.b].make(r), r, 0);
            bytes.insert(bytes.end(), e.bytes.begin(), e.bytes.end());
        }
        for (int k = 0; k < 16; ++k) bytes.push_back(trunc8(r()));

        u32 regs[32];
        for (u32& reg : regs) reg = 16 + (r() & 15);
        const v60_flags flags{static_cast<int>(r() & 1), static_cast<int>(r() & 1), static_cast<int>(r() & 1),
                              static_cast<int>(r() & 1)};
        for (side* s : {&fast, &slow}) {
            s->cpu.reset();
            std::copy(std::begin(regs), std::end(regs), s->cpu.m_reg);
            s->cpu.m_reg[v60_pc] = code;
            set_flags(s->cpu, flags);
            s->bus.load(code, bytes);
        }
        for (u32 step = 0; step < stream_length + 4 && !fast.cpu.m_stopped; ++step) {
            for (side* s : {&fast, &slow}) {
                // Small registers keep the counts that string instructions
                // take from them short.
                for (u32 n = 0; n < 32; ++n) s->cpu.m_reg[n] &= 0xFFFF;
                s->cpu.run(8);
            }
            ++executed;
            const std::string d = difference(fast, slow);
            if (!d.empty()) {
                ::testing::internal::GetCapturedStderr();
                FAIL() << "seed " << seed << ", stream at " << std::hex << code << " (" << hex(bytes) << "), step "
                       << std::dec << step << ", instruction at " << std::hex << fast.cpu.m_prev_pc << ": " << d;
            }
        }
        if (fast.cpu.m_stopped) ++stopped;
    }
    ::testing::internal::GetCapturedStderr();
    // Not vacuous: both kinds of access reached the device, and most streams ran a while.
    EXPECT_GT(std::count_if(fast.bus.log.begin(), fast.bus.log.end(), [](const access& a) { return a.kind == 'r'; }),
              1000);
    EXPECT_GT(std::count_if(fast.bus.log.begin(), fast.bus.log.end(), [](const access& a) { return a.kind == 'w'; }),
              1000);
    EXPECT_GT(executed, 2 * streams);
    std::printf("[ compared ] %u instructions in %u streams (%u stopped)\n", executed, streams, stopped);
}

} // namespace
