#include "host/menu/page_markup.h"

#include <cctype>
#include <string_view>

#include "tr/language.h"
#include "tr/lookup.h"

std::string escape_markup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

std::string spaced_markup(const std::string& text) {
    std::string out;
    for (std::size_t from = 0;;) {
        const std::size_t run = text.find("  ", from);
        out += escape_markup(text.substr(from, run == std::string::npos ? std::string::npos : run - from));
        if (run == std::string::npos) return out;
        std::size_t end = text.find_first_not_of(' ', run);
        if (end == std::string::npos) end = text.size();
        for (std::size_t k = run + 1; k < end; ++k) out += "&nbsp;";
        out += ' ';
        from = end;
    }
}

namespace {

/// The next code point of UTF-8 text at i (moved past it); a stray byte reads as itself.
char32_t next_code_point(const std::string& text, std::size_t& i) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (i + static_cast<std::size_t>(extra) >= text.size()) extra = 0;  // cut short: the byte alone
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) c = (c << 6) | (byte(i + static_cast<std::size_t>(k)) & 0x3F);
    i += 1 + static_cast<std::size_t>(extra);
    return c;
}

bool is_katakana(char32_t c) {
    return (c >= 0x30A0 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F);
}
bool is_hiragana(char32_t c) { return c >= 0x3040 && c <= 0x309F; }
/// Ideographs, kana, CJK punctuation and full-width forms: text a line may break inside.
bool is_cjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

/// Closing punctuation, small kana and marks that never start a line.
bool never_starts_line(char32_t c) {
    static constexpr std::u32string_view marks =
        U"、。，．・：；？！ー～゠）」』】〕〉》］｝〙〗〟’”｠»"
        U"ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶㇰㇱㇲㇳㇴㇵㇶㇷㇸㇹㇺㇻㇼㇽㇾㇿ"
        U"ゝゞヽヾ々〻‐゛゜…‥％‰°℃,.:;?!)]}%";
    return marks.find(c) != std::u32string_view::npos;
}

/// Opening brackets that never end a line.
bool never_ends_line(char32_t c) {
    static constexpr std::u32string_view marks = U"（「『【〔〈《［｛〘〖〝‘“｟«([{";
    return marks.find(c) != std::u32string_view::npos;
}

/// Whether a line may break between a and b in Japanese or Chinese text.
bool may_break_between(char32_t a, char32_t b, bool japanese) {
    if (!is_cjk(a) && !is_cjk(b)) return false;  // Latin words break at their spaces
    if (a == ' ' || b == ' ') return false;
    if (never_starts_line(b) || never_ends_line(a)) return false;
    // A word of kana stays whole: a better break lies at its ends.
    if (is_katakana(a) && is_katakana(b)) return false;
    if (japanese && is_hiragana(a) && is_hiragana(b)) return false;
    return true;
}

} // namespace

std::string wrapping_markup(const std::string& text) {
    const std::string code = tr::language_code(tr::language());
    const bool japanese = code == "ja";
    if (!japanese && code != "zh-Hans" && code != "zh-Hant") return spaced_markup(text);
    // These languages write without spaces, and the layout breaks lines only at
    // spaces or between boxes: each stretch between two allowed breaks is a box
    // that moves to the next line whole (class "w": no break inside a word).
    std::string out = "<span class=\"w\">";
    char32_t previous = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = next_code_point(text, i);
        if (previous != 0 && may_break_between(previous, c, japanese)) out += "</span><span class=\"w\">";
        // A space before another is one of a run's no-break spaces.
        out += c == ' ' && i < text.size() && text[i] == ' ' ? "&nbsp;" : escape_markup(text.substr(start, i - start));
        previous = c;
    }
    return out + "</span>";
}

std::string key_span(const std::string& text) { return "<span class=\"key\">" + escape_markup(text) + "</span>"; }

