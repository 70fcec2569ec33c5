// Lookup by id, placeholders, the pseudo language and the current language.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tr/lookup.h"

namespace {

// Every test leaves the language as it found it.
class TrLookup : public ::testing::Test {
protected:
    // This runs even when an ASSERT has ended the test early.
    void TearDown() override { tr::set_language(0); }
};

TEST_F(TrLookup, IdsPastTheTableGiveEmptyTextInEveryLanguage) {
    for (int language = 0; language < tr::language_count; ++language) {
        // message_end is the first id past the table. The explicit lookup and the calls that use
        // the current language must all answer it with empty text, not null.
        EXPECT_STREQ(tr::lookup(tr::message_end, language), "");
        EXPECT_STREQ(tr::lookup(65535, language), "");
        tr::set_language(language);
        EXPECT_EQ(tr::get(tr::message_end), "");
        EXPECT_STREQ(tr::c_str(65535), "");
        EXPECT_EQ(tr::format(tr::message_end, {{"n", "5"}}), "");
    }
}

TEST_F(TrLookup, EnglishIsTheTableAndPointersStay) {
    // Both sides are C string pointers, so this compares addresses: English lookups hand out the
    // table's own text, not a copy.
    EXPECT_EQ(tr::lookup(tr::FAIL_VIDEO, 0), tr::english[tr::FAIL_VIDEO]);
    EXPECT_EQ(tr::get(tr::BACK), "Back");
    const char* first = tr::c_str(tr::ON);
    // The same address comes back on a second call, so a caller may keep the pointer.
    EXPECT_EQ(tr::c_str(tr::ON), first);
}

TEST_F(TrLookup, WordsShownTogetherNeverReadTheSame) {
    // The hint bar's words sit side by side, and a page's title sits over its
    // rows: the same word twice would leave the player guessing.
    const std::vector<std::vector<tr::text>> together = {
        {tr::HINT_CHOOSE, tr::HINT_CHANGE, tr::HINT_SELECT, tr::HINT_BACK},
        {tr::P_DISPLAY, tr::D_PICTURE},
    };
    // The pseudo language is left out, as its texts are generated from the English ones and aren't
    // a translator's choice.
    for (int language = 0; language < tr::pseudo_language; ++language) {
        for (const std::vector<tr::text>& group : together) {
            for (std::size_t i = 0; i < group.size(); ++i)
                for (std::size_t j = i + 1; j < group.size(); ++j)
                    EXPECT_STRNE(tr::lookup(group[i], language), tr::lookup(group[j], language))
                        << "language " << language << ": ids " << group[i] << " and " << group[j];
        }
    }
}

TEST_F(TrLookup, AnIndexOutsideTheLanguagesReadsEnglish) {
    // Just outside the table on both sides, -1 and 14. The same fallback holds when the bad index
    // is set as the current language.
    EXPECT_STREQ(tr::lookup(tr::ON, -1), "On");
    EXPECT_STREQ(tr::lookup(tr::ON, 14), "On");
    tr::set_language(99);
    EXPECT_EQ(tr::get(tr::OFF), "Off");
}

TEST_F(TrLookup, LanguageIsReadAtTheCall) {
    tr::set_language(tr::pseudo_language);
    // One is a copy and one a pointer into the table. Neither changes when the language does, and
    // the pointer stays readable; only a new call gives the new language's text.
    const std::string pseudo = tr::get(tr::ON);
    const char* pseudo_ptr = tr::c_str(tr::ON);
    tr::set_language(0);
    EXPECT_EQ(pseudo, "[Öñ ]");
    EXPECT_STREQ(pseudo_ptr, "[Öñ ]");
    EXPECT_EQ(tr::get(tr::ON), "On");
    EXPECT_EQ(tr::language(), 0);
}

TEST_F(TrLookup, KeysFindTheirIds) {
    // Keys match whole and with their case, so a small letter or a trailing blank finds nothing.
    // The answer for no match is -1 because 0 is a real id, that of ON; a null key is answered the
    // same way.
    EXPECT_EQ(tr::id_of_key("LANG_AUTO"), 14);
    EXPECT_EQ(tr::id_of_key("ON"), 0);
    EXPECT_EQ(tr::id_of_key("FAIL_VAREDIILE"), 762);
    EXPECT_EQ(tr::id_of_key("lang_auto"), -1);
    EXPECT_EQ(tr::id_of_key("LANG_AUTO "), -1);
    EXPECT_EQ(tr::id_of_key("NO_SUCH_KEY"), -1);
    EXPECT_EQ(tr::id_of_key(""), -1);
    EXPECT_EQ(tr::id_of_key(nullptr), -1);
}

struct substitute_case {
    // Names the case in a failure message.
    const char* what;
    const char* tmpl;
    std::vector<std::pair<std::string, std::string>> args;
    const char* expected;
};

TEST_F(TrLookup, SubstituteFillsByName) {
    // A name runs from an opening brace to the next closing one, so in "{a{b}c" it is "a{b". With
    // no such argument the whole piece is copied, and the inner {b} isn't filled even though b was
    // given. Text put in isn't scanned again: a player named "{why}<b>&" shows as exactly that and
    // can't pull in the "why" argument. Values are inserted without any escaping.
    const substitute_case cases[] = {
        {"a name", "{n}%", {{"n", "50"}}, "50%"},
        {"no argument leaves it", "{n}%", {}, "{n}%"},
        {"a name twice", "You and {name}, or {name} again", {{"name", "Ann"}}, "You and Ann, or Ann again"},
        {"the first of a name wins", "{n}", {{"n", "1"}, {"n", "2"}}, "1"},
        {"names are case-sensitive", "{N}", {{"n", "1"}}, "{N}"},
        {"unused arguments are ignored", "plain", {{"n", "1"}}, "plain"},
        {"a brace with no end", "a {n and {x", {{"n", "1"}}, "a {n and {x"},
        {"a brace after the last placeholder", "{n} then {", {{"n", "1"}}, "1 then {"},
        {"a name holding a brace stays whole", "{a{b}c", {{"b", "X"}}, "{a{b}c"},
        {"a name holding a brace matches whole", "{a{b}c", {{"a{b", "X"}}, "Xc"},
        {"a value is not scanned again", "{n}!", {{"n", "{n}"}}, "{n}!"},
        {"braces and markup go in as text", "Hi {name}", {{"name", "{why}<b>&"}, {"why", "no"}}, "Hi {why}<b>&"},
        {"an empty name", "{}", {{"", "E"}}, "E"},
        {"an empty template", "", {{"n", "1"}}, ""},
        {"a stray closing brace", "} {n} }", {{"n", "1"}}, "} 1 }"},
    };
    for (const substitute_case& c : cases) EXPECT_EQ(tr::substitute(c.tmpl, c.args), c.expected) << c.what;
}

TEST_F(TrLookup, FormatFillsTheCurrentLanguagesText) {
    EXPECT_EQ(tr::format(tr::ROOM2_PAIR_BARRED, {{"name", "Kai"}}),
              "You and Kai couldn't connect twice in a row: you're AWAY. With READY on you'll play someone else "
              "first, or Kai again in a few minutes.");
    // Arguments are matched by name, not position: p2 is given first and still lands last. The
    // bytes C2 A0 are a no-break space in UTF-8.
    EXPECT_EQ(tr::format(tr::P1_VS_P2, {{"p2", "B"}, {"p1", "A"}}), "A \xC2\xA0vs\xC2\xA0 B");
    EXPECT_EQ(tr::format(tr::SETUP_PRESS, {{"button", "Punch"}, {"player", "1"}, {"n", "3"}, {"of", "14"}}),
              "Press Punch on the pad (player 1, 3 of 14). Delete skips it, Esc stops.");
    tr::set_language(tr::pseudo_language);
    // Padding belongs to the template and is there before the value goes in, so a longer value
    // wouldn't add to it.
    EXPECT_EQ(tr::format(tr::AUTO_N, {{"n", "2"}}), "[Áüţö (2) ~~]");
    // fill works on a template given as text, where format takes an id; neither cares about the
    // order of the arguments.
    EXPECT_EQ(tr::fill("{a}-{b}", {{"b", "2"}, {"a", "1"}}), "1-2");
    EXPECT_THROW(tr::fill("{a}", {{nullptr, "x"}}), std::logic_error);
}

TEST_F(TrLookup, PseudoLocalise) {
    // The padding is one tilde for every three characters outside placeholders, rounded down:
    // "Back" has 4 and gets one, "Auto ({n})" has 7 and gets two. After every fourth tilde comes a
    // space, so the 26 characters of the long sentence give 8 tildes in two groups. Characters are
    // counted, not bytes: the ellipsis is one. Placeholders keep their plain names so they can
    // still be filled, a brace that never closes is ordinary text, and letters without an accented
    // form, such as BMPQVX, pass through.
    const std::pair<const char*, const char*> cases[] = {
        {"", "[]"},
        {"On", "[Öñ ]"},
        {"Back", "[Báçķ ~]"},
        {"Auto ({n})", "[Áüţö ({n}) ~~]"},
        {"{n}%", "[{n}% ]"},
        {"D-pad", "[Đ-páđ ~]"},
        {"… {n} more", "[… {n} möŕé ~~]"},
        {"Back to the previous page.", "[Báçķ ţö ţĥé pŕévíöüš páğé. ~~~~ ~~~~ ]"},
        {"fox BMPQVX", "[ƒöx BMPQVX ~~~]"},
        {"a {b", "[á {b ~]"},
        {"line\nbreak", "[ĺíñé\nbŕéáķ ~~~]"},
    };
    for (auto [english, pseudo] : cases) EXPECT_EQ(tr::pseudo_localise(english), pseudo) << english;
}

TEST_F(TrLookup, PseudoRowIsGeneratedFromEnglish) {
    // Stops at the first difference, since a fault in the generator would otherwise be reported
    // for nearly the whole table.
    for (std::size_t id = 0; id < tr::message_count; ++id)
        ASSERT_EQ(tr::lookup(static_cast<tr::text>(id), tr::pseudo_language), tr::pseudo_localise(tr::english[id]))
            << tr::key_names[id];
}

// A translated list as pairs of id and text, and the row it should leave when laid over a
// three-message English row.
struct applied_case {
    const char* what;
    std::vector<tr::entry> entries;
    std::vector<const char*> expected;  // ids 0 to 2 after the list
};

TEST_F(TrLookup, TranslatedListsLayOverEnglish) {
    const std::vector<const char*> english = {"On", "Off", "Auto"};
    // Entries are applied one after another by id, so a repeated id ends with the later text. An
    // entry without text is skipped: it neither blanks the English nor takes back an earlier
    // translation.
    const applied_case cases[] = {
        {"in any order", {{2, "Automatisch"}, {0, "Ein"}}, {"Ein", "Off", "Automatisch"}},
        {"the later of two wins", {{1, "Aus"}, {1, "AUS"}}, {"On", "AUS", "Auto"}},
        {"empty keeps English", {{1, ""}}, {"On", "Off", "Auto"}},
        {"null keeps English", {{1, nullptr}}, {"On", "Off", "Auto"}},
        {"an id past the row changes nothing", {{3, "x"}, {65535, "y"}}, {"On", "Off", "Auto"}},
        {"an empty entry does not undo an earlier one", {{0, "Ein"}, {0, ""}}, {"Ein", "Off", "Auto"}},
    };
    for (const applied_case& c : cases) {
        // The translations are written into the row itself, so every case starts from a new copy
        // of the English.
        std::vector<const char*> row = english;
        tr::apply_translations(row, c.entries.data(), c.entries.size());
        // An id past the end mustn't make the row grow. This has to stop the test, because the
        // loop below reads three elements.
        ASSERT_EQ(row.size(), 3u) << c.what;
        for (std::size_t i = 0; i < 3; ++i) EXPECT_STREQ(row[i], c.expected[i]) << c.what << " id " << i;
    }
}

// Eleven texts read the same in every language.
TEST_F(TrLookup, TextsTheSameInEveryLanguage) {
    const tr::text same[] = {tr::N_X,    tr::R3D_CPU,  tr::R3D_GPU,  tr::D_CRT,      tr::D_HUD,       tr::D_SUM_AA,
                             tr::G_PC, tr::GAME_QK1, tr::HOSTS_ROOM, tr::P1_VS_P2, tr::WATCH_OVER_WHY};
    // Starts at 1 because English would only be compared with itself. A translation given to one
    // of these texts fails here.
    for (int language = 1; language < tr::table_count; ++language)
        for (tr::text id : same) EXPECT_STREQ(tr::lookup(id, language), tr::english[id]) << tr::key_names[id];
}

// Run alone (each test is its own process), this is the first lookup: the
// threads race to build the rows and must all see the same ones.
TEST_F(TrLookup, FirstLookupsFromManyThreadsSeeOneBuild) {
    // Given its full size before the threads start, so each can write its own slot without a lock
    // and nothing moves under it.
    std::vector<const char*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = tr::lookup(tr::BACK_HELP, tr::pseudo_language); });
    for (std::thread& t : threads) t.join();
    // Addresses are compared, not words: a second build of the rows would give the same text at
    // another address.
    for (const char* p : seen) EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(tr::lookup(tr::BACK_HELP, tr::pseudo_language), seen[0]);
}

}  // namespace
