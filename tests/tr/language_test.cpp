// The language table, the `language` setting and the choice of language.

#include <gtest/gtest.h>

#include <SDL3/SDL_hints.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tr/language.h"
#include "tr/lookup.h"
#include "tr/system_language.h"

namespace {

// Checks how the menus' language is named, stored and chosen. Two numberings run through the
// tests: a language index, where 0 is English and 13 the pseudo language, and a setting value,
// where 0 means "auto" and a real language is its index plus one, so German is index 9 but setting
// 10. Setting text is parsed into a setting value, and the choice turns that into an index, with
// QK_LANG ahead of the setting and the system's locales consulted for auto. The current language,
// the variable and the SDL hint are process-wide, so the fixture clears them after each test.
class TrLanguage : public ::testing::Test {
protected:
    // GoogleTest runs this after a failed test body too, so a leftover override or hint can't
    // decide the language in the next test.
    void TearDown() override {
        tr::set_language(0);
        unsetenv("QK_LANG");
        SDL_ResetHint(SDL_HINT_PREFERRED_LOCALES);
    }
};

TEST_F(TrLanguage, TableRowsAndOutOfRangeIndexes) {
    const char* codes[] = {"en", "ko", "ja", "zh-Hans", "zh-Hant", "es", "pt-BR",
                           "fr", "ru", "de", "it", "pl", "tr", "pseudo"};
    for (int i = 0; i < tr::language_count; ++i) {
        EXPECT_EQ(tr::language_entry(i).index, i);
        EXPECT_STREQ(tr::language_code(i), codes[i]);
        // The flag is compared with the number 1 or 0; rows 1 to 4 (ko, ja, zh-Hans, zh-Hant)
        // carry it.
        EXPECT_EQ(tr::language_entry(i).cjk, i >= 1 && i <= 4 ? 1 : 0) << codes[i];
    }
    // An index on either side of the table, here -1 and 14, one past the last row, gives the
    // English row instead of reading outside it.
    EXPECT_STREQ(tr::language_entry(-1).code, "en");
    EXPECT_STREQ(tr::language_code(14), "en");
    EXPECT_STREQ(tr::language_entry(6).native_name, "Português (Brasil)");
}

TEST_F(TrLanguage, SettingTexts) {
    // Expected numbers are setting values, not language indexes: "de" is row 9 and so reads as 10.
    // Case is ignored, blanks around the text are trimmed, and an underscore counts as a hyphen.
    const std::pair<const char*, int> accepted[] = {
        {"auto", 0}, {" AUTO ", 0}, {"\tAuto\r\n", 0}, {"en", 1},     {"de", 10},    {"DE", 10},
        {"pt_br", 7}, {"PT_br", 7}, {"zh_hans", 4},  {" zh-hant ", 5}, {"tr", 13}, {"ko", 2},
    };
    for (auto [text, expected] : accepted) {
        // Starts at a number no setting has, so a parser that returned true without writing the
        // value would be caught.
        int value = -5;
        EXPECT_TRUE(tr::parse_language_setting(text, value)) << text;
        EXPECT_EQ(value, expected) << text;
    }
    // The code must match whole: "deu" isn't cut to "de", and "zh" alone doesn't say which script.
    // "pseudo" is a table code but not a setting a player can store. A vertical tab isn't among
    // the blanks trimmed.
    const char* refused[] = {"deu", "pseudo", "", "   ", "zh", "au to", "de-", "\vde"};
    for (const char* text : refused) {
        // A refused text must leave the caller's value alone, so it can hold a default beforehand.
        int value = 7;
        EXPECT_FALSE(tr::parse_language_setting(text, value)) << text;
        EXPECT_EQ(value, 7) << text;
    }
}

TEST_F(TrLanguage, SettingValuesStepAndWriteBack) {
    // Setting values form a ring of 14, from 0 (auto) to 13 (tr), and stepping past either end
    // wraps.
    EXPECT_EQ(tr::next_language(13, 1), 0);
    EXPECT_EQ(tr::next_language(0, -1), 13);
    EXPECT_EQ(tr::next_language(5, 1), 6);
    // A step of more than one turn still lands in range: 0 - 29 = -29, and adding 14 three times
    // gives 13. Adding 14 just once would leave a negative value.
    EXPECT_EQ(tr::next_language(0, -29), 13);
    EXPECT_STREQ(tr::language_setting_text(0), "auto");
    EXPECT_STREQ(tr::language_setting_text(1), "en");
    EXPECT_STREQ(tr::language_setting_text(7), "pt-BR");
    // Value 14 can be written as text though the parser refuses that text, so the round trip below
    // stops at 13. Values outside 0 to 14 are written as "en", not "auto".
    EXPECT_STREQ(tr::language_setting_text(14), "pseudo");
    EXPECT_STREQ(tr::language_setting_text(15), "en");
    EXPECT_STREQ(tr::language_setting_text(-1), "en");
    // Each setting text reads back as the value it was written for.
    for (int value = 0; value <= 13; ++value) {
        int read = -1;
        EXPECT_TRUE(tr::parse_language_setting(tr::language_setting_text(value), read));
        EXPECT_EQ(read, value);
    }
}

TEST_F(TrLanguage, LabelsAreNativeNamesOrAuto) {
    // Labels take setting values, so 10 is Deutsch, the row at index 9.
    EXPECT_EQ(tr::language_label(0), "Auto");
    EXPECT_EQ(tr::language_label(10), "Deutsch");
    EXPECT_EQ(tr::language_label(2), "한국어");
    EXPECT_EQ(tr::language_label(99), "English");
    // The word for auto is a translated message and follows the current language, while a native
    // name stays the same whatever the menus are shown in.
    tr::set_language(tr::pseudo_language);
    EXPECT_EQ(tr::language_label(0), "[Áüţö ~]");
    EXPECT_EQ(tr::language_label(10), "Deutsch");
}

// One locale as language and country, either of which may be null. The expected number is a
// language index, not a setting value.
struct locale_case {
    const char* language;
    const char* country;
    int expected;
};

TEST_F(TrLanguage, OneLocale) {
    // For Chinese a script named in either part outranks the country, so zh_Hans with TW is 3;
    // without a script, TW, HK and MO mean Traditional, and the rest here give Simplified. Region
    // case doesn't matter ("zh-hk" is 4), but the language part is case-sensitive, so "DE" falls
    // to 0. A country without a language decides nothing.
    const locale_case cases[] = {
        {"zh", "TW", 4},          {"zh", "HK", 4},         {"zh", "MO", 4},       {"zh", "CN", 3},
        {"zh", "SG", 3},          {"zh", nullptr, 3},      {"zh-Hant", nullptr, 4}, {"zh-Hant", "CN", 4},
        {"zh_Hans", "TW", 3},     {"zh", "Hant_CN", 4},    {"zh-Hans-Hant", "", 3}, {"zh-hk", nullptr, 4},
        {"pt", "PT", 6},          {"pt", "BR", 6},         {"ko", "KR", 1},       {"ja", "JP", 2},
        {"de", "AT", 9},          {"tr", nullptr, 12},     {"en", "US", 0},       {"nl", "NL", 0},
        {"zh-Hans", nullptr, 3},  {"pt-BR", nullptr, 6},   {"DE", nullptr, 0},    {nullptr, "DE", 0},
    };
    // Streaming a null C string is undefined, so the failure text puts a word in its place.
    for (const locale_case& c : cases)
        EXPECT_EQ(tr::language_of_locale(c.language, c.country), c.expected)
            << (c.language ? c.language : "(null)") << "_" << (c.country ? c.country : "(null)");
}

TEST_F(TrLanguage, FirstKnownLocaleDecides) {
    using list = std::vector<tr::preferred_locale>;
    // The list is in order of preference: the first locale with a known language wins, even when a
    // later one is known too.
    EXPECT_EQ(tr::detect_language_in(list{{"de", "DE"}, {"fr", "FR"}}), 9);
    EXPECT_EQ(tr::detect_language_in(list{{"nl", "NL"}, {"fr", nullptr}}), 7);
    // English is index 0, the same number an unknown locale gives, yet it must end the search
    // here. The search therefore can't just skip zeros: en then de is 0, while nl then fr above is
    // 7.
    EXPECT_EQ(tr::detect_language_in(list{{"en", "GB"}, {"de", "DE"}}), 0);
    EXPECT_EQ(tr::detect_language_in(list{{nullptr, "DE"}, {"it", nullptr}}), 10);
    EXPECT_EQ(tr::detect_language_in(list{{"zh_TW", nullptr}}), 4);
    EXPECT_EQ(tr::detect_language_in(list{{"zh-Hant", "TW"}}), 4);
    // With no known locale, or none at all, the result is English.
    EXPECT_EQ(tr::detect_language_in(list{{"nl", nullptr}}), 0);
    EXPECT_EQ(tr::detect_language_in(list{}), 0);
}

// Stands in for the system's detection, so the outcome doesn't depend on the machine's locales; 9
// differs from what the other inputs below choose.
int detects_german() { return 9; }

TEST_F(TrLanguage, ChoiceOrder) {
    // The override is weighed first and beats both auto and a stored setting. It is the one way to
    // pseudo here, as the setting parser refuses that code.
    EXPECT_EQ(tr::choose_language_with(0, "pseudo", detects_german), 13);
    EXPECT_EQ(tr::choose_language_with(10, "pseudo", detects_german), 13);
    EXPECT_EQ(tr::choose_language_with(1, "zh-Hant", detects_german), 4);
    EXPECT_EQ(tr::choose_language_with(1, "PT-BR", detects_german), 0);  // wrong case: ignored
    EXPECT_EQ(tr::choose_language_with(0, "", detects_german), 9);
    EXPECT_EQ(tr::choose_language_with(0, nullptr, detects_german), 9);
    // The override must match a code exactly: the trailing space isn't trimmed as it would be in a
    // setting, so setting 8 stands and gives index 7, French.
    EXPECT_EQ(tr::choose_language_with(8, "de ", detects_german), 7);
    // Auto without a detector to call falls back to English.
    EXPECT_EQ(tr::choose_language_with(0, nullptr, nullptr), 0);
}

TEST_F(TrLanguage, BodyClasses) {
    // The hyphen of a code becomes an underscore in its class, as in lang-pt_BR, and the four CJK
    // languages get an extra class in front.
    const char* classes[] = {"lang-en", "cjk lang-ko", "cjk lang-ja", "cjk lang-zh_Hans", "cjk lang-zh_Hant",
                             "lang-es", "lang-pt_BR", "lang-fr", "lang-ru", "lang-de", "lang-it", "lang-pl",
                             "lang-tr", "lang-pseudo"};
    for (int i = 0; i < tr::language_count; ++i) {
        // body_class and is_cjk take no argument and read the current language, so it has to be
        // set first.
        tr::set_language(i);
        EXPECT_EQ(tr::body_class(), classes[i]);
        EXPECT_EQ(tr::is_cjk(), i >= 1 && i <= 4);
    }
    tr::set_language(20);
    EXPECT_EQ(tr::body_class(), "lang-en");
    EXPECT_FALSE(tr::is_cjk());
}

TEST_F(TrLanguage, BaseCodes) {
    // A base code is the part ahead of the hyphen: "zh" and "pt" count although neither is a whole
    // code in the table, and the full "zh-Hans" doesn't.
    EXPECT_TRUE(tr::is_base_code("zh"));
    EXPECT_TRUE(tr::is_base_code("pt"));
    EXPECT_FALSE(tr::is_base_code("zh-Hans"));
    EXPECT_FALSE(tr::is_base_code("DE"));
    EXPECT_FALSE(tr::is_base_code(nullptr));
}

// The system's locales come from SDL, here through its hint.
TEST_F(TrLanguage, SystemLocalesThroughSdl) {
    // SDL reports this hint's list in place of the system's own locales. Dutch isn't in the table,
    // so detection moves on to German, index 9.
    SDL_SetHint(SDL_HINT_PREFERRED_LOCALES, "nl_NL,de_DE,fr");
    EXPECT_EQ(tr::detect_language(), 9);
    EXPECT_EQ(tr::choose_language(0), 9);
    EXPECT_EQ(tr::choose_language(8), 7);
    setenv("QK_LANG", "pseudo", 1);
    EXPECT_EQ(tr::choose_language(8), 13);
    SDL_SetHint(SDL_HINT_PREFERRED_LOCALES, "zh_TW");
    EXPECT_EQ(tr::detect_language(), 4);
    SDL_SetHint(SDL_HINT_PREFERRED_LOCALES, "nl_NL");
    EXPECT_EQ(tr::detect_language(), 0);
}

TEST_F(TrLanguage, StartUpChoice) {
    SDL_SetHint(SDL_HINT_PREFERRED_LOCALES, "ja_JP");
    testing::internal::CaptureStderr();
    // The flag asks for the log line. The setting is quoted in it just as stored, leading blank
    // included, which is why two spaces follow the colon.
    tr::start_language(" Auto", true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "the menus' language: ja (Game > Language:  Auto)\n");
    EXPECT_EQ(tr::language(), 2);
    // Each capture ends when its text is fetched, so every checked call needs a new one;
    // GoogleTest allows one stderr capture at a time.
    testing::internal::CaptureStderr();
    tr::start_language("pt_br", false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(tr::language(), 6);
    tr::start_language("klingon", false);  // refused: as "auto"
    EXPECT_EQ(tr::language(), 2);
    setenv("QK_LANG", "pseudo", 1);
    tr::start_language("de", false);
    EXPECT_EQ(tr::language(), tr::pseudo_language);
    // The program's QK_LANG in every language, with the line the start writes.
    for (int language = 0; language < 13; ++language) {
        const std::string code = tr::language_code(language);
        setenv("QK_LANG", code.c_str(), 1);
        testing::internal::CaptureStderr();
        tr::start_language("auto", true);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "the menus' language: " + code + " (Game > Language: auto)\n");
        EXPECT_EQ(tr::language(), language) << code;
    }
}

TEST_F(TrLanguage, RowValueShowsTheDetectedLanguageForAuto) {
    // The second argument is the detected language's index and shows only for auto or for text the
    // parser refuses.
    EXPECT_EQ(tr::language_row_text("auto", 9), "Auto (Deutsch)");
    EXPECT_EQ(tr::language_row_text("bogus", 9), "Auto (Deutsch)");
    EXPECT_EQ(tr::language_row_text("pt_BR", 9), "Português (Brasil)");
    tr::set_language(tr::pseudo_language);
    // The pseudo language accents the message around the name, but the native name goes in
    // untouched.
    EXPECT_EQ(tr::language_row_text("auto", 0), "[Áüţö (English) ~~]");
    SDL_SetHint(SDL_HINT_PREFERRED_LOCALES, "ru_RU");
    setenv("QK_LANG", "de", 1);  // detection for the row ignores the override
    tr::set_language(0);
    EXPECT_EQ(tr::language_row_value("auto"), "Auto (Русский)");
}

TEST_F(TrLanguage, RowStepsCycleThroughEveryLanguage) {
    std::string setting = "auto";
    std::vector<std::string> seen;
    // Fourteen steps make one full turn, so the walk must end on the auto it began with. Each step
    // rewrites the text in the table's own spelling.
    for (int i = 0; i < 14; ++i) {
        tr::step_language_setting(setting, +1);
        seen.push_back(setting);
    }
    const std::vector<std::string> cycle = {"en", "ko", "ja", "zh-Hans", "zh-Hant", "es", "pt-BR",
                                            "fr", "ru", "de", "it", "pl", "tr", "auto"};
    EXPECT_EQ(seen, cycle);
    // Unreadable text counts as auto, value 0, so one step back wraps to 13, Turkish.
    setting = "nonsense";
    EXPECT_EQ(tr::step_language_setting(setting, -1), 13);
    EXPECT_EQ(setting, "tr");
}

TEST_F(TrLanguage, RowStepSavesLogsAndSwitches) {
    SDL_SetHint(SDL_HINT_PREFERRED_LOCALES, "fr_FR");
    std::string setting = "de";
    bool changed = false;
    testing::internal::CaptureStderr();
    // Setting de is 10, and one step makes 11, which is "it" and language index 10. The log gives
    // the new setting first, then the language the menus ended up in.
    tr::language_row_step(setting, +1, changed);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Game > Language: it (the menus in it)\n");
    EXPECT_EQ(setting, "it");
    EXPECT_TRUE(changed);
    EXPECT_EQ(tr::language(), 10);

    // With the override the setting still moves and is saved, but the menus stay.
    setenv("QK_LANG", "de", 1);
    // Cleared so the next check shows that a step under the override raises the flag again.
    changed = false;
    testing::internal::CaptureStderr();
    tr::language_row_step(setting, -1, changed);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Game > Language: de (the menus in de)\n");
    // The step before landed on de, the same language as the override, and so couldn't tell the
    // two apart. This one moves the setting to "it" while the menus stay at index 9.
    tr::language_row_step(setting, +1, changed);
    EXPECT_EQ(setting, "it");
    EXPECT_TRUE(changed);
    EXPECT_EQ(tr::language(), 9);

    unsetenv("QK_LANG");
    setting = "tr";
    testing::internal::CaptureStderr();
    // From tr, value 13, the step wraps to auto, which is resolved at once through the hinted
    // locale: the setting says auto and the menus are French.
    tr::language_row_step(setting, +1, changed);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Game > Language: auto (the menus in fr)\n");
    EXPECT_EQ(tr::language(), 7);
}

}  // namespace