std::string breadcrumb_markup(const std::vector<menu_page>& stack) {
    // The root page never takes part; pages under the top may go by their short name.
    std::string crumb;
    for (std::size_t i = 1; i < stack.size(); ++i) {
        const menu_page& page = stack[i];
        const bool top = i + 1 == stack.size();
        if (!crumb.empty()) crumb += "  /  ";
        crumb += !top && !page.crumb.empty() ? page.crumb : page.title;
    }
    return escape_markup(crumb);
}

std::string rows_markup(const menu_page& page, int selected, int capture_row) {
    std::string out;
    for (std::size_t j = 0; j < page.rows.size(); ++j) {
        const menu_item& row = page.rows[j];
        const int index = static_cast<int>(j);
        out += "<div class=\"row";
        if (row.info) out += " info";
        if (row.heading) out += " heading";
        if (row.sub) out += " sub";
        if (row.big) out += " big";
        if (index == selected) out += " selected";
        out += "\" id=\"r";
        out += std::to_string(index);
        out += "\"><span class=\"label\">" + escape_markup(row.label) + "</span>";
        if (row.value) {
            const bool arrows = row.change && index != capture_row;
            out += "<span class=\"value\">";
            if (arrows) out += "<span class=\"arrow back\">&lt;&nbsp;&nbsp;</span>";
            out += escape_markup(row.value());
            if (arrows) out += "<span class=\"arrow\">&nbsp;&nbsp;&gt;</span>";
            out += "</span>";
        }
        out += "</div>";
        if (row.status) {
            const std::string status = row.status();
            if (!status.empty()) {
                const bool good = row.status_good && row.status_good();
                out += std::string("<div class=\"row info ") + (good ? "good" : "error") +
                       "\"><span class=\"label\">" + escape_markup(status) + "</span></div>";
            }
        }
    }
    return out;
}

std::string hint_markup() {
    const auto k = key_span;
    // Each pair of keys and their word is one box: a line breaks between pairs, never inside one.
    const auto pair = [](const std::string& keys, tr::text word) {
        return "<span class=\"pair\">" + keys + "&nbsp;" + escape_markup(tr::get(word)) + "</span> ";
    };
    return pair(k(tr::get(tr::KEYS_ARROWS)) + "&nbsp;/&nbsp;" + k(tr::get(tr::KEYS_DPAD)), tr::HINT_CHOOSE) +
           pair(k(tr::get(tr::KEYS_LEFT_RIGHT)), tr::HINT_CHANGE) +
           pair(k("Enter") + "&nbsp;/&nbsp;" + k("A"), tr::HINT_SELECT) + pair(k("Esc") + "&nbsp;/&nbsp;" + k("B"), tr::HINT_BACK);
}

std::string notice_markup(const std::string& title, const std::string& sub, const std::string& small) {
    if (title.empty()) return {};
    std::string out = "<div class=\"card\"><div class=\"spin\"></div><div class=\"title\">" + escape_markup(title) + "</div>";
    if (!sub.empty()) out += "<div class=\"sub\">" + wrapping_markup(sub) + "</div>";
    if (!small.empty()) out += "<div class=\"small\">" + wrapping_markup(small) + "</div>";
    return out + "</div>";
}

std::string banner_markup(const std::string& title, const std::string& sub, const std::string& key) {
    if (title.empty()) return {};
    // A single mark (+, -, ...) gets a cap shaped for signs rather than letters.
    const bool sign = key.size() == 1 && !std::isalnum(static_cast<unsigned char>(key[0]));
    std::string out = "<div class=\"in\"><div class=\"title\">" + escape_markup(title);
    if (!key.empty())
        out += std::string("<span class=\"button\"><span class=\"k") + (sign ? " sign" : "") + "\">" +
               escape_markup(key) + "</span></span>";
    out += "</div>";
    if (!sub.empty()) out += "<div class=\"sub\">" + wrapping_markup(sub) + "</div>";
    return out + "</div>";
}
