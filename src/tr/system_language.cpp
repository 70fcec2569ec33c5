/*
 * Decides which language the menus use and makes it current: a setting is parsed or stepped to a
 * value, choose_language weighs it against QK_LANG and SDL's locales, and set_language applies the
 * resulting index.
 */
#include "tr/system_language.h"

#include <SDL3/SDL_locale.h>
#include <SDL3/SDL_stdinc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tr/language.h"
#include "tr/lookup.h"

namespace tr {

int detect_language() {
    int count = 0;
    // SDL hands over the list as a single allocation, so one SDL_free at scope exit releases it
    // all. The list outlives the detect_language_in call, which keeps the language and country
    // pointers valid there.
    const std::unique_ptr<SDL_Locale*, decltype(&SDL_free)> list(SDL_GetPreferredLocales(&count), &SDL_free);
    if (!list) return 0;
    std::vector<preferred_locale> locales;
    for (int i = 0; i < count; ++i) {
        const SDL_Locale* locale = list.get()[i];
        if (locale) locales.push_back({locale->language, locale->country});
    }
    return detect_language_in(locales);
}

// Passes detect_language uncalled, so SDL is asked only if the choice gets that far.
int choose_language(int value) { return choose_language_with(value, std::getenv("QK_LANG"), &detect_language); }

void start_language(const std::string& setting, bool log_choice) {
    int value = 0;
    parse_language_setting(setting, value);
    set_language(choose_language(value));
    if (log_choice)
        std::fprintf(stderr, "the menus' language: %s (Game > Language: %s)\n", language_code(language()),
                     setting.c_str());
}

std::string language_row_value(const std::string& setting) { return language_row_text(setting, detect_language()); }

void language_row_step(std::string& setting, int step, bool& settings_changed) {
    const int value = step_language_setting(setting, step);
    settings_changed = true;
    set_language(choose_language(value));
    std::fprintf(stderr, "Game > Language: %s (the menus in %s)\n", setting.c_str(), language_code(language()));
}

}  // namespace tr
