// Targets and register forms read out of disassembler text: only a whole
// operand that is an address counts, and each reader agrees with the regular
// expression it stands for.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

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

/// A reader's result as text: group 1 and group 2 joined by "|", or the
/// 24-bit address in decimal.
std::optional<std::string> joined(const std::optional<rec::register_form>& f) {
    if (!f) return std::nullopt;
    return std::string(f->number) + "|" + std::string(f->reg);
}

std::optional<std::string> hex24(const std::optional<u32>& a) {
    if (!a) return std::nullopt;
    return std::to_string(*a);
}

/// What the regular expression says of the text, in the reader's terms.
std::optional<std::string> by_regex(const std::regex& r, const std::string& text, bool address) {
    std::smatch m;
    if (!std::regex_match(text, m, r)) return std::nullopt;
    if (!address) return m[1].str() + "|" + m[2].str();
    u32 value = 0;
    for (const char c : m[1].str()) value = value * 16 + static_cast<u32>(c <= '9' ? c - '0' : c - 'A' + 10);
    return std::to_string(value & 0xFFFFFF);
}

TEST(disasm_text, readers_match_exactly_what_their_regular_expressions_match) {
    const struct {
        std::regex pattern;
        bool address;
        std::function<std::optional<std::string>(const std::string&)> read;
    } readers[] = {
        {std::regex(R"(^\w+\s+([0-9A-F]+)(\[PC\])?$)"), true, [](const std::string& t) { return hex24(rec::single_target(t)); }},
        {std::regex(R"(^call\s+([0-9A-F]+)(\[PC\])?,.*$)"), true, [](const std::string& t) { return hex24(rec::call_target(t)); }},
        {std::regex(R"(^mov\.b\s+([0-9A-F]+), R(\d+)$)"), false, [](const std::string& t) { return joined(rec::byte_load_form(t)); }},
        {std::regex(R"(^test1\s+#([0-9A-F]+), R(\d+)$)"), false, [](const std::string& t) { return joined(rec::bit_test_form(t)); }},
    };
    std::vector<std::string> texts = {
        "mov.b   300010, R3", "mov.b 300010, R31", "mov.b\t300010, R3", "mov.b   300010, SP", "mov.b   [R13], R3",
        "mov.b   300010, R", "mov.b   300010,R3", "mov.b   300010, R3 ", "mov.b   30001a, R3", "mov.b   , R3",
        "mov.bb  300010, R3", "movxb   300010, R3", "mov.b300010, R3", "mov.b   300010[PC], R3",
        "test1   #1F, R7", "test1   #20, R7", "test1   #3, [R1]", "test1   1F, R7", "test1   #, R7", "test1\v#0, R0",
        "call    1010[PC], #8", "call    1010[PC],\n#8", "call    1010[PC],\r", "call    1010[PC],", "call\f5,x",
        "jmp     1200[PC]", "jmp\n1200", "j_1     1200", "jmp     1200[PC][PC]", "jmp     [PC]", "",
    };
    // Random texts from the pieces these forms are made of.
    const char* pieces[] = {"mov.b", "test1", "call", "jmp", " ", "  ", "\t", "\n", "\r", "#", ",", ", R", "R",
                            "1F", "0", "9", "a", "AB", "[PC]", "[PC", "x", "_", ".", "300010"};
    std::mt19937 rng(7);
    for (int i = 0; i < 1500; ++i) {
        std::string t;
        for (u32 n = 1 + rng() % 6; n > 0; --n) t += pieces[rng() % std::size(pieces)];
        texts.push_back(t);
    }
    // And texts shaped like instructions, mostly near misses.
    const std::vector<std::vector<const char*>> shape = {
        {"mov.b", "test1", "call", "jmp", "jsr", "mov.bx", "Call"},
        {" ", "   ", "\t", "", "\n "},
        {"#1F", "300010", "1200[PC]", "[R1]", "AB", "1f", "#", "", "#20"},
        {", R", ",", ", #8", "", ", SP", ",\n#8", ", R "},
        {"3", "31", "", "x", "123", "07"},
        {"", "", " ", "[PC]"},
    };
    for (int i = 0; i < 1500; ++i) {
        std::string t;
        for (const auto& choices : shape) t += choices[rng() % choices.size()];
        texts.push_back(t);
    }
    int matched = 0;
    for (const std::string& t : texts) {
        for (const auto& r : readers) {
            const std::optional<std::string> expected = by_regex(r.pattern, t, r.address);
            ASSERT_EQ(r.read(t), expected) << "text \"" << t << "\"";
            matched += expected.has_value();
        }
    }
    EXPECT_GT(matched, 50) << "the random texts should match now and then";
}

} // namespace
