// How the analyser classifies each instruction and reads its target, from the
// opcode byte and the disassembler's text.

#include <algorithm>

#include "core/v60/disasm_bytes.h"
#include "rec_test_support.h"

namespace {

using namespace rec_test;
using kind = rec::instruction_kind;

struct decode_case {
    const char* bytes; // at 0x200000, an entry
    kind expected_kind;
    std::vector<u32> targets;
    const char* text;
};

const decode_case decode_cases[] = {
    // BSR and CALL are calls; CALL's target only when it prints as an address.
    {"48 00 01", kind::call, {0x200100}, "bsr     200100"},
    {"48 00 80", kind::call, {0x1F8000}, "bsr     1F8000"},
    {"49 80 F1 10 00 F4 08 00 00 00", kind::call, {0x200010}, "call    200010[PC], #8"},
    {"49 80 F3 00 01 20 00 F4 08 00 00 00", kind::call, {0x200100}, "call    200100, #8"},
    {"49 80 61 F4 08 00 00 00", kind::call, {}, "call    [R1], #8"},
    {"49 80 FB 00 01 20 00 F4 08 00 00 00", kind::call, {}, "call    [200100], #8"},

    // Bcc: BR never falls through, so it is a jump.
    {"64 10", kind::branch, {0x200010}, "be      200010"},
    {"60 F0", kind::branch, {0x1FFFF0}, "bv      1FFFF0"},
    {"6F FE", kind::branch, {0x1FFFFE}, "bgt     1FFFFE"},
    {"6A 10", kind::jump, {0x200010}, "br      200010"},
    {"74 00 01", kind::branch, {0x200100}, "be      200100"},
    {"7A 00 80", kind::jump, {0x1F8000}, "br      1F8000"},
    {"7F 00 01", kind::branch, {0x200100}, "bgt     200100"},

    // DBcc: the displacement follows the condition and register byte.
    {"C6 03 10 00", kind::branch, {0x200010}, "dbv     R3, 200010[PC]"},
    {"C7 A3 00 80", kind::branch, {0x1F8000}, "tb      R3, 1F8000[PC]"},

    // Traps and BRKV call handlers the analyser can't see; BRK counts as normal.
    {"C9", kind::call, {}, "brkv"},
    {"F8 E3", kind::call, {}, "trap    #3"},
    {"F9 61", kind::call, {}, "trap    R1"},
    {"C8", kind::normal, {}, "brk"},

    {"CA", kind::ret, {}, "rsr"},
    {"E2 E0", kind::ret, {}, "ret     #0"},
    {"E3 60", kind::ret, {}, "ret     R0"},
    {"EA E0", kind::ret, {}, "retiu   #0"},
    {"EB 60", kind::ret, {}, "retiu   R0"},
    {"FA E0", kind::ret, {}, "retis   #0"},
    {"FB 60", kind::ret, {}, "retis   R0"},

    // JMP and JSR: a target only from a bare or PC-relative address, taken to 24 bits.
    {"D6 61", kind::jump, {}, "jmp     [R1]"},
    {"D7 61", kind::jump, {}, "jmp     R1"},
    {"D6 F1 00 01", kind::jump, {0x200100}, "jmp     200100[PC]"},
    {"D6 F3 00 01 20 00", kind::jump, {0x200100}, "jmp     200100"},
    {"D6 F3 78 56 34 12", kind::jump, {0x345678}, "jmp     12345678"},
    {"D6 FB 00 01 20 00", kind::jump, {}, "jmp     [200100]"},
    {"D6 F8 10", kind::jump, {}, "jmp     [200010[PC]]"},
    {"D6 01 10", kind::jump, {}, "jmp     10[R1]"},
    {"E8 61", kind::call, {}, "jsr     [R1]"},
    {"E8 F1 00 01", kind::call, {0x200100}, "jsr     200100[PC]"},
    {"E8 F3 00 00 F8 00", kind::call, {0xF80000}, "jsr     F80000"},

    {"CD", kind::normal, {}, "nop"},
    {"09 23 F3 00 00 40 00", kind::normal, {}, "mov.b   400000, R3"},
    {"00", kind::normal, {}, "halt"},

    // Unknown opcodes and operands that don't decode.
    {"06", kind::bad, {}, "$06"},
    {"6B 10", kind::bad, {}, "$6B"},
    {"5C 01", kind::bad, {}, "$5C"},
    {"D8 F5", kind::bad, {}, "inc.b   !ERRAM5"},
    {"D6 F5", kind::bad, {}, "jmp     !ERRAM5"},
    {"E9 F3", kind::bad, {}, "jsr     !ERRAM1"},
    {"86 80 F4 00 00 00 00 F4", kind::bad, {}, "mulx    #0, !ERRAM6"},
};

void PrintTo(const decode_case& c, std::ostream* out) { *out << c.bytes; }

class decode_table : public testing::TestWithParam<decode_case> {};

TEST_P(decode_table, classifies_and_reads_targets) {
    const decode_case& c = GetParam();
    test_image image;
    image.put(0x200000, hex_bytes(c.bytes));
    rec::code_map map;
    map.entries.insert(0x200000);
    const rec::analysis a = rec::analyse(image.bytes(), map, true);
    ASSERT_TRUE(a.instructions.contains(0x200000));
    const rec::instruction& ins = a.instructions.at(0x200000);
    EXPECT_EQ(ins.text, c.text);
    EXPECT_EQ(ins.kind, c.expected_kind) << rec::kind_name(ins.kind);
    EXPECT_EQ(ins.static_targets, c.targets);
    EXPECT_EQ(ins.opcode, hex_bytes(c.bytes).front());
    EXPECT_GE(ins.length, 1u);
}

INSTANTIATE_TEST_SUITE_P(rec, decode_table, testing::ValuesIn(decode_cases),
                         [](const testing::TestParamInfo<decode_case>& info) {
                             std::string name = info.param.bytes;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST(analyser, kind_names) {
    const std::pair<kind, const char*> names[] = {{kind::normal, "normal"}, {kind::branch, "branch"},
                                                  {kind::jump, "jump"},     {kind::call, "call"},
                                                  {kind::ret, "ret"},       {kind::bad, "bad"}};
    for (const auto& [k, name] : names) EXPECT_STREQ(rec::kind_name(k), name);
}

} // namespace
