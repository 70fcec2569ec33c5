// Targets read out of disassembler text: only a whole operand that is an address counts.

#include <gtest/gtest.h>

#include <optional>

#include "core/rec/disasm_text.h"

namespace {

struct text_case {
    const char* text;
    std::optional<u32> single;
    std::optional<u32> call;
};

const text_case text_cases[] = {
    {"jmp     1200[PC]", 0x1200, std::nullopt},
    {"jmp     200100", 0x200100, std::nullopt},
    {"jsr     FFFFFFF0[PC]", 0xFFFFF0, std::nullopt}, // wrapped below 0, taken to 24 bits
    {"jmp     123456789ABC", 0x789ABC, std::nullopt},
    {"jmp     [R1]", std::nullopt, std::nullopt},
    {"jmp     R1", std::nullopt, std::nullopt}, // hexadecimal digits only: R is not one
    {"jmp     AB", 0xAB, std::nullopt},         // ... while a bare address may be all letters
    {"jmp     10[R1]", std::nullopt, std::nullopt},
    {"jmp     [1200[PC]]", std::nullopt, std::nullopt},
    {"jmp     1200@[PC]", std::nullopt, std::nullopt},
    {"jmp     12ab", std::nullopt, std::nullopt},
    {"jmp     1200[PC] ", std::nullopt, std::nullopt}, // the whole text must match
    {"jmp 1200", 0x1200, std::nullopt},
    {"jmp1200", std::nullopt, std::nullopt},
    {"call    1010[PC], #8", std::nullopt, 0x1010},
    {"call    200100, #8", std::nullopt, 0x200100},
    {"call    200100, [R1]", std::nullopt, 0x200100},
    {"call    [R1], #8", std::nullopt, std::nullopt},
    {"call    1010[PC]", 0x1010, std::nullopt}, // no second operand: not CALL's form
    {"calls   1010, #8", std::nullopt, std::nullopt},
};

TEST(disasm_text, targets_from_whole_operands) {
    for (const text_case& c : text_cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rec::single_target(c.text), c.single);
        EXPECT_EQ(rec::call_target(c.text), c.call);
    }
}

} // namespace
