// The disassembler's text as the code analyser and the native code generator
// read it: through regular expressions.

// libstdc++'s regex engine trips a false maybe-uninitialized warning inside
// std::function under the sanitizer build.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "disasm_bytes.h"

namespace {

TEST(V60DisasmPattern, TextFitsTheAnalysersPatterns) {
    const std::regex mov_b_direct(R"(^mov\.b\s+([0-9A-F]+), R(\d+)$)");
    const std::regex test1_imm(R"(^test1\s+#([0-9A-F]+), R(\d+)$)");
    const std::regex target(R"(^\w+\s+([0-9A-F]+)(\[PC\])?$)");
    const std::regex call_target(R"(^call\s+([0-9A-F]+)(\[PC\])?,.*$)");
    struct pattern_case {
        const std::regex& pattern;
        const char* bytes;
        bool matches;
        const char* group1;
    };
    const pattern_case cases[] = {
        {mov_b_direct, "09 23 F3 00 00 40 00", true, "400000"},
        {mov_b_direct, "09 3F F3 00 00 40 00", false, ""}, // into SP, printed by name
        {mov_b_direct, "09 23 61", false, ""},             // register-indirect source
        {test1_imm, "87 27 E5", true, "5"},
        {test1_imm, "87 27 F4 1F 00 00 00", true, "1F"},
        {target, "D6 F1 00 02", true, "1200"},
        {target, "E8 F3 00 20 00 00", true, "2000"},
        {target, "D6 7F", false, ""},
        {target, "E9 7E", false, ""},
        {call_target, "49 80 F1 10 00 F4 08 00 00 00", true, "1010"},
        {call_target, "49 80 61 F4 00 00 00 00", false, ""},
    };
    for (const pattern_case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string text = disasm_hex(0x1000, c.bytes).text;
        std::smatch match;
        ASSERT_EQ(std::regex_match(text, match, c.pattern), c.matches) << text;
        if (c.matches) {
            EXPECT_EQ(match[1].str(), c.group1);
        }
    }
}

} // namespace
