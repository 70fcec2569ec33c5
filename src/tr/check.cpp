/*
 * Collects the problems of the message tables as report lines in one vector, going on after each
 * one found. check_tables goes through the key names and English texts, then hands each translated
 * list to check_language, which compares entries with English by their placeholder names. Both
 * only append to the vector, so one report covers all the languages.
 */
#include "tr/check.h"

#include <algorithm>
#include <set>

#include "tr/language.h"

namespace tr {

namespace {

// Sorting lets a translation move its places while repeats still count: {a} {b} equals {b} {a},
// but {a} {a} differs from {a}. Null gives no names, since a std::string can't be built from it.
std::vector<std::string> sorted_names(const char* text) {
    std::vector<std::string> names = text ? placeholders_of(text) : std::vector<std::string>{};
    std::sort(names.begin(), names.end());
    return names;
}

std::string braced(const std::vector<std::string>& names, const char* when_none) {
    if (names.empty()) return when_none;
    std::string out;
    for (const std::string& name : names) out += "{" + name + "}";
    return out;
}

}  // namespace

// Pairs each '{' with the next '}', as substitute does, so {a{b} yields the single name a{b. A '{'
// with no '}' after it ends the scan.
std::vector<std::string> placeholders_of(const std::string& text) {
    std::vector<std::string> names;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t open = text.find('{', pos);
        if (open == std::string::npos) break;
        const std::size_t close = text.find('}', open);
        if (close == std::string::npos) break;
        names.push_back(text.substr(open + 1, close - open - 1));
        pos = close + 1;
    }
    return names;
}

void check_language(const std::string& file, const entry* entries, std::size_t count, std::vector<std::string>& out) {
    std::vector<unsigned> uses(message_count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const entry& e = entries[i];
        // Has to come first: the id indexes uses, key_names and english below.
        if (e.id >= message_count) {
            out.push_back(file + ": an entry for an ID that isn't in en.inc");
            continue;
        }
        const std::string key = key_names[e.id];
        // Counted before the test for empty text, so an empty entry isn't also reported as
        // untranslated. Three entries for one id give two lines.
        if (uses[e.id]++ > 0) out.push_back(file + ": " + key + " is translated twice");
        if (!e.utf8 || e.utf8[0] == '\0') {
            out.push_back(file + ": " + key + " is empty");
            continue;
        }
        const std::vector<std::string> english_names = sorted_names(english[e.id]);
        const std::vector<std::string> names = sorted_names(e.utf8);
        if (names != english_names)
            out.push_back(file + ": " + key + " has " + braced(names, "no places") + ", English " +
                          braced(english_names, "none"));
    }
    for (std::size_t id = 0; id < message_count; ++id)
        if (uses[id] == 0) out.push_back(file + ": " + key_names[id] + " isn't translated");
}

std::vector<std::string> check_tables() {
    std::vector<std::string> out;
    std::set<std::string> keys;
    for (std::size_t id = 0; id < message_count; ++id) {
        const std::string key = key_names[id];
        if (!keys.insert(key).second) out.push_back("the ID " + key + " is in en.inc twice");
        if (!english[id] || english[id][0] == '\0') out.push_back(key + ": no English");
    }
    // Starts at 1 because index 0 is English, checked above.
    for (int language = 1; language < table_count; ++language)
        check_language(std::string(language_code(language)) + ".inc", translations[language],
                       translation_counts[language], out);
    return out;
}

}  // namespace tr
