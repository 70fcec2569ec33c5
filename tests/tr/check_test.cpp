// The self-check of the message tables.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tr/check.h"

namespace {

// Checks the message-table checker against the built-in tables and against small lists made up
// here, comparing the reported lines word for word and in order. The lists go through
// check_language, which appends its lines to a vector the caller passes and also reports each id
// that has no entry. Tests with short lists therefore filter those lines out before comparing.
TEST(TrCheck, EnglishIsSoundAndEachLanguageIsCompleteOrNotStarted) {
    const std::vector<std::string> lines = tr::check_tables();
    // A language whose table has entries must report nothing at all; one whose
    // table is still empty reports each message as untranslated, in id order,
    // and nothing else. Once all twelve are written, nothing is reported.
    const char* files[] = {"ko.inc", "ja.inc", "zh-Hans.inc", "zh-Hant.inc", "es.inc", "pt-BR.inc",
                           "fr.inc", "ru.inc", "de.inc",      "it.inc",      "pl.inc", "tr.inc"};
    std::vector<std::string> expected;
    // Table 0 has no name in files, hence the start at 1 and the index language - 1. The names
    // must stay in table order, one for each table after the first.
    for (int language = 1; language < tr::table_count; ++language) {
        // A single entry is enough to skip a language here, so a half-filled table fails the
        // comparison with its untranslated lines.
        if (tr::translation_counts[language] != 0) continue;
        for (std::size_t id = 0; id < tr::message_count; ++id)
            expected.push_back(std::string(files[language - 1]) + ": " + tr::key_names[id] + " isn't translated");
    }
    EXPECT_EQ(lines, expected);
}

// Lines of a list over ids 0 to 2 only; the untranslated rest is left out.
std::vector<std::string> reported(const std::vector<tr::entry>& entries) {
    std::vector<std::string> out;
    tr::check_language("xx.inc", entries.data(), entries.size(), out);
    std::vector<std::string> kept;
    for (const std::string& line : out) {
        // The suffix alone would also drop the gaps the cases look for, so the first three ids are
        // exempt by name: "xx.inc: OFF isn't translated" stays, "xx.inc: LANG_AUTO isn't
        // translated" goes.
        const bool rest = line.ends_with(" isn't translated") && line != "xx.inc: ON isn't translated" &&
                          line != "xx.inc: OFF isn't translated" && line != "xx.inc: AUTO isn't translated";
        if (!rest) kept.push_back(line);
    }
    return kept;
}

struct check_case {
    const char* what;
    std::vector<tr::entry> entries;
    std::vector<std::string> expected;
};

TEST(TrCheck, LanguageListProblems) {
    using lines = std::vector<std::string>;
    // An entry that repeats an id still has its placeholders checked: the third ON entry yields
    // both a "twice" line and the {n} line. Null text counts as empty, not as untranslated.
    const check_case cases[] = {
        {"complete", {{0, "Ein"}, {1, "Aus"}, {2, "Auto"}}, lines{}},
        {"out of order is fine", {{2, "Auto"}, {0, "Ein"}, {1, "Aus"}}, lines{}},
        {"missing", {{0, "Ein"}}, lines{"xx.inc: OFF isn't translated", "xx.inc: AUTO isn't translated"}},
        {"an id past the table, text not looked at",
         {{tr::message_end, nullptr}, {0, "Ein"}, {1, "Aus"}, {2, "Auto"}},
         lines{"xx.inc: an entry for an ID that isn't in en.inc"}},
        {"three entries for one id",
         {{0, "Ein"}, {0, "An"}, {0, "{n}"}, {1, "Aus"}, {2, "Auto"}},
         lines{"xx.inc: ON is translated twice", "xx.inc: ON is translated twice", "xx.inc: ON has {n}, English none"}},
        {"empty and null",
         {{0, ""}, {1, nullptr}, {2, "Auto"}},
         lines{"xx.inc: ON is empty", "xx.inc: OFF is empty"}},
    };
    for (const check_case& c : cases) EXPECT_EQ(reported(c.entries), c.expected) << c.what;
}

TEST(TrCheck, PlaceholderMismatches) {
    struct one {
        tr::text id;
        const char* translated;
        const char* expected;  // "" when it passes
    };
    // Placeholders compare by name and count, not by position, and messages list them sorted,
    // capitals first: "{name}{flag} {Code}" is reported as {Code}{flag}{name}.
    const one cases[] = {
        {tr::AUTO_N, "Auto", "xx.inc: AUTO_N has no places, English {n}"},
        {tr::AUTO_N, "Auto ({n})", ""},
        {tr::ON, "An {x}", "xx.inc: ON has {x}, English none"},
        {tr::ROOM2_PAIR_BARRED, "{name} und du", "xx.inc: ROOM2_PAIR_BARRED has {name}, English {name}{name}"},
        {tr::ROOM2_PAIR_BARRED, "{name}, {name}", ""},
        {tr::P1_VS_P2, "{p2} vs {p1}", ""},
        {tr::ROWS_RANGE, "{to}-{from} / {n}", ""},
        {tr::ROWS_RANGE, "{from}-{to}", "xx.inc: ROWS_RANGE has {from}{to}, English {from}{n}{to}"},
        {tr::ROOM_HOSTED_BY, "{name}{flag} {Code}", "xx.inc: ROOM_HOSTED_BY has {Code}{flag}{name}, English {code}{flag}{name}"},
        {tr::ON, "{a", ""},
        {tr::ON, "{}", "xx.inc: ON has {}, English none"},
    };
    for (const one& c : cases) {
        std::vector<std::string> out;
        const tr::entry e{c.id, c.translated};
        tr::check_language("xx.inc", &e, 1, out);
        std::vector<std::string> mismatch;
        for (const std::string& line : out)
            if (!line.ends_with(" isn't translated")) mismatch.push_back(line);
        // The whole vector is compared, so a second, unexpected line fails the case too.
        if (*c.expected) EXPECT_EQ(mismatch, std::vector<std::string>{c.expected}) << c.translated;
        else EXPECT_TRUE(mismatch.empty()) << c.translated;
    }
}

TEST(TrCheck, EmptyListLeavesEveryIdUntranslated) {
    std::vector<std::string> out;
    tr::check_language("de.inc", nullptr, 0, out);
    // Must be an ASSERT: it stops the test before out[14] could read past a shorter vector.
    ASSERT_EQ(out.size(), tr::message_count);
    EXPECT_EQ(out[14], "de.inc: LANG_AUTO isn't translated");
}

TEST(TrCheck, PlaceholderNames) {
    using names = std::vector<std::string>;
    EXPECT_EQ(tr::placeholders_of("You and {name}, or {name}"), (names{"name", "name"}));
    EXPECT_EQ(tr::placeholders_of("{p1} vs {p2}"), (names{"p1", "p2"}));
    EXPECT_EQ(tr::placeholders_of("{a"), names{});
    EXPECT_EQ(tr::placeholders_of("{}"), names{""});
    // A name runs from the first opening brace to the next closing one, so the inner brace belongs
    // to it and the leftover "c}" opens nothing.
    EXPECT_EQ(tr::placeholders_of("{a{b}c}"), names{"a{b"});
    EXPECT_EQ(tr::placeholders_of("x } y"), names{});
}

}  // namespace
