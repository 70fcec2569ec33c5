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
    // What the operand decoders leave behind: a later instruction with an
    // invalid operand reads it.
    if (f.m_amresult != s.m_amresult || f.m_amflag != s.m_amflag) return "addressing result";
    if (f.m_arg1 != s.m_arg1 || f.m_arg2 != s.m_arg2 || f.m_arg1_isreg != s.m_arg1_isreg ||
        f.m_arg2_isreg != s.m_arg2_isreg || f.m_arg1_len != s.m_arg1_len || f.m_arg2_len != s.m_arg2_len)
        return "operands";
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

/// Loads the stream at `code` on both sides from one random start state and
/// runs it an instruction at a time for up to `steps`; the first difference,
/// described with where it happened, or empty.
std::string run_stream(side& fast, side& slow, rng& r, u32 code, const std::vector<u8>& bytes, u32 steps,
                       u32& executed) {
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
    for (u32 step = 0; step < steps && !fast.cpu.m_stopped; ++step) {
        for (side* s : {&fast, &slow}) {
            // Small registers keep the counts that string instructions
            // take from them short.
            for (u32 n = 0; n < 32; ++n) s->cpu.m_reg[n] &= 0xFFFF;
            s->cpu.run(8);
        }
        ++executed;
        const std::string d = difference(fast, slow);
        if (!d.empty()) {
            char where[64];
            std::snprintf(where, sizeof where, "stream at %x, step %u, instruction at %x: ", code, step,
                          fast.cpu.m_prev_pc);
            return where + d + " (" + hex(bytes) + ")";
        }
    }
    return {};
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

        const std::string d = run_stream(fast, slow, r, code, bytes, stream_length + 4, executed);
        if (!d.empty()) {
            ::testing::internal::GetCapturedStderr();
            FAIL() << "seed " << seed << ", " << d;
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

TEST(V60FastPath, LongStreamsOfCommonInstructionsMatchTheBusCalls) {
    // The moves, arithmetic, logic, compares and tests that most code is made
    // of, which the processor decodes straight from a direct page when it can:
    // long runs of them with every operand mode that does not stop the run.
    constexpr u8 ops[] = {
        0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x19, 0x1B, 0x1C, 0x1D, 0x29, 0x2B, 0x2D,  // MOV, MOVS, MOVZ, MOVT
        0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x40, 0x42, 0x44,                    // NOT, NEG, MOVEA
        0x80, 0x82, 0x84, 0x88, 0x8A, 0x8C, 0x90, 0x92, 0x94, 0x98, 0x9A, 0x9C,  // ADD, OR, ADDC, SUBC
        0xA0, 0xA2, 0xA4, 0xA8, 0xAA, 0xAC, 0xB0, 0xB2, 0xB4, 0xB8, 0xBA, 0xBC,  // AND, SUB, XOR, CMP
        0x89, 0x8B, 0x8D, 0xA9, 0xAB, 0xAD, 0xB9, 0xBB, 0xBD, 0x87, 0x97, 0xA7,  // ROT, SHL, SHA, TEST1, SET1, CLR1
        0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD,  // DEC, INC
        0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5,                                      // TEST
    };
    const std::vector<operand_mode> all = make_modes();
    std::vector<operand_mode> sources, destinations;
    for (const operand_mode& m : all) {
        if (m.kind == mode_kind::reserved) continue;
        sources.push_back(m);
        if (m.kind != mode_kind::immediate && m.name != "quick") destinations.push_back(m);
    }
    rng r(seed ^ 0x5A5A5A5A);

    side fast(true), slow(false);
    for (u32 i = 0; i < ram_size; ++i) fast.bus.ram()[i] = slow.bus.ram()[i] = trunc8(r());

    constexpr u32 stream_length = 48;
    u32 executed = 0;
    ::testing::internal::CaptureStderr();
    for (u32 stream = 0; stream < 300; ++stream) {
        // Code in the RAM page that small registers with short displacements
        // leave alone, often close to its end, now and then in the ROM.
        const u32 kind = r() % 4;
        const u32 code = kind == 0   ? rom_page * v60_bus::page_size + 0x100 + r() % 0x8000
                         : kind == 1 ? 2 * v60_bus::page_size - 1 - r() % 400
                                     : v60_bus::page_size + 0x200 + r() % (v60_bus::page_size - 0x800);
        std::vector<u8> bytes;
        for (u32 k = 0; k < stream_length; ++k) {
            u8 op = ops[r() % std::size(ops)];
            // Format III's one operand is a destination but for TEST.
            const bool read_only = op >= 0xF0;
            const operand_mode& a = is_format3(op) && !read_only ? destinations[r() % destinations.size()]
                                                                  : sources[r() % sources.size()];
            const operand_mode& b = destinations[r() % destinations.size()];
            // Format III takes its operand's m bit in the opcode.
            if (is_format3(op)) op = static_cast<u8>((op & 0xFE) | a.m);
            const encoded e = encode(op, 0, a.make(r), b.make(r), r, 0);
            bytes.insert(bytes.end(), e.bytes.begin(), e.bytes.end());
        }
        for (int k = 0; k < 16; ++k) bytes.push_back(trunc8(r()));
        const std::string d = run_stream(fast, slow, r, code, bytes, stream_length, executed);
        if (!d.empty()) {
            ::testing::internal::GetCapturedStderr();
            FAIL() << "seed " << seed << ", " << d;
        }
    }
    ::testing::internal::GetCapturedStderr();
    // Not vacuous: a good part of each stream ran, and reached the device.
    EXPECT_GT(executed, 300u * stream_length / 3);
    EXPECT_GT(fast.bus.log.size(), 1000u);
    std::printf("[ compared ] %u instructions\n", executed);
}

} // namespace
