/*
 * Holds the language table and turns a setting, a locale or an override into one of its rows. Two
 * numberings meet here: a language index is a row, with 0 for English, while a setting value is 0
 * for auto and otherwise the index plus 1. choose_language_with goes from a setting value to an
 * index and calls the detector only when neither the override nor the setting decides. body_class
 * and is_cjk read the current language, which lookup.cpp keeps.
 */
#include "tr/language.h"

#include <array>
#include <cstring>

#include "tr/lookup.h"

namespace tr {

namespace {

// A row's position must equal its index, because the functions below return loop positions, and
// the order must be that of the lists in messages.cpp. language_of_locale also returns 1, 3, 4 and
// 6 as fixed numbers.
constexpr std::array<language_info, language_count> languages = {{
    {0, "en", "English", 0},
    {1, "ko", "한국어", 1},
    {2, "ja", "日本語", 1},
    {3, "zh-Hans", "简体中文", 1},
    {4, "zh-Hant", "繁體中文", 1},
    {5, "es", "Español", 0},
    {6, "pt-BR", "Português (Brasil)", 0},
    {7, "fr", "Français", 0},
    {8, "ru", "Русский", 0},
    {9, "de", "Deutsch", 0},
    {10, "it", "Italiano", 0},
    {11, "pl", "Polski", 0},
    {12, "tr", "Türkçe", 0},
    {13, "pseudo", "Pseudo", 0},
}};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Setting texts are matched ignoring ASCII case, with '_' standing for '-'.
bool setting_matches(std::string_view text, std::string_view code) {
    // Equal lengths keep code[i] in range below. Both sides are lowered, so "ZH_hans" matches
    // "zh-Hans".
    if (text.size() != code.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] == '_' ? '-' : text[i];
        if (ascii_lower(c) != ascii_lower(code[i])) return false;
    }
    return true;
}

}  // namespace

const char* const base_codes[12] = {"en", "ko", "ja", "zh", "es", "pt", "fr", "ru", "de", "it", "pl", "tr"};

const language_info& language_entry(int language) {
    return language >= 0 && language < language_count ? languages[language] : languages[0];
}

const char* language_code(int language) { return language_entry(language).code; }

// Leaves value alone when it returns false. The callers in this file preset 0, so an unreadable
// setting acts as auto. "ko" is row 1 and gives 2.
bool parse_language_setting(const std::string& setting, int& value) {
    std::size_t start = 0, end = setting.size();
    while (start < end && is_blank(setting[start])) ++start;
    while (end > start && is_blank(setting[end - 1])) --end;
    const std::string_view text(setting.data() + start, end - start);
    if (text.empty()) return false;
    if (setting_matches(text, "auto")) {
        value = 0;
        return true;
    }
    // Ends at table_count, before the pseudo row, so "pseudo" isn't accepted as a setting.
    for (int i = 0; i < table_count; ++i) {
        if (setting_matches(text, languages[i].code)) {
            value = i + 1;
            return true;
        }
    }
    return false;
}

// For 0 to 13, parse_language_setting reads the text back to the same value.
const char* language_setting_text(int value) {
    if (value == 0) return "auto";
    if (value >= 1 && value <= language_count) return languages[value - 1].code;
    return "en";
}

// A C++ remainder keeps the sign of the dividend, hence the added 14: 0 stepped by -1 gives -1,
// then 13. 13 stepped by 1 gives 0.
int next_language(int value, int step) { return ((value + step) % 14 + 14) % 14; }

std::string language_label(int value) {
    if (value == 0) {
        const int id = id_of_key("LANG_AUTO");
        return id < 0 ? "Auto" : get(static_cast<text>(id));
    }
    if (value >= 1 && value <= language_count) return languages[value - 1].native_name;
    return "English";
}

int language_of_locale(const char* language, const char* country) {
    if (!language) return 0;
    if (!country) country = "";
    const std::string_view lang(language);
    const bool chinese = lang == "zh" || (lang.size() > 2 && (lang.starts_with("zh-") || lang.starts_with("zh_")));
    if (chinese) {
        // The script decides first, then the region.
        std::string s(lang.substr(2));
        s += '-';
        s += country;
        bool region_traditional = false;
        std::size_t i = 0;
        // "zh" with "TW" makes s "-TW", whose pieces are empty and "tw": the result is 4. A region
        // is only remembered, since a script may still follow, while "zh-Hans" with "HK" returns 3
        // at "hans".
        while (i <= s.size()) {
            const std::size_t cut = s.find_first_of("-_", i);
            const std::size_t stop = cut == std::string::npos ? s.size() : cut;
            std::string piece = s.substr(i, stop - i);
            for (char& c : piece) c = ascii_lower(c);
            if (piece == "hant") return 4;
            if (piece == "hans") return 3;
            if (piece == "hk" || piece == "mo" || piece == "tw") region_traditional = true;
            i = stop + 1;
        }
        return region_traditional ? 4 : 3;
    }
    // The table's code is "pt-BR", which a bare "pt" wouldn't match in the loop. The loop starts
    // at 2, so Korean is answered here too.
    if (lang == "pt") return 6;
    if (lang == "ko") return 1;
    for (int i = 2; i < table_count; ++i)
        if (lang == languages[i].code) return i;
    return 0;
}

// Unknown languages are passed over: "nl" followed by "fr" gives 7. Only the base is tested, so
// "zh-Hant" counts as "zh", but the full text goes on to language_of_locale, which needs the
// script.
int detect_language_in(std::span<const preferred_locale> locales) {
    for (const preferred_locale& locale : locales) {
        if (!locale.language) continue;
        const std::string_view field(locale.language);
        const std::string base(field.substr(0, field.find_first_of("_-")));
        if (is_base_code(base.c_str())) return language_of_locale(locale.language, locale.country);
    }
    return 0;
}

// The match with qk_lang is case-sensitive and covers the pseudo row. A text that names no code
// falls through to the setting.
int choose_language_with(int value, const char* qk_lang, language_detector detect) {
    if (qk_lang && *qk_lang) {
        for (int i = 0; i < language_count; ++i)
            if (std::strcmp(qk_lang, languages[i].code) == 0) return i;
    }
    if (value != 0) return value - 1;
    return detect ? detect() : 0;
}

// Index 3 gives "cjk lang-zh_Hans".
std::string body_class() {
    const language_info& info = language_entry(language());
    std::string code = info.code;
    for (char& c : code)
        if (c == '-') c = '_';
    return (info.cjk ? "cjk lang-" : "lang-") + code;
}

bool is_cjk() { return language_entry(language()).cjk != 0; }

bool is_base_code(const char* code) {
    if (!code) return false;
    for (const char* base : base_codes)
        if (std::strcmp(code, base) == 0) return true;
    return false;
}

// The setting is parsed to a setting value, but detected is a language index, so it goes to
// language_entry without subtracting 1.
std::string language_row_text(const std::string& setting, int detected) {
    int value = 0;
    parse_language_setting(setting, value);
    if (value != 0) return language_label(value);
    return format(LANG_AUTO_IS, {{"lang", language_entry(detected).native_name}});
}

// "tr" is value 13, so a step of 1 wraps to 0 and writes "auto". An unreadable text steps from
// auto.
int step_language_setting(std::string& setting, int step) {
    int value = 0;
    parse_language_setting(setting, value);
    value = next_language(value, step);
    setting = language_setting_text(value);
    return value;
}

}  // namespace tr
