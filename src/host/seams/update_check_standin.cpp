/*
 * Decides whether a stored release tag and its page address are worth announcing. The tag is
 * parsed into numbers and an optional suffix, the address is tested piece by piece against the
 * project's release pages, and the parsed tag is then compared with this build's own version. The
 * parser and the page test refuse what falls outside their narrow grammar, and no request is sent
 * from here.
 */
#include "host/seams/update_check_standin.h"

#include <algorithm>
#include <string_view>

#include "version/version.h"

namespace update_check {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Keeps empty pieces, so "a//b" split at '/' gives three and an empty text gives one; the callers
// rely on this to refuse doubled or trailing separators. The pieces are views into the caller's
// text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char at) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t p = text.find(at);
        parts.push_back(text.substr(0, p));
        if (p == std::string_view::npos) return parts;
        text.remove_prefix(p + 1);
    }
}

} // namespace

bool checker::start(const std::string& url, const std::string& user_agent, const std::string& version,
                    const std::string& repository) {
    static_cast<void>(url);
    static_cast<void>(user_agent);
    static_cast<void>(version);
    static_cast<void>(repository);
    return false;
}

std::string api_url(const std::string& repository, const std::string& build_version) {
    static_cast<void>(build_version);
    return "https://api.github.com/repos/qk1-varedi/" + repository + "/releases/latest";
}

// The result is reset first and may hold some numbers after a failure, so use it only on true.
// "v1.9.0" gives 1, 9, 0 and no suffix; "2.0-rc1" gives 2, 0 and "rc1".
bool parse_version(const std::string& text, version& out) {
    out = version{};
    if (text.empty() || text.size() > 64) return false;
    std::size_t i = 0;
    if (text[i] == 'v' || text[i] == 'V') ++i;
    for (;;) {
        std::size_t digits = 0;
        std::uint32_t value = 0;
        while (i < text.size() && is_digit(text[i])) {
            // Nine digits at most keep the value at 999999999 or below, which fits 32 bits without
            // wrapping.
            if (++digits > 9) return false;
            value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
            ++i;
        }
        if (digits == 0) return false;
        out.numbers.push_back(value);
        if (out.numbers.size() > 4) return false;
        if (i < text.size() && text[i] == '.') {
            ++i;
            continue;
        }
        break;
    }
    if (i == text.size()) return true;
    if (text[i] != '-') return false;
    const std::string_view suffix = std::string_view(text).substr(i + 1);
    if (suffix.empty() || suffix.size() > 40 || !is_letter(suffix[0])) return false;
    for (const char c : suffix)
        if (!is_letter(c) && !is_digit(c) && c != '-' && c != '.') return false;
    const std::vector<std::string_view> parts = split(suffix, '-');
    for (const std::string_view part : parts)
        if (part.empty() || part == "dirty") return false;
    // A "describe" text such as 1.2-3-gabcd is a build between releases.
    if (parts.size() >= 2) {
        // A suffix such as "rc1-3-gabcd" gets this far because it starts with a letter; the count
        // "3" and the hash "gabcd" then have it refused.
        const std::string_view count = parts[parts.size() - 2], hash = parts.back();
        bool all_digits = true;
        for (const char c : count) all_digits = all_digits && is_digit(c);
        bool git_hash = hash.size() >= 5 && hash[0] == 'g';
        for (std::size_t k = 1; git_hash && k < hash.size(); ++k) git_hash = is_hex(hash[k]);
        if (all_digits && git_hash) return false;
    }
    out.suffix = std::string(suffix);
    return true;
}

bool is_release_page(const std::string& url, const std::string& repository) {
    const std::string_view prefix = release_page_prefix;
    if (url.empty() || url.size() > 300 || !url.starts_with(prefix)) return false;
    // The prefix ends in a slash, so the first piece is the repository, the second must be
    // "releases" and at least one more must follow.
    const std::vector<std::string_view> parts = split(std::string_view(url).substr(prefix.size()), '/');
    if (parts.size() < 3) return false;
    if (!repository.empty() && parts[0] != repository) return false;
    if (parts[1] != "releases") return false;
    for (const std::string_view part : parts) {
        if (part.empty() || part.size() > 100 || part == "." || part == "..") return false;
        for (const char c : part)
            if (!is_letter(c) && !is_digit(c) && c != '+' && c != '-' && c != '.' && c != '_') return false;
    }
    return true;
}

bool is_newer(const version& a, const version& b) {
    const std::size_t n = std::max(a.numbers.size(), b.numbers.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t x = i < a.numbers.size() ? a.numbers[i] : 0;
        const std::uint32_t y = i < b.numbers.size() ? b.numbers[i] : 0;
        if (x != y) return x > y;
    }
    if (a.suffix.empty() != b.suffix.empty()) return a.suffix.empty();
    // Either both have a suffix or neither has; text order puts "rc2" above "rc1", and equal
    // versions are not newer.
    return a.suffix > b.suffix;
}

bool update_note_due(bool check_on, const std::string& tag, const std::string& url, bool online_play) {
    version kept, ours;
    if (!check_on || online_play || !parse_version(tag, kept) || !is_release_page(url, repository_name)) return false;
    return parse_version(program_version, ours) && is_newer(kept, ours);
}

} // namespace update_check
