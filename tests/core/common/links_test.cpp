// Program links: the grammar as a table of links with what each becomes,
// bytes of every kind taken without harm, and the canonical form parsing back.
#include <gtest/gtest.h>

#include <string>

#include "core/common/links.h"

namespace {

struct parse_case {
    const char* why;
    // A std::string and not a C string, so that a link can hold a NUL byte.
    std::string link;
    const char* kind;  ///< null: refused
    // The code as parse must return it, in capitals and without the dash; null together with kind.
    const char* code;
};

// An accepted link has the scheme, the game qk1, join or watch, and a code of six characters from
// the letters without I, L and O and the digits 2 to 9. A dash may stand only after the third. One
// trailing slash is dropped, so "join//" becomes "join/" with an empty code. The plain link has 27
// characters, and 38 more make 65, one over the limit. The NUL case passes its length, 27, because
// the constructor would otherwise stop at the NUL. Literals are split after some \x escapes, which
// would otherwise take in the following hex digits.
const parse_case parse_cases[] = {
    {"plain join", "qk1varedi://qk1/join/ABCDEF", "join", "ABCDEF"},
    {"any case, a dash, one trailing slash", "QK1VAREDI://QK1/WATCH/abc-def/", "watch", "ABCDEF"},
    {"digits 2 to 9", "qk1varedi://qk1/watch/234789", "watch", "234789"},
    {"two trailing slashes leave a third", "qk1varedi://qk1/join/ABCDEF//", nullptr, nullptr},
    {"no code", "qk1varedi://qk1/join/", nullptr, nullptr},
    {"no code after a dropped slash", "qk1varedi://qk1/join//", nullptr, nullptr},
    {"a lone slash after the scheme", "qk1varedi:///", nullptr, nullptr},
    {"no game part", "qk1varedi://join/ABCDEF", nullptr, nullptr},
    {"another game", "qk1varedi://qk2/join/ABCDEF", nullptr, nullptr},
    {"an empty game part", "qk1varedi:///join/ABCDEF", nullptr, nullptr},
    {"another kind", "qk1varedi://qk1/host/ABCDEF", nullptr, nullptr},
    {"a slash in the code", "qk1varedi://qk1/join/ABC/DEF", nullptr, nullptr},
    {"I is not a code letter", "qk1varedi://qk1/join/ABCDEI", nullptr, nullptr},
    {"L", "qk1varedi://qk1/join/ABCDEL", nullptr, nullptr},
    {"O", "qk1varedi://qk1/join/ABCDEO", nullptr, nullptr},
    {"0", "qk1varedi://qk1/join/ABCDE0", nullptr, nullptr},
    {"1", "qk1varedi://qk1/join/ABCDE1", nullptr, nullptr},
    {"a dash after two", "qk1varedi://qk1/join/AB-CDEF", nullptr, nullptr},
    {"a dash after four", "qk1varedi://qk1/join/ABCD-EF", nullptr, nullptr},
    {"two dashes", "qk1varedi://qk1/join/ABC--DEF", nullptr, nullptr},
    {"five characters", "qk1varedi://qk1/join/ABCDE", nullptr, nullptr},
    {"seven characters", "qk1varedi://qk1/join/ABCDEFG", nullptr, nullptr},
    {"percent escapes are not decoded", "qk1varedi://qk1/join/ABC%44EF", nullptr, nullptr},
    {"a query", "qk1varedi://qk1/join/ABCDEF?x=1", nullptr, nullptr},
    {"a fragment", "qk1varedi://qk1/join/ABCDEF#top", nullptr, nullptr},
    {"a blank", "qk1varedi://qk1/join/ABC DEF", nullptr, nullptr},
    {"a quote and what might follow it", "qk1varedi://qk1/join/ABCDEF\" --roms \"/tmp", nullptr, nullptr},
    {"non-ASCII bytes in the code", "qk1varedi://qk1/join/ABC\xC3\x89" "EF", nullptr, nullptr},
    {"non-ASCII bytes in the game", "qk1varedi://q\xFF" "1/join/ABCDEF", nullptr, nullptr},
    {"a NUL byte", std::string("qk1varedi://qk1/join/ABC\0EF", 27), nullptr, nullptr},
    {"the scheme without slashes", "qk1varedi:qk1/join/ABCDEF", nullptr, nullptr},
    {"the scheme alone", "qk1varedi:", nullptr, nullptr},
    {"the scheme and its slashes alone", "qk1varedi://", nullptr, nullptr},
    {"another scheme", "https://qk1/join/ABCDEF", nullptr, nullptr},
    {"over 64 characters", "qk1varedi://qk1/join/ABCDEF" + std::string(38, 'A'), nullptr, nullptr},
};

TEST(Links, ParseTakesTheGrammarAndNothingElse) {
    for (const parse_case& c : parse_cases) {
        SCOPED_TRACE(c.why);
        // Filled with a value that no link yields, so that a refused link which still changed a
        // field would show.
        links::target t{"before", "before", "before"};
        const bool ok = links::parse(c.link, t);
        // ASSERT, not EXPECT: if a link marked as refused were accepted, the test must end here,
        // before the comparisons below use the null kind and code.
        ASSERT_EQ(ok, c.kind != nullptr) << c.link;
        if (ok) {
            EXPECT_EQ(t.game, "qk1");
            EXPECT_EQ(t.kind, c.kind);
            EXPECT_EQ(t.code, c.code);
        } else {
            // A refused link leaves the record as it was.
            EXPECT_EQ(t.game, "before");
            EXPECT_EQ(t.kind, "before");
            EXPECT_EQ(t.code, "before");
        }
    }
}

TEST(Links, ToLowerChangesOnlyAToZ) {
    std::string every;
    // Every byte value once, NUL included, so the size check below also shows that the text is not
    // cut at a NUL. Bytes from 128 up must come through unchanged, which keeps UTF-8 text whole.
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    const std::string lowered = links::to_lower(every);
    ASSERT_EQ(lowered.size(), 256u);
    for (int b = 0; b < 256; ++b) {
        const int expected = b >= 'A' && b <= 'Z' ? b + 32 : b;
        // char may be signed, so the byte goes through unsigned char before it is compared with an
        // int from 0 to 255.
        EXPECT_EQ(static_cast<unsigned char>(lowered[static_cast<std::size_t>(b)]), expected) << b;
    }
}

// The ten characters are the scheme with its colon, in any case. "qk1varedi" has nine and fails,
// "qk1recomx:" has ten but other letters, and a scheme that starts later in the text does not
// count. What follows the colon is not looked at.
TEST(Links, IsLinkLooksAtTheFirstTenCharactersOnly) {
    const struct {
        std::string text;
        bool link;
    } cases[] = {
        {"qk1varedi:", true},
        {"QK1VAREDI://anything", true},
        {"Qk1VaReDi:\xFF\xFE", true},
        {"qk1varedi", false},
        {"qk1recomx://x", false},
        {"\xC3\x89qk1varedi:", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(links::is_link(c.text), c.link) << c.text;
    links::target t;
    // is_link accepts this same text, so a true result there does not mean that parse will take
    // the link.
    EXPECT_FALSE(links::parse("qk1varedi:", t));
}

TEST(Links, TheCanonicalFormParsesBackToTheSameTarget) {
    links::target t;
    ASSERT_TRUE(links::parse("qk1varedi://QK1/Join/abc-def", t));
    // The scheme, game and kind come out in small letters, the code in capitals without its dash.
    EXPECT_EQ(links::canonical(t), "qk1varedi://qk1/join/ABCDEF");
    links::target again;
    // Parsing the canonical text must give equal fields, so a target can be turned into a link and
    // back without loss.
    ASSERT_TRUE(links::parse(links::canonical(t), again));
    EXPECT_EQ(again.game, t.game);
    EXPECT_EQ(again.kind, t.kind);
    EXPECT_EQ(again.code, t.code);
}

}  // namespace
