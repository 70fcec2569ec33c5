/*
 * Reads the release service's answer to an update check and decides whether it names a newer
 * release than this build. read_answer parses the JSON, passes over entries whose tag or page
 * address doesn't qualify, and keeps the highest version by compare. parse_version accepts a tag's
 * text, kind_start finds a closing beta or rc mark in its suffix, and compare orders numbers
 * first, then the stem before the mark, then the mark itself. Each early return in read_answer
 * leaves a note and the result's default kind.
 */
#include "host/updates/release_answer.h"

#include <algorithm>
#include <string_view>

#include "host/updates/release_service.h"
#include "net/json.h"

namespace update_check {

namespace {

// Only ASCII counts: a tag is bytes, and the locale must not widen what passes.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// True for empty text too; kind_start relies on that to accept a bare "beta" or "rc".
bool all_digits(std::string_view text) { return std::all_of(text.begin(), text.end(), is_digit); }

// Empty parts are kept, so "a--b" gives "a", "" and "b", and callers can refuse them. The parts
// are views into text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char at) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t p = text.find(at);
        parts.push_back(text.substr(0, p));
        if (p == std::string_view::npos) return parts;
        text.remove_prefix(p + 1);
    }
}

/// A numeric identifier of a stem: 1 to 9 digits; longer runs of digits order as text.
bool is_numeric(const std::string& id) { return !id.empty() && id.size() <= 9 && all_digits(id); }

/// The decimal value of at most 9 digits.
std::uint32_t value_of(std::string_view digits) {
    // Nine digits reach at most 999999999, which fits 32 bits. No digits give 0, so "beta" ranks
    // equal to "beta0".
    std::uint32_t v = 0;
    for (const char c : digits) v = v * 10 + static_cast<std::uint32_t>(c - '0');
    return v;
}

/// The suffix without its mark and the '-' before it.
std::string stem_of(const std::string& suffix, std::size_t mark) {
    if (mark == std::string::npos) return suffix;
    // The '-' sits just before the mark: "win-beta2" has its mark at 4, and the first 3 characters
    // leave "win".
    return mark == 0 ? std::string() : suffix.substr(0, mark - 1);
}

int sign(bool newer, bool older) { return newer ? 1 : older ? -1 : 0; }

/// A list of 10 releases with their assets nests 6 deep and holds some
/// thousands of values; a body built to cost more does not read.
constexpr qknet::json::Limits answer_limits{16, 100'000};

} // namespace

