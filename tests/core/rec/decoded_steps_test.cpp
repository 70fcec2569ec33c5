// Steps whose operands were decoded when the code was made, against the
// interpreter running the same instruction: every such opcode with every
// operand mode as operand 1 and as operand 2, from random registers, must
// leave the same registers, flags, memory, bus accesses and decoder leftovers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/rec/decoded_steps.h"
#include "core/rec/runtime.h"
#include "core/v60/random_instructions.h"
#include "core/v60/test_bus.h"
#include "core/v60/v60_fixture.h"

namespace {

using namespace v60_random;

/// Two pages of RAM repeated over the address space; every data access is logged.
class logged_bus : public test_bus {
public:
    logged_bus() : test_bus(2 * v60_bus::page_size, true) {}
    std::vector<std::string> log;

    u8 read8(u32 a) override { return trunc8(note('r', a, 8, test_bus::read8(a))); }
    u16 read16(u32 a) override { return trunc16(note('r', a, 16, test_bus::read16(a))); }
    u32 read32(u32 a) override { return note('r', a, 32, test_bus::read32(a)); }
    void write8(u32 a, u8 v) override { test_bus::write8(a, trunc8(note('w', a, 8, v))); }
    void write16(u32 a, u16 v) override { test_bus::write16(a, trunc16(note('w', a, 16, v))); }
    void write32(u32 a, u32 v) override { test_bus::write32(a, note('w', a, 32, v)); }

private:
    u32 note(char kind, u32 a, int width, u32 v) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%c%d %06x=%x", kind, width, a & 0xFFFFFF, v);
        log.emplace_back(buf);
        return v;
    }
};

struct side {
    logged_bus bus;
    v60_cpu cpu{bus};
};

/// The first difference, or empty.
std::string difference(side& a, side& b) {
    const v60_cpu& x = a.cpu;
    const v60_cpu& y = b.cpu;
    for (u32 n = 0; n < v60_register_count; ++n)
        if (x.m_reg[n] != y.m_reg[n]) return "register " + std::to_string(n);
    if (flags_of(x) != flags_of(y)) return "flags";
    if (x.m_amresult != y.m_amresult || x.m_amflag != y.m_amflag) return "addressing result";
    if (x.m_arg1 != y.m_arg1 || x.m_arg2 != y.m_arg2 || x.m_arg1_isreg != y.m_arg1_isreg ||
        x.m_arg2_isreg != y.m_arg2_isreg || x.m_arg1_len != y.m_arg1_len || x.m_arg2_len != y.m_arg2_len)
        return "operands";
    if (x.m_fmt_byte != y.m_fmt_byte || x.m_opsize != y.m_opsize) return "format byte or size";
    if (x.m_wbyte != y.m_wbyte || x.m_whalf != y.m_whalf || x.m_wword != y.m_wword) return "result";
    if (a.bus.log != b.bus.log) return "bus accesses";
    if (a.bus.ram() != b.bus.ram()) return "memory";
    return {};
}

TEST(RecDecodedSteps, MatchTheInterpreterForEveryOperandMode) {
    const std::vector<operand_mode> modes = make_modes();
    rng r(0xDEC0DED);
    side interp, decoded;
    for (u32 i = 0; i < interp.bus.ram().size(); ++i) interp.bus.ram()[i] = decoded.bus.ram()[i] = trunc8(r());
    const std::vector<u8> ram = interp.bus.ram();

    u32 compared = 0, refused = 0;
    const s32 budget_before = rec::budget;
    for (const u8 op : rec::decoded_opcodes) {
        for (std::size_t i = 0; i < modes.size(); ++i) {
            for (std::size_t j = 0; j < modes.size(); ++j) {
                if (modes[i].kind == mode_kind::reserved || modes[j].kind == mode_kind::reserved) continue;
                // Format III takes its operand's m bit in the opcode: only the
                // opcode that matches the mode is that mode.
                if (is_format3(op) && ((op & 1) != modes[i].m || j != 0)) continue;
                const encoded e = encode(op, 0, modes[i].make(r), modes[j].make(r), r, 16);
                // Small registers keep the addresses inside the RAM most of the time.
                u32 regs[v60_register_count] = {};
                for (u32 n = 0; n < 32; ++n) regs[n] = r() & 0x1FFFF;
                const v60_flags flags{static_cast<int>(r() & 1), static_cast<int>(r() & 1),
                                      static_cast<int>(r() & 1), static_cast<int>(r() & 1)};
                const u32 pc = 0x100 + r() % (v60_bus::page_size - 0x200);
                for (side* s : {&interp, &decoded}) {
                    s->bus.ram() = ram;
                    s->bus.load(pc, e.bytes);
                    s->bus.log.clear();
                    s->cpu.reset();
                    std::copy(std::begin(regs), std::end(regs), s->cpu.m_reg);
                    s->cpu.m_reg[v60_pc] = pc;
                    set_flags(s->cpu, flags);
                }
                ::testing::internal::CaptureStderr();
                interp.cpu.step();
                ::testing::internal::GetCapturedStderr();
                if (interp.cpu.m_stopped) continue;  // an operand this instruction refuses
                const u32 length = interp.cpu.m_reg[v60_pc] - pc;

                rec::decoded_instruction d;
                const rec::decoded_step step = rec::find_decoded_step(e.bytes.data(), pc, length, d);
                if (!step) {
                    ++refused;
                    continue;
                }
                rec::budget = 1 << 30;
                EXPECT_EQ(step(&decoded.cpu, &d), length);
                const std::string diff = difference(interp, decoded);
                ASSERT_EQ(diff, "") << "opcode " << std::hex << int(op) << " with " << modes[i].name << ", "
                                    << modes[j].name;
                ++compared;
            }
        }
    }
    rec::budget = budget_before;
    // Not vacuous: most pairs had a decoded step, and the modes the quick
    // decoders leave to the full ones had none.
    EXPECT_GT(compared, 4000u);
    EXPECT_GT(refused, 1000u);
    std::printf("[ compared ] %u instructions, %u left to the handlers\n", compared, refused);
}

TEST(RecDecodedSteps, RefuseOtherOpcodesAndLengthsTheAnalyserDisagreesWith) {
    // ADD.W R1, R2 in format II: 84 E0 61 62.
    const u8 add[16] = {0x84, 0xE0, 0x61, 0x62};
    rec::decoded_instruction d;
    EXPECT_NE(rec::find_decoded_step(add, 0x1000, 4, d), nullptr);
    EXPECT_EQ(rec::find_decoded_step(add, 0x1000, 5, d), nullptr);
    // ADDC.W has none.
    const u8 addc[16] = {0x90, 0xE0, 0x61, 0x62};
    EXPECT_EQ(rec::find_decoded_step(addc, 0x1000, 4, d), nullptr);
}

} // namespace
