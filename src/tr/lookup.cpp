#include "tr/lookup.h"

#include <array>
#include <atomic>
#include <cstring>
#include <stdexcept>

namespace tr {

namespace {

// Written by the main thread only; other threads that render texts read it.
std::atomic<int> current_language{0};

const char empty_text[] = "";

// Pseudo-language letters: accented forms that keep the English readable
// while showing which texts skip the table.
constexpr std::array<const char*, 26> pseudo_upper = {
    "Á", "B", "Ç", "Đ", "É", "F", "Ğ", "Ĥ", "Í", "Ĵ", "Ķ", "Ĺ", "M",
    "Ñ", "Ö", "P", "Q", "Ŕ", "Š", "Ţ", "Ü", "V", "Ŵ", "X", "Ý", "Ž",
};
constexpr std::array<const char*, 26> pseudo_lower = {
    "á", "b", "ç", "đ", "é", "ƒ", "ğ", "ĥ", "í", "ĵ", "ķ", "ĺ", "m",
    "ñ", "ö", "p", "q", "ŕ", "š", "ţ", "ü", "v", "ŵ", "x", "ý", "ž",
};

struct built_rows {
    std::vector<const char*> rows[language_count];
    std::vector<std::string> pseudo_texts;

    built_rows() {
        rows[0].assign(english, english + message_count);
        for (int language = 1; language < table_count; ++language) {
            rows[language] = rows[0];
            apply_translations(rows[language], translations[language], translation_counts[language]);
        }
        // Sized once before any pointer is taken, so the pointers stay put.
        pseudo_texts.resize(message_count);
        rows[pseudo_language].resize(message_count);
        for (std::size_t id = 0; id < message_count; ++id) {
            pseudo_texts[id] = pseudo_localise(english[id]);
            rows[pseudo_language][id] = pseudo_texts[id].c_str();
        }
    }
};

// Built by the first lookup from any thread; a throw leaves it unbuilt and
// the next lookup tries again.
const built_rows& rows() {
    static const built_rows built;
    return built;
}

}  // namespace

void apply_translations(std::vector<const char*>& row, const entry* entries, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const entry& e = entries[i];
        if (e.id < row.size() && e.utf8 && e.utf8[0] != '\0') row[e.id] = e.utf8;
    }
}

const char* lookup(text id, int language) {
    const built_rows& built = rows();
    // Only tr::choose_language's results are ever set; anything else reads English.
    if (language < 0 || language >= language_count) language = 0;
    const std::vector<const char*>& row = built.rows[language];
    return id < row.size() ? row[id] : empty_text;
}

std::string get(text id) { return lookup(id, language()); }

const char* c_str(text id) { return lookup(id, language()); }

std::string format(text id, std::initializer_list<arg> args) { return fill(lookup(id, language()), args); }

std::string fill(const std::string& tmpl, std::initializer_list<arg> args) {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(args.size());
    for (const arg& a : args) {
        if (!a.first) throw std::logic_error("tr::fill: a placeholder name is null");
        pairs.emplace_back(a.first, a.second);
    }
    return substitute(tmpl, pairs);
}

std::string substitute(const std::string& tmpl, const std::vector<std::pair<std::string, std::string>>& args) {
    std::string out;
    out.reserve(tmpl.size());
    std::size_t pos = 0;
    while (pos < tmpl.size()) {
        const std::size_t open = tmpl.find('{', pos);
        if (open == std::string::npos) break;
        const std::size_t close = tmpl.find('}', open);
        if (close == std::string::npos) break;
        out.append(tmpl, pos, open - pos);
        const std::string_view name(tmpl.data() + open + 1, close - open - 1);
        const std::pair<std::string, std::string>* found = nullptr;
        for (const auto& a : args) {
            if (a.first == name) {
                found = &a;
                break;
            }
        }
        // A value goes in as it is and is never scanned again.
        if (found) out += found->second;
        else out.append(tmpl, open, close - open + 1);
        pos = close + 1;
    }
    if (pos < tmpl.size()) out.append(tmpl, pos, std::string::npos);
    return out;
}

std::string pseudo_localise(const std::string& english_text) {
    std::string out = "[";
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < english_text.size()) {
        const unsigned char c = static_cast<unsigned char>(english_text[i]);
        if (c == '{') {
            const std::size_t close = english_text.find('}', i);
            if (close != std::string::npos) {
                // Placeholders survive untouched for tr::substitute.
                out.append(english_text, i, close - i + 1);
                i = close + 1;
                continue;
            }
        }
        if (c >= 'a' && c <= 'z') out += pseudo_lower[c - 'a'];
        else if (c >= 'A' && c <= 'Z') out += pseudo_upper[c - 'A'];
        else out += static_cast<char>(c);
        // One count per character: a UTF-8 sequence counts by its lead byte.
        if (c >= 0x20 && (c < 0x80 || c > 0xBF)) ++count;
        ++i;
    }
    // Room for the longer texts of real languages: 40 % of the length.
    const std::size_t pad = (4 * count + 9) / 10;
    for (std::size_t j = 0; j < pad; ++j) out += j % 5 == 0 ? ' ' : '~';
    out += ']';
    return out;
}

void set_language(int language) { current_language.store(language, std::memory_order_relaxed); }

int language() { return current_language.load(std::memory_order_relaxed); }

int id_of_key(const char* key) {
    if (!key) return -1;
    for (std::size_t id = 0; id < message_count; ++id)
        if (std::strcmp(key_names[id], key) == 0) return static_cast<int>(id);
    return -1;
}

}  // namespace tr