// "v1.2-rc3" gives the numbers 1 and 2 and the suffix "rc3". After false, out may hold the numbers
// read so far, so it is for use only after true.
bool parse_version(const std::string& text, version& out) {
    out = version{};
    if (text.empty() || text.size() > 64) return false;
    std::size_t i = 0;
    if (text[i] == 'v' || text[i] == 'V') ++i;
    for (;;) {
        std::size_t digits = 0;
        std::uint32_t value = 0;
        while (i < text.size() && is_digit(text[i])) {
            if (++digits > 9) return false;
            value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
            ++i;
        }
        // Also catches a dot with nothing after it: "1." comes round again and finds no digit.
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
    // The suffix must open with a letter, so "1.2-3" is refused here.
    if (suffix.empty() || suffix.size() > 40 || !is_letter(suffix[0])) return false;
    for (const char c : suffix)
        if (!is_letter(c) && !is_digit(c) && c != '-' && c != '.') return false;
    const std::vector<std::string_view> parts = split(suffix, '-');
    for (const std::string_view part : parts)
        if (part.empty() || part == "dirty") return false;
    // "1.2-3-gabcd" names a build some commits past a release, not a release.
    if (parts.size() >= 2) {
        // Reached with a letter-led suffix, as in "1.2-rc1-3-gabcd": the count is "3" and the hash
        // "gabcd", so the tag is refused.
        const std::string_view count = parts[parts.size() - 2], hash = parts.back();
        const bool commit = hash.size() >= 5 && hash[0] == 'g' && std::all_of(hash.begin() + 1, hash.end(), is_hex);
        if (all_digits(count) && commit) return false;
    }
    out.suffix = std::string(suffix);
    return true;
}

// Only the part after the last '-' can be a mark. "win-beta2" returns 4 and "rc1" returns 0, while
// "beta-win" and "beta.2" return npos and count as plain suffixes.
std::size_t kind_start(const std::string& suffix) {
    const std::size_t dash = suffix.rfind('-');
    const std::size_t at = dash == std::string::npos ? 0 : dash + 1;
    const std::string_view part = std::string_view(suffix).substr(at);
    for (const std::string_view word : {std::string_view("beta"), std::string_view("rc")}) {
        if (!part.starts_with(word)) continue;
        const std::string_view rest = part.substr(word.size());
        // The limit of 9 digits keeps value_of within 32 bits when compare reads this number.
        if (rest.size() <= 9 && all_digits(rest)) return at;
    }
    return std::string::npos;
}

// Returns 1 when a is newer, -1 when b is, and 0 on a tie. Missing numbers count as 0, so "1.2"
// equals "1.2.0", and "1.10" is above "1.9".
int compare(const version& a, const version& b) {
    const std::size_t n = std::max(a.numbers.size(), b.numbers.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t x = i < a.numbers.size() ? a.numbers[i] : 0;
        const std::uint32_t y = i < b.numbers.size() ? b.numbers[i] : 0;
        if (x != y) return sign(x > y, x < y);
    }
    const std::size_t mark_a = kind_start(a.suffix), mark_b = kind_start(b.suffix);
    // The stem decides before the mark does: "1.2-beta1" has an empty stem and so ranks above
    // "1.2-win".
    if (const int stems = compare_identifiers(stem_of(a.suffix, mark_a), stem_of(b.suffix, mark_b))) return stems;
    const bool pre_a = mark_a != std::string::npos, pre_b = mark_b != std::string::npos;
    // With equal stems the one without a mark is newer: "1.2-rc1" comes before "1.2".
    if (pre_a != pre_b) return pre_a ? -1 : 1;
    if (!pre_a) return 0;
    // "beta" against "rc" by their bytes: beta comes first.
    const std::string_view mark_text_a = std::string_view(a.suffix).substr(mark_a);
    const std::string_view mark_text_b = std::string_view(b.suffix).substr(mark_b);
    // kind_start matched "beta" or "rc" here, so the first byte is enough to tell the word's
    // length.
    const std::size_t word_a = mark_text_a[0] == 'b' ? 4 : 2, word_b = mark_text_b[0] == 'b' ? 4 : 2;
    if (const int words = mark_text_a.substr(0, word_a).compare(mark_text_b.substr(0, word_b)))
        return sign(words > 0, words < 0);
    // Compared as numbers, so that "rc10" comes after "rc9"; as text it would come before.
    const std::uint32_t x = value_of(mark_text_a.substr(word_a)), y = value_of(mark_text_b.substr(word_b));
    return sign(x > y, x < y);
}

// An empty stem ranks above any other, so plain "1.2" is newer than "1.2-win".
int compare_identifiers(const std::string& a, const std::string& b) {
    if (a.empty()) return b.empty() ? 0 : 1;
    if (b.empty()) return -1;
    const std::vector<std::string> x = split_on_dots(a), y = split_on_dots(b);
    for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
        const bool nx = is_numeric(x[i]), ny = is_numeric(y[i]);
        if (nx && ny) {
            const std::uint32_t vx = value_of(x[i]), vy = value_of(y[i]);
            if (vx != vy) return sign(vx > vy, vx < vy);
        } else if (nx != ny) {
            // A numeric identifier ranks below a text one. A run of 10 digits counts as text here,
            // so it ranks above "5".
            return nx ? -1 : 1;
        } else if (const int c = x[i].compare(y[i])) {
            return sign(c > 0, c < 0);
        }
    }
    // All shared identifiers are equal, so the longer list is newer: "a.1" is above "a".
    return sign(x.size() > y.size(), x.size() < y.size());
}

std::vector<std::string> split_on_dots(const std::string& text) {
    std::vector<std::string> parts;
    for (const std::string_view part : split(text, '.')) parts.emplace_back(part);
    return parts;
}

