#pragma once
// The languages, the `language` setting and the choice of language. The
// system's preferred locales come in through a seam (system_language.h asks
// SDL), so the choice itself needs no SDL.

#include <cstdint>
#include <span>
#include <string>

namespace tr {

/// One row of the language table.
struct language_info {
    std::int64_t index;
    const char* code;
    const char* native_name;
    std::int64_t cjk;
};

/// One of the system's preferred locales; either field may be null.
struct preferred_locale {
    const char* language;
    const char* country;
};

/// Gives the language index the system's locales ask for.
using language_detector = int (*)();

// language.cpp

/// The language subtags that automatic detection accepts.
extern const char* const base_codes[12];

/// The row of a language index; row 0 outside 0 to 13.
const language_info& language_entry(int language);
/// The code of a language index; "en" outside 0 to 13.
const char* language_code(int language);
/// Reads a `language` setting text: 0 for "auto", the language's index + 1 for a code.
bool parse_language_setting(const std::string& setting, int& value);
/// The setting text of a setting value.
const char* language_setting_text(int value);
/// A setting value stepped with wrap-around over 0 to 13.
int next_language(int value, int step);
/// What the language row shows for a setting value.
std::string language_label(int value);
/// The language index for one locale.
int language_of_locale(const char* language, const char* country);
/// The language index the first locale with a known base code asks for; 0 when none.
int detect_language_in(std::span<const preferred_locale> locales);
/// The language to use: `qk_lang` when it names a code exactly, else the setting, else detect().
int choose_language_with(int value, const char* qk_lang, language_detector detect);
/// The menu documents' body classes for the current language.
std::string body_class();
/// The CJK flag of the current language.
bool is_cjk();
/// Whether the text is exactly one of the base codes.
bool is_base_code(const char* code);

/// The language row's value text, with the system's language as `detected`.
std::string language_row_text(const std::string& setting, int detected);
/// Steps the `language` setting text; returns the new setting value.
int step_language_setting(std::string& setting, int step);

}  // namespace tr
