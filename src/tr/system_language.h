#pragma once
// The choice of language with the system's own locales, asked of SDL.

#include <string>

namespace tr {

// system_language.cpp

/// The language index of the first of the system's preferred locales that the menus speak; 0 when none.
int detect_language();
/// The language to use for a setting value: `QK_LANG` when it names a code, else the setting, else the system's.
int choose_language(int value);
/// Start-up: makes current the language the `language` setting asks for; with `log_choice`, logs it.
void start_language(const std::string& setting, bool log_choice);
/// The Game page's language row: its value text for the `language` setting.
std::string language_row_value(const std::string& setting);
/// The Game page's language row: steps the setting, marks it changed and makes the new choice current.
void language_row_step(std::string& setting, int step, bool& settings_changed);

}  // namespace tr