// After the prefix come the repository, "releases" and at least one more part. The repository is
// matched against a single part, so a name holding '/' would match nothing; an empty one skips
// that test.
bool is_release_page(const std::string& url, const std::string& repository) {
    const std::string prefix = release_page_prefix();
    if (url.empty() || url.size() > 300 || !url.starts_with(prefix)) return false;
    const std::vector<std::string_view> parts = split(std::string_view(url).substr(prefix.size()), '/');
    if (parts.size() < 3) return false;
    if (!repository.empty() && parts[0] != repository) return false;
    if (parts[1] != "releases") return false;
    for (const std::string_view part : parts) {
        // A trailing or doubled '/' leaves an empty part and is refused.
        if (part.empty() || part.size() > 100 || part == "." || part == "..") return false;
        for (const char c : part)
            if (!is_letter(c) && !is_digit(c) && c != '+' && c != '-' && c != '.' && c != '_') return false;
    }
    return true;
}

std::string strip_v(const std::string& tag) {
    if (!tag.empty() && (tag[0] == 'v' || tag[0] == 'V')) return tag.substr(1);
    return tag;
}

result read_answer(int status, const std::string& body, const std::string& build_version,
                   const std::string& repository) {
    result r;
    if (status == 0) {
        r.note = "no answer";
        return r;
    }
    if (status != 200) {
        r.note = "GitHub answered " + std::to_string(status);
        if (status == 403 || status == 429) r.note += " (its rate limit?)";
        return r;
    }
    qknet::json::Value top;
    if (!qknet::json::parse(body, top, answer_limits) ||
        (top.kind != qknet::json::kind_array && top.kind != qknet::json::kind_object)) {
        r.note = "the answer wasn't JSON";
        return r;
    }
    version build;
    const bool build_parses = parse_version(build_version, build);
    // Only a build that itself carries a beta or rc mark is offered pre-releases. A build version
    // that doesn't parse counts as a final one.
    const bool pre_build = build_parses && kind_start(build.suffix) != std::string::npos;

    // The pointers lead into top, which must stay unchanged until best has been read.
    std::vector<const qknet::json::Value*> candidates;
    if (top.kind == qknet::json::kind_array) {
        for (const qknet::json::Value& item : top.items) candidates.push_back(&item);
    } else {
        candidates.push_back(&top);
    }
    const qknet::json::Value* best = nullptr;
    version best_version;
    for (const qknet::json::Value* candidate : candidates) {
        const qknet::json::Value& c = *candidate;
        if (c.kind != qknet::json::kind_object) continue;
        // Only a true boolean passes a release over; other kinds say nothing.
        const qknet::json::Value& draft = c.get("draft");
        const qknet::json::Value& pre = c.get("prerelease");
        if (draft.kind == qknet::json::kind_bool && draft.flag) continue;
        if (pre.kind == qknet::json::kind_bool && pre.flag && !pre_build) continue;
        version v;
        if (!parse_version(c.get("tag_name").string(), v)) continue;
        if (!is_release_page(c.get("html_url").string(), repository)) continue;
        // The tag's own mark counts as well, so an "rc1" release without the prerelease flag is
        // still passed over for a final build.
        if (kind_start(v.suffix) != std::string::npos && !pre_build) continue;
        // On a tie the earlier stays.
        if (!best || compare(v, best_version) == 1) {
            best = &c;
            best_version = v;
        }
    }
    if (!best) {
        r.note = "no release in the answer";
        return r;
    }
    r.tag = best->get("tag_name").string();
    r.url = best->get("html_url").string();
    // Without a parsed build version there is nothing to compare with, so the latest release is
    // only named in the note.
    if (!build_parses) {
        r.kind = 1;
        r.note = "the latest is " + r.tag + "; this build (" + build_version +
                 ") has no release version, so it never says";
    } else if (compare(best_version, build) == 1) {
        r.kind = 0;
        r.note = r.tag + " is out (this is " + build_version + ")";
    } else {
        // Also reached when the build is newer than every release that qualified.
        r.kind = 1;
        r.note = "the latest is " + r.tag + ": this one (" + build_version + ") is up to date";
    }
    return r;
}

} // namespace update_check
