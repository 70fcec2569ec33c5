// Native code against the interpreter: the same programs, the same state
// after every line, with and without the native instruction forms.

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "core/board/board_fixture.h"
#include "core/board/boot_program.h"
#include "core/common/byte_order.h"
#include "core/common/state_io.h"
#include "core/rec/decoded_steps.h"
#include "core/rec/native_code.h"
#include "core/rec/native_code_private.h"
#include "core/rec/varediile_game.h"
#include "core/v60/v60_fixture.h"
#include "boot_lockstep.h"
#include "lockstep.h"

namespace {

using namespace rec_test;
using namespace v60asm;

/// Varediiles a program for the attached rig; the stats of the run.
rec::stats varediile_ok(const random_program& p) {
    rec::stats s;
    EXPECT_TRUE(rec::varediile(p.image(), p.map, &s));
    return s;
}

class NativeCode : public testing::TestWithParam<bool> {
protected:
    // Without native forms every instruction calls its handler.
    scoped_env forms{"QK_NO_NATIVE_OPS", GetParam() ? "1" : nullptr};
};

/// Random programs by groups of seeds, which ctest runs side by side, with
/// the native forms and without (then the decoders' leftovers must match too).
class NativeCodeSeeds : public testing::TestWithParam<std::tuple<bool, u32>> {
protected:
    bool generic() const { return std::get<0>(GetParam()); }
    scoped_env forms{"QK_NO_NATIVE_OPS", generic() ? "1" : nullptr};
};

TEST_P(NativeCodeSeeds, RandomProgramsMatchTheInterpreterLineByLine) {
    constexpr u32 seeds_per_group = 40;
    image_buffer image;
    u32 traps = 0;
    for (u32 i = 0; i < seeds_per_group; ++i) {
        const u32 seed = 1 + std::get<1>(GetParam()) * seeds_per_group + i;
        const random_program p = make_random_program(seed);
        lockstep both(p);
        attached on(both.native.cpu);
        rec::stats s;
        ASSERT_TRUE(rec::varediile(image.of(p), p.map, &s));
        EXPECT_EQ(s.functions, rec::function_rows.size());
        EXPECT_GE(s.functions, static_cast<u64>(program_maker::function_count));
        EXPECT_GT(s.code_bytes, 0u);
        if (generic()) {
            EXPECT_EQ(s.native_instructions, 0u);
        } else {
            EXPECT_GT(s.native_instructions, 0u);
        }
        both.compare_scratch = generic();
        ASSERT_TRUE(both.run(seed, 700));
        EXPECT_GT(both.native.bus.peek32(irq_count), 0u);
        traps += both.native.bus.peek32(trap_count);
    }
    EXPECT_GT(traps, 0u);
}

TEST_P(NativeCodeSeeds, EveryOperandShapeMatchesTheInterpreterLineByLine) {
    image_buffer image;
    for (u32 i = 0; i < 2; ++i) {
        const u32 seed = 1 + std::get<1>(GetParam()) * 2 + i;
        const random_program p = make_shape_sweep(seed);
        lockstep both(p);
        attached on(both.native.cpu);
        ASSERT_TRUE(rec::varediile(image.of(p), p.map, nullptr));
        both.compare_scratch = generic();
        ASSERT_TRUE(both.run(seed, 700));
        EXPECT_GT(both.native.bus.peek32(irq_count), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(rec, NativeCodeSeeds, testing::Combine(testing::Bool(), testing::Range(0u, 12u)),
                         [](const testing::TestParamInfo<std::tuple<bool, u32>>& i) {
                             return std::string(std::get<0>(i.param) ? "generic" : "native_forms") + "_" +
                                    std::to_string(std::get<1>(i.param));
                         });

TEST_P(NativeCode, TheBootProgramMatchesTheInterpreterFrameByFrame) {
    boot_boards b;

    const boot_program::code built = boot_program::build();
    const boot_program::layout& at = built.where;
    rec::code_map map;
    map.entries = {at.timer_handler, at.vblank_handler, at.send, at.setup};
    map.edges[at.call_site] = {at.setup};
    map.edges[at.jsr_site] = {at.send};
    map.edges[at.jmp_site] = {at.loop};
    std::vector<u8> image = boot_program::main_image();
    image.resize(0x2000000, 0xFF);
    rec::stats s;
    ASSERT_TRUE(rec::varediile(image, map, &s));
    EXPECT_GE(s.functions, 6u);

    expect_same_boot_frames(b.interp, b.native, 8);
}

/// The boot program made into native code for the boards' run time.
void varediile_boot_program() {
    const boot_program::layout at = boot_program::build().where;
    rec::code_map map;
    map.entries = {at.timer_handler, at.vblank_handler, at.send, at.setup};
    map.edges[at.call_site] = {at.setup};
    map.edges[at.jsr_site] = {at.send};
    map.edges[at.jmp_site] = {at.loop};
    ASSERT_TRUE(rec::varediile(rec::game_image(boot_program::main_image()), map, nullptr));
}

/// Where the timer handler (which runs as native code, called from the yield
/// point) counts the interrupts: the opcode byte of its INC.W of the count.
/// Turning bit 3 of it over makes the instruction a DEC.W of the same length.
u32 timer_count_increment() {
    const boot_program::code built = boot_program::build();
    for (const v60asm::program& p : built.pieces) {
        if (p.origin != built.where.timer_handler) continue;
        const std::vector<u8>& b = p.bytes;
        for (std::size_t i = 0; i + 6 <= b.size(); ++i)
            if ((b[i] & 0xFE) == op::inc_w && load_le32(&b[i + 2]) == boot_program::timer_count)
                return p.origin + static_cast<u32>(i);
    }
    ADD_FAILURE() << "no INC.W of the count in the timer handler";
    return 0;
}

/// The timer count, signed: counted down it goes below 0.
s32 timer_count_of(const kestrel& board) {
    return static_cast<s32>(load_le32(&board.ram_b[boot_program::timer_count - 0x500000]));
}

std::size_t withdrawn_rows() {
    return static_cast<std::size_t>(std::count_if(rec::function_rows.begin(), rec::function_rows.end(),
                                                  [](const rec::function_row& r) { return r.code == nullptr; }));
}

TEST_P(NativeCode, AStateWhoseRomSliceChangesAMadeFunctionRunsAsOnTheInterpreter) {
    boot_boards b;
    b.interp.looks_on = b.native.looks_on = true;  // the state carries the ROM slice
    varediile_boot_program();
    expect_same_boot_frames(b.interp, b.native, 4);

    std::vector<u8> state;
    std::vector<state_section> sections;
    b.interp.save_state(state, &sections);
    u64 slice = 0;
    for (const state_section& s : sections)
        if (std::string(s.label) == "random fighter: rom") slice = s.offset;
    ASSERT_NE(slice, 0u);
    ASSERT_TRUE(b.native.load_state(state.data(), state.size()));
    EXPECT_EQ(withdrawn_rows(), 0u) << "the same bytes keep the code";

    // The same state, but the timer handler now counts down.
    state[slice + timer_count_increment() - kestrel::rom_top_offset] ^= 0x08;
    ASSERT_TRUE(b.interp.load_state(state.data(), state.size()));
    ASSERT_TRUE(b.native.load_state(state.data(), state.size()));
    EXPECT_EQ(withdrawn_rows(), 1u) << "only the timer handler";
    const s32 count = timer_count_of(b.interp);
    expect_same_boot_frames(b.interp, b.native, 6);
    EXPECT_LT(timer_count_of(b.interp), count) << "the new instruction ran";
}

TEST_P(NativeCode, AHeldValueWrittenBackOverCodeRunsAsOnTheInterpreter) {
    boot_boards b;
    varediile_boot_program();
    expect_same_boot_frames(b.interp, b.native, 4);

    // The held bytes follow the key by 4; the reset lies long enough ago
    // that the next frame's end writes them back.
    const u32 at = timer_count_increment();
    const u32 value = load_le32(&b.native.maincpu[at]) ^ 0x08;
    for (kestrel* board : {&b.interp, &b.native}) {
        board->held_values = {{at - 4, value}};
        board->boot_frame = static_cast<s64>(board->frame_counter) - 300;
    }
    const s32 count = timer_count_of(b.interp);
    expect_same_boot_frames(b.interp, b.native, 6);
    EXPECT_TRUE(b.native.held_values.empty());
    EXPECT_EQ(withdrawn_rows(), 1u);
    EXPECT_LT(timer_count_of(b.interp), count) << "the held value went back and ran";
}

TEST_P(NativeCode, CodeThatRunsAsABlockFollowsItsBytesWhenTheyChange) {
    // No native functions: the run time's loop meets the handlers' code
    // again and again and (with the native forms) runs it as blocks. A held
    // value and then a state's ROM slice change the timer handler's code.
    boot_boards b;
    b.interp.looks_on = b.native.looks_on = true;  // the state carries the ROM slice
    rec::install_table(nullptr, 0);
    expect_same_boot_frames(b.interp, b.native, 4);

    const u32 at = timer_count_increment();
    const u32 value = load_le32(&b.native.maincpu[at]) ^ 0x08;
    for (kestrel* board : {&b.interp, &b.native}) board->boot_frame = static_cast<s64>(board->frame_counter) - 300;
    // Saved before the held value: a state's held values may name only the catalogue's records.
    std::vector<u8> counting_up;
    b.interp.save_state(counting_up);
    for (kestrel* board : {&b.interp, &b.native}) board->held_values = {{at - 4, value}};
    s32 count = timer_count_of(b.interp);
    expect_same_boot_frames(b.interp, b.native, 6);
    EXPECT_LT(timer_count_of(b.interp), count) << "the held value went back and ran: the count goes down";

    // The state from before carries the counting-up instruction again.
    ASSERT_TRUE(b.interp.load_state(counting_up.data(), counting_up.size()));
    ASSERT_TRUE(b.native.load_state(counting_up.data(), counting_up.size()));
    count = timer_count_of(b.interp);
    expect_same_boot_frames(b.interp, b.native, 6);
    EXPECT_GT(timer_count_of(b.interp), count) << "the state's bytes ran: the count goes up";
}

INSTANTIATE_TEST_SUITE_P(rec, NativeCode, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "generic" : "native_forms"; });

/// A program whose reset code jumps to an idle loop (itself an entry) that
/// calls f for ever; `pieces` hold f and what it uses, `entries` the other
/// entries of the code map.
random_program called_from_idle(u32 idle, u32 f, std::vector<program> pieces, std::set<u32> entries) {
    random_program p;
    program reset(0xFFFFF0);
    reset.f3(op::jmp, direct(idle));
    program pi(idle);
    pi.b16(op::bsr, f).b16(op::br16, idle);
    pieces.push_back(reset);
    pieces.push_back(pi);
    p.pieces = std::move(pieces);
    entries.insert({f, idle});
    p.map.entries = std::move(entries);
    p.start = idle;
    return p;
}

/// One function at 0x210000 holding `body` and then RSR.
random_program one_function(const std::function<void(program&)>& body) {
    constexpr u32 f = 0x210000;
    program pf(f);
    body(pf);
    pf.op(op::rsr);
    return called_from_idle(0x218000, f, {pf}, {});
}

TEST_P(NativeCode, AnInterruptThatReturnsElsewhereIsFollowedFromEveryKindOfInstruction) {
    // The handler replaces its return address by `resume`, so after any yield
    // point the code goes on there and not at the next instruction: after
    // handlers of every kind, native forms and both ways of BE.
    constexpr u32 idle = 0x248000, f = 0x240000, g = 0x241000;
    program head(f);  // only to learn where the loop starts
    head.b8(op::bne8, f).f3(op::inc_w, direct(data_area + 4));
    const u32 resume = f + 2, loop = head.here();
    program pf(f);
    pf.b8(op::bne8, loop).f3(op::inc_w, direct(data_area + 4));
    pf.f3(op::inc_w, direct(data_area))
        .f2(op::add_w, imm32(1), reg(1))
        .f2(op::mov_b, direct(data_area + 0x10), reg(2))
        .f2(op::test1, imm32(1), reg(1));
    program xored(pf.here() + 2);
    xored.f2(op::xor_w, reg(1), reg(3));
    pf.b8(op::be8, xored.here());
    pf.bytes.insert(pf.bytes.end(), xored.bytes.begin(), xored.bytes.end());
    pf.f1(op::out_b, 0, direct(raise_port))
        .f1(op::in_b, direct(retry_port), 4)
        .b16(op::bsr, g)
        .f2(op::mov_w, imm32(3), reg(9));
    const u32 top = pf.here();
    pf.f3(op::inc_w, direct(data_area + 8)).dbcc(op::group_c6, 5, 9, top).b16(op::br16, loop);
    program pg(g);
    pg.f3(op::inc_w, direct(data_area + 12)).op(op::rsr);
    program handler(irq_handler);
    handler.f2(op::mov_w, imm32(resume), ind(v60_sp)).f1(op::out_b, 0, direct(ack_port)).f3(op::retis, quick(0));
    const random_program p = called_from_idle(idle, f, {pf, pg, handler}, {g, irq_handler});

    for (const u32 seed : {1u, 2u, 3u}) {
        lockstep both(p);
        attached on(both.native.cpu);
        varediile_ok(p);
        ASSERT_TRUE(both.run(seed, 600));
        EXPECT_GT(both.native.bus.peek32(data_area + 4), 20u) << "interrupts came back at resume";
    }
}

TEST(NativeForms, WhichInstructionsAreCarriedOutNatively) {
    scoped_env forms("QK_NO_NATIVE_OPS", nullptr);
    struct case_ {
        const char* what;
        std::function<void(program&)> body;
        u64 native;
    };
    const case_ cases[] = {
        {"byte load from a direct address into R3", [](program& p) { p.f2(op::mov_b, direct(0x300010), reg(3)); }, 1},
        // Other moves are native operations: one instruction each all the same.
        {"byte load into SP (printed by name)", [](program& p) { p.f2(op::mov_b, direct(0x300010), reg(31)); }, 1},
        {"byte load through a register", [](program& p) { p.f2(op::mov_b, ind(13), reg(3)); }, 1},
        {"bit test of bit 1F of R7", [](program& p) { p.f2(op::test1, imm32(0x1F), reg(7)); }, 1},
        {"bit test of bit 20", [](program& p) { p.f2(op::test1, imm32(0x20), reg(7)); }, 0},
        {"bit test of a memory word", [](program& p) { p.f2(op::test1, imm32(3), direct(0x300000)); }, 0},
        {"BE and BNE with one target", [](program& p) {
             p.b8(op::be8, p.here() + 2).b8(op::bne8, p.here() + 2);
         }, 2},
        {"a 16-bit BR", [](program& p) { p.b16(op::br16, p.here() + 3); }, 1},
        {"an ADD, a CMP of memory, an INC and a TEST", [](program& p) {
             p.f2(op::add_w, imm32(1), reg(1)).f2(op::cmp_h, disp8(13, 2), reg(3)).f3(op::inc_b, reg(4));
             p.f3(op::test_w, direct(0x300010));
         }, 4},
        {"an ADDC, a move that steps its register, a MUL", [](program& p) {
             p.f2(op::addc_w, imm32(1), reg(1)).f2(op::mov_w, inc(13), reg(3)).f2(op::mul_w, reg(3), reg(4));
         }, 0},
    };
    // The idle loop around the function has native instructions of its own.
    const u64 around = [] {
        rig r;
        attached on(r.cpu);
        rec::stats s;
        EXPECT_TRUE(rec::varediile(one_function([](program&) {}).image(), one_function([](program&) {}).map, &s));
        return s.native_instructions;
    }();
    for (const case_& c : cases) {
        SCOPED_TRACE(c.what);
        const random_program p = one_function(c.body);
        lockstep both(p);
        both.native.cpu.m_reg[13] = both.interp.cpu.m_reg[13] = data_area;
        both.native.cpu.m_reg[3] = both.interp.cpu.m_reg[3] = 0xA1B2C3D4;
        both.native.cpu.m_reg[7] = both.interp.cpu.m_reg[7] = 0x80000000;
        both.native.bus.poke8(0x300010, 0x5E);
        both.interp.bus.poke8(0x300010, 0x5E);
        attached on(both.native.cpu);
        const rec::stats s = varediile_ok(p);
        EXPECT_EQ(s.native_instructions, around + c.native);
        ASSERT_TRUE(both.run(1, 20));
    }
}

/// Every opcode the native operations carry out, in each operand shape, from
/// values where the flags turn, with its memory operand inside a direct page,
/// across a page's end, and in a page that only the bus's calls serve.
TEST(NativeForms, EveryOperationMatchesTheInterpreterWhereverItsMemoryLies) {
    scoped_env forms("QK_NO_NATIVE_OPS", nullptr);
    constexpr u32 inside = data_area + 0x21;  // unaligned
    constexpr u32 across = 0x33FFFE;          // a word here runs into the next page
    constexpr u32 called = 0x320010;          // a page without a direct pointer
    constexpr u32 values[][2] = {{0, 0}, {1, 0xFFFFFFFF}, {0x7F, 0x80}, {0x8000, 0x7FFF},
                                 {0x80000000, 0x7FFFFFFF}, {0x12345678, 0xFEDCBA98}};
    // Operand 1's size by opcode: bits 1-2 but for the moves.
    const auto size_of = [](u8 opcode) {
        if (opcode == op::mov_b || opcode == op::movz_bh || opcode == op::movz_bw) return 1;
        if (opcode == op::mov_h || opcode == op::movz_hw) return 2;
        if (opcode == op::mov_w) return 4;
        return 1 << ((opcode >> 1) & 3);
    };
    image_buffer image;
    for (const u8 opcode : rec::decoded_opcodes) {
        SCOPED_TRACE(testing::Message() << "opcode " << std::hex << int{opcode});
        const bool single = opcode >= 0xD0;
        const int size = size_of(opcode);
        u64 operations = 0;
        const random_program p = one_function([&](program& f) {
            int kept = 20;
            const auto flags_kept = [&] {
                ++operations;
                f.f3(op::getpsw, reg(kept));
                kept = kept == 28 ? 20 : kept + 1;
            };
            for (const u32 memory : {inside, across, called}) {
                for (const auto& v : values) {
                    f.f2(op::mov_w, imm32(v[0]), reg(1)).f2(op::mov_w, imm32(v[1]), reg(2));
                    f.f2(op::mov_w, imm32(v[1] ^ 0x5A5A5A5A), direct(memory)).f2(op::mov_w, imm32(memory - 0x10), reg(13));
                    const operand immediate = size == 1 ? imm8(v[0] & 0xFF) : size == 2 ? imm16(v[0] & 0xFFFF) : imm32(v[0]);
                    if (single) {
                        f.f3(opcode, reg(2)), flags_kept();
                        f.f3(opcode, direct(memory)), flags_kept();
                        f.f3(opcode, disp8(13, 0x10)), flags_kept();
                        continue;
                    }
                    f.f1(opcode, 1, reg(2)), flags_kept();
                    f.f1(opcode, direct(memory), 2), flags_kept();
                    f.f2(opcode, reg(1), direct(memory)), flags_kept();
                    f.f2(opcode, disp8(13, 0x10), reg(3)), flags_kept();
                    f.f2(opcode, immediate, disp16(13, 0x10)), flags_kept();
                    f.f2(opcode, quick(v[0] & 15), reg(4)), flags_kept();
                }
            }
        });
        lockstep both(p);
        // The page that `across` ends lies apart from the memory after it,
        // which the bus's calls serve: reading on past its end would show.
        std::vector<u8> apart[2];
        int i = 0;
        for (rig* r : {&both.interp, &both.native}) {
            r->bus.read_pages[called >> 16] = nullptr;
            r->bus.write_pages[called >> 16] = nullptr;
            apart[i].assign(0x10000 + 0x20, 0xEE);
            r->bus.read_pages[across >> 16] = r->bus.write_pages[across >> 16] = apart[i++].data();
        }
        attached on(both.native.cpu);
        rec::stats s;
        ASSERT_TRUE(rec::varediile(image.of(p), p.map, &s));
        EXPECT_GE(s.native_instructions, operations) << "each operation has its native form";
        ASSERT_TRUE(both.run(opcode, 120));
        for (const u32 memory : {inside, across, called})
            for (u32 a = memory - 0x18; a < memory + 0x18; ++a)
                ASSERT_EQ(both.interp.bus.peek8(a), both.native.bus.peek8(a)) << "byte " << std::hex << a;
        EXPECT_EQ(apart[0], apart[1]);
    }
}

TEST(NativeForms, AByteLoadKeepsTheUpperBitsAndTheEqualBranchesLeaveFlagsAsZeroOrOne) {
    scoped_env forms("QK_NO_NATIVE_OPS", nullptr);
    const random_program p = one_function([](program& f) {
        f.f2(op::mov_b, direct(0x300010), reg(3)).b8(op::be8, f.here() + 2);
    });
    rig r;
    r.load(p.pieces, p.start);
    r.cpu.m_reg[3] = 0xA1B2C3D4;
    r.bus.poke8(0x300010, 0x5E);
    // Flags as a PSW load leaves them.
    r.cpu.m_flag_cy = 8;
    r.cpu.m_flag_ov = 4;
    r.cpu.m_flag_s = 2;
    r.cpu.m_flag_z = 0;
    attached on(r.cpu);
    ASSERT_TRUE(rec::varediile(p.image(), p.map, nullptr));
    rec::run(8 * 3);  // BSR, the load, BE
    EXPECT_EQ(r.cpu.m_reg[3], 0xA1B2C35Eu);
    EXPECT_EQ(r.cpu.m_flag_cy, 1);
    EXPECT_EQ(r.cpu.m_flag_ov, 1);
    EXPECT_EQ(r.cpu.m_flag_s, 1);
    EXPECT_EQ(r.cpu.m_flag_z, 0);
}

/// Operations whose flags the next operation overwrites store them only on
/// the ways out in between: stepped one instruction at a time (a yield point
/// after each) with the interrupt line raised now and then (the handler's
/// INC changes the flags, its return brings back the saved ones), every flag
/// stays the interpreter's. JSR (fixed and PC-relative) and RSR run natively.
TEST(NativeForms, FlagsLeftToTheNextOperationAreExactAtEveryYieldPoint) {
    scoped_env forms("QK_NO_NATIVE_OPS", nullptr);
    constexpr u32 f = 0x210000, g = 0x211000;
    program pg(g);
    pg.f2(op::sub_w, reg(2), reg(1)).f3(op::dec_b, reg(3)).f2(op::add_w, imm32(0x40000001), reg(2)).op(op::rsr);
    program pf(f);
    pf.f2(op::cmp_w, reg(3), reg(4))
        .f3(op::inc_w, reg(3))
        .f2(op::xor_w, reg(4), reg(5))
        .f2(op::and_w, imm32(0x8000FF00), reg(5))
        .f3(op::test_w, reg(5))
        .f2(op::add_b, imm8(0x9F), reg(6))
        .f2(op::sub_h, reg(3), reg(7))
        .f3(op::dec_w, direct(data_area))
        .f2(op::cmp_b, disp8(13, 0), reg(6))
        .f2(op::test1, imm32(31), reg(4))
        .f2(op::or_w, reg(6), reg(7))
        .f3(op::jsr, direct(g));
    pf.f3(op::jsr, pc16(static_cast<s32>(g - pf.here()))).f3(op::inc_h, reg(4)).f2(op::sub_w, imm32(0x01234567), reg(4));
    pf.op(op::rsr);
    program handler(irq_handler);
    handler.f3(op::inc_w, direct(irq_count)).f1(op::out_b, 0, direct(ack_port)).f3(op::retis, quick(0));
    const random_program p = called_from_idle(0x218000, f, {pf, pg, handler}, {g, irq_handler});
    lockstep both(p);
    for (rig* r : {&both.interp, &both.native}) {
        r->cpu.m_reg[3] = 0x7FFFFFFE;
        r->cpu.m_reg[4] = 0x80000001;
        r->cpu.m_reg[13] = data_area;
    }
    attached on(both.native.cpu);
    const rec::stats s = varediile_ok(p);
    EXPECT_GE(s.flags_left, 6u) << "CMP, INC, AND, TEST, SUB.H and DEC leave flags to the next operation";
    for (int step = 0; step < 3000; ++step) {
        if (step % 7 == 3) {
            both.interp.cpu.set_irq_line(1);
            both.native.cpu.set_irq_line(1);
        }
        both.interp.cpu.run(8);
        rec::run(8);
        expect_same_state(both.interp, both.native, "step " + std::to_string(step));
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(both.native.bus.peek32(irq_count), 100u);
}

TEST(NativeCodeLeaving, ABranchIntoAnotherFunctionRunsItAndIsReportedOnce) {
    // f: BR g; g: INC; RSR. The analyser floods a branch's targets into the
    // function, so the target lies outside the code ranges here (code in
    // RAM): f's BR leaves through the stub, g runs by dispatch, and f
    // returns after it.
    constexpr u32 f = 0x200100, g = 0x1FF000;
    program pf(f);
    pf.f2(op::add_w, imm32(1), reg(1)).b16(op::br16, g);
    program pg(g);
    pg.f3(op::inc_w, direct(data_area)).op(op::rsr);
    const random_program p = called_from_idle(0x208000, f, {pf, pg}, {});

    scoped_env log("REC_LOG_LEAVE", "1");
    lockstep both(p);
    attached on(both.native.cpu);
    varediile_ok(p);
    testing::internal::CaptureStderr();
    const bool same = both.run(3, 60);
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(same);
    EXPECT_GT(both.native.bus.peek32(data_area), 10u);
    EXPECT_EQ(printed, "rec: f_200100 jumps out to 1ff000\n");
}

TEST(NativeCodeLeaving, ACalleeReturningElsewhereLeavesTheCaller) {
    // g replaces its return address by `elsewhere`, so f's call does not come
    // back to the instruction after it.
    constexpr u32 f = 0x230000, g = 0x231000, elsewhere = 0x230100;
    program pf(f);
    pf.b16(op::bsr, g).f3(op::inc_w, direct(data_area)).op(op::rsr);
    program pe(elsewhere);
    pe.f3(op::inc_w, direct(data_area + 4)).op(op::rsr);
    program pg(g);
    pg.f2(op::mov_w, imm32(elsewhere), ind(v60_sp)).op(op::rsr);
    const random_program p = called_from_idle(0x238000, f, {pf, pe, pg}, {g});

    lockstep both(p);
    attached on(both.native.cpu);
    varediile_ok(p);
    ASSERT_TRUE(both.run(4, 60));
    EXPECT_EQ(both.native.bus.peek32(data_area), 0u);
    EXPECT_GT(both.native.bus.peek32(data_area + 4), 10u);
}

TEST(NativeCodeFailure, AFailedVarediilationKeepsTheInstalledCode) {
    const random_program old_program = make_random_program(31);
    const random_program other = make_random_program(32);
    lockstep both(old_program);
    attached on(both.native.cpu);
    varediile_ok(old_program);
    std::vector<u32> entries;
    for (const rec::function_row& r : rec::function_rows) entries.push_back(r.entry);
    const rec::native_function first_code = rec::function_rows.front().code;

    rec::detail::fail_generation_at(3);
    testing::internal::CaptureStderr();
    rec::stats s;
    const bool made = rec::varediile(other.image(), other.map, &s);
    const std::string printed = testing::internal::GetCapturedStderr();
    rec::detail::fail_generation_at(std::nullopt);
    EXPECT_FALSE(made);
    EXPECT_EQ(s.functions, 0u) << "no stats after a failure";
    EXPECT_EQ(printed.rfind("rec: couldn't make native code for ", 0), 0u) << printed;

    std::vector<u32> after;
    for (const rec::function_row& r : rec::function_rows) after.push_back(r.entry);
    EXPECT_EQ(after, entries);
    EXPECT_EQ(rec::function_rows.front().code, first_code);
    ASSERT_TRUE(both.run(31, 300)) << "the old table still serves dispatch";
}

TEST(NativeCodeFailure, NothingIsMadeWithoutAnAttachedCpu) {
    const random_program p = make_random_program(33);
    rec::install_table(nullptr, 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(rec::varediile(p.image(), p.map, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("rec: couldn't make native code for ", 0), 0u);
}

TEST(NativeCodeMemory, GeneratedCodeIsNeverWritableAndExecutable) {
    const random_program p = make_random_program(41);
    rig r;
    r.load(p.pieces, p.start);
    attached on(r.cpu);
    varediile_ok(p);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto code = reinterpret_cast<std::uintptr_t>(rec::function_rows.front().code);
    bool found = false;
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        std::string range, perms;
        in >> range >> perms;
        EXPECT_FALSE(perms[1] == 'w' && perms[2] == 'x') << line;
        const std::uintptr_t from = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        const std::uintptr_t to = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        if (code >= from && code < to) {
            found = true;
            EXPECT_EQ(perms.substr(0, 3), "r-x") << line;
        }
    }
    EXPECT_TRUE(found);
}

} // namespace

namespace {

TEST(NativeCodeState, ASavedStackResumesTheSameNativeCallsAfterALoad) {
    const rec_test::random_program p = rec_test::make_random_program(99);
    rec_test::rig r;
    r.load(p.pieces, p.start);
    rec_test::attached on(r.cpu);
    ASSERT_TRUE(rec::varediile(p.image(), p.map, nullptr));
    rec_test::expect_load_resumes(r);
}

} // namespace
