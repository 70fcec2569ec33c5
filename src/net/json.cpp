/*
 * Reads JSON text into a Value tree by recursive descent, and writes string literals and string
 * lists. parse sets a Parser on the text and calls parse_value, which has count_elements scan the
 * outermost value before it reads anything. read_array and read_object then take their reserve
 * sizes from next_count, one call per container as it opens, so both passes have to meet the
 * containers in the same order. The readers share the cursor pos, and a false from one of them
 * ends the whole reading.
 */
#include "net/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace qknet::json {

namespace {

// read_number copies at most this many bytes. Digits beyond them stay at the cursor, where an
// enclosing array or object finds neither a comma nor its closing bracket and fails.
constexpr std::size_t max_number_bytes = 32;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The letters of inf and nan are missing from this set, so from_chars, which would accept those
// words, never gets to see them.
bool is_number_byte(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The four bytes of a \u escape, read as scanf's "%4x" reads them from a
// terminated copy: blanks first, a sign, a 0x prefix, then hex digits. Done by
// hand so that neither the locale nor the C library changes the answer.
bool scan_hex4(const char* p, unsigned& value) {
    const char* end = p + 4;
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    bool any = false;
    if (p < end && *p == '0') {
        any = true;
        ++p;
        if (p < end && (*p == 'x' || *p == 'X')) ++p;
    }
    unsigned v = 0;
    // Stops at the first byte that is no hex digit; what is left of the four is ignored.
    for (; p < end && hex_digit(*p) >= 0; ++p) {
        v = v * 16 + static_cast<unsigned>(hex_digit(*p));
        any = true;
    }
    if (!any) return false;
    // A minus sign wraps as unsigned: "0x41" gives 65, while "-041" gives a huge value that
    // read_string turns into a question mark.
    value = negative ? 0u - v : v;
    return true;
}

// Where the leading digit of a decimal text stands: 0 for 1..9.99, 2 for
// 100..999, -1 for 0.1..0.99, and so on, the exponent included. Only asked of
// texts whose value is out of range, which always have a non-zero digit.
long decimal_magnitude(const char* p, const char* end) {
    long lead = 0;
    bool seen_point = false, found = false;
    long position = -1;
    for (; p < end && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            seen_point = true;
            continue;
        }
        if (*p < '0' || *p > '9') continue;
        if (!seen_point) {
            // Leading zeros are passed over. From the first other digit on, each further digit
            // before the point raises the position by one, so 12345 gives 4.
            if (found || *p != '0') {
                if (!found) position = 0;
                else ++position;
                found = true;
            }
        } else {
            --lead;
            if (!found && *p != '0') {
                position = lead;
                found = true;
            }
        }
    }
    long exponent = 0;
    if (p < end) {
        ++p;
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
        // The cap keeps a long run of exponent digits from overflowing, and is still far beyond
        // what a double can hold.
        for (; p < end && *p >= '0' && *p <= '9'; ++p) exponent = std::min(exponent * 10 + (*p - '0'), 1000000L);
        if (negative) exponent = -exponent;
    }
    // "1e400" gives 0 + 400, which the caller takes as infinity; "0.001e-400" gives -3 - 400 =
    // -403, which it takes as zero.
    return position + exponent;
}

// strtod's reading of a decimal text in the C locale, whatever locale the
// process has: from_chars reads the same forms except a leading plus sign, and
// reports out of range where strtod gives infinity or zero.
bool decimal_to_double(const char* text, std::size_t n, double& value, std::size_t& used) {
    std::size_t skip = 0;
    if (n > 0 && text[0] == '+') {
        // Without this test the plus would be skipped and from_chars would accept the second sign,
        // reading "+-5" as -5.
        if (n > 1 && (text[1] == '+' || text[1] == '-')) return false;
        skip = 1;
    }
    const char* begin = text + skip;
    const auto [ptr, ec] = std::from_chars(begin, text + n, value);
    if (ec == std::errc::invalid_argument) return false;
    used = static_cast<std::size_t>(ptr - text);
    // from_chars leaves value untouched here but still moves ptr past the whole number, so the
    // text up to ptr can be measured.
    if (ec == std::errc::result_out_of_range) {
        const bool negative = *begin == '-';
        const double magnitude = decimal_magnitude(begin, ptr) >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
        value = negative ? -magnitude : magnitude;
    }
    return true;
}

}  // namespace

const Members::Entry* Members::find(std::string_view key) const {
    // The binary search needs the byte order that read_object establishes once all members are
    // read.
    const Entry* const at = std::lower_bound(begin(), end(), key, [](const Entry& e, std::string_view k) {
        return std::string_view(e.first) < k;
    });
    return at != end() && at->first == key ? at : end();
}

std::string Value::string() const { return kind == kind_string ? text : std::string(); }

std::vector<std::string> Value::strings() const {
    std::vector<std::string> out;
    if (kind != kind_array) return out;
    for (const Value& item : items)
        if (item.kind == kind_string) out.push_back(item.text);
    return out;
}

const Value& Value::get(const std::string& key) const {
    // Static, so the returned reference stays valid; calling get on it returns the same null
    // again.
    static const Value null;
    if (kind != kind_object) return null;
    const Members::Entry* const found = members.find(key);
    return found == members.end() ? null : found->second;
}

void Parser::skip_space() {
    while (pos < end && is_blank(*pos)) ++pos;
}

bool Parser::literal(std::string_view word) {
    // The length is compared first so that memcmp stays inside the text. On a mismatch the cursor
    // does not move, which lets parse_value try one word after another.
    if (static_cast<std::size_t>(end - pos) < word.size() || std::memcmp(pos, word.data(), word.size()) != 0)
        return false;
    pos += word.size();
    return true;
}

bool Parser::read_string(std::string& out) {
    if (pos >= end || *pos != '"') return false;
    ++pos;
    while (pos < end) {
        // The plain run up to the next quote or escape in one append.
        const char* run = pos;
        while (pos < end && *pos != '"' && *pos != '\\') ++pos;
        out.append(run, static_cast<std::size_t>(pos - run));
        if (pos >= end) return false;
        const char c = *pos++;
        if (c == '"') return true;
        if (pos >= end) return false;
        const char e = *pos++;
        switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            if (end - pos < 4) return false;
            unsigned code = 0;
            if (!scan_hex4(pos, code)) return false;
            // Only ASCII is resolved; the service sends its texts as raw UTF-8.
            out += code < 128 ? static_cast<char>(code) : '?';
            // All four bytes are passed over even where scan_hex4 stopped sooner: with 41zz the
            // result is A and the zz is gone.
            pos += 4;
            break;
        }
        // Covers the quote, the backslash and the slash; an unknown escape also yields its own
        // letter.
        default: out += e; break;
        }
    }
    return false;
}

bool Parser::read_number(Value& out) {
    char run[max_number_bytes];
    std::size_t n = 0;
    while (n < max_number_bytes && pos + n < end && is_number_byte(pos[n])) {
        run[n] = pos[n];
        ++n;
    }
    if (n == 0) return false;
    double value = 0;
    std::size_t used = 0;
    // A number too large arrives as infinity and fails the reading, while one too small arrives as
    // zero and is accepted.
    if (!decimal_to_double(run, n, value, used) || used == 0 || !std::isfinite(value)) return false;
    out.kind = kind_number;
    out.number = value;
    // Advances by what was understood, not by the run copied: for "1-2" the cursor stops at the
    // minus sign.
    pos += used;
    return true;
}

// A comma ends one element, and the closing bracket adds the last one if the container holds
// anything. For [1,{"a":2},[]] the counts become 3, 1, 0, in opening order. They only size the
// reserves; on malformed text they may be off, and the readers still decide what is valid.
void Parser::count_elements() {
    m_counts.clear();
    m_next_count = 0;
    // The open containers: where each one's count is, and whether it has an element yet.
    std::vector<std::pair<std::size_t, bool>> open;
    bool in_string = false;
    for (const char* p = pos; p < end; ++p) {
        const char c = *p;
        if (in_string) {
            if (c == '\\') ++p;
            else if (c == '"') in_string = false;
            continue;
        }
        if (is_blank(c)) continue;
        if (c == ']' || c == '}') {
            if (open.empty()) return;
            if (open.back().second) ++m_counts[open.back().first];
            open.pop_back();
            if (open.empty()) return;  // the outermost value ends: nothing after it is read
            continue;
        }
        if (open.empty() && c != '[' && c != '{') return;  // a scalar: no containers
        if (!open.empty()) {
            if (c == ',') {
                ++m_counts[open.back().first];
                continue;
            }
            // Set before a nested container is pushed, so that the mark lands on its parent.
            open.back().second = true;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // More containers than values may be read stop the count: the reading fails by then.
            if (m_counts.size() >= limits.max_values) return;
            open.emplace_back(m_counts.size(), false);
            m_counts.push_back(0);
        }
    }
}

std::size_t Parser::next_count() {
    const std::size_t n = m_next_count < m_counts.size() ? m_counts[m_next_count] : 0;
    ++m_next_count;
    // The container itself is already in values. With max_values 100 and one value begun, a text
    // full of commas reserves 99 elements at most.
    const std::size_t room = limits.max_values > values ? limits.max_values - values : 0;
    return std::min(n, room);
}

bool Parser::read_array(Value& out) {
    out.kind = kind_array;
    ++pos;
    out.items.reserve(next_count());
    skip_space();
    if (pos < end && *pos == ']') {
        ++pos;
        return true;
    }
    for (;;) {
        // After a comma a value has to follow: in [1,] the bracket is no value, so the reading
        // fails.
        if (!parse_value(out.items.emplace_back())) return false;
        skip_space();
        if (pos >= end) return false;
        const char c = *pos++;
        if (c == ']') break;
        if (c != ',') return false;
    }
    return true;
}

bool Parser::read_object(Value& out) {
    out.kind = kind_object;
    ++pos;
    std::vector<Members::Entry>& entries = out.members.m_entries;
    entries.reserve(next_count());
    skip_space();
    if (pos < end && *pos == '}') {
        ++pos;
        return true;
    }
    for (;;) {
        skip_space();
        Members::Entry& entry = entries.emplace_back();
        // A key has to be a quoted string, which also makes a comma before the closing brace fail.
        if (!read_string(entry.first)) return false;
        skip_space();
        if (pos >= end || *pos != ':') return false;
        ++pos;
        if (!parse_value(entry.second)) return false;
        skip_space();
        if (pos >= end) return false;
        const char c = *pos++;
        if (c == '}') break;
        if (c != ',') return false;
    }
    // Ordered by key; a key given twice keeps its later value, never a mix of both.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Members::Entry& a, const Members::Entry& b) { return a.first < b.first; });
    auto kept = entries.begin();
    // The stable sort leaves equal keys in text order, so the last of each group is the one kept.
    // {"b":1,"a":2,"b":3} sorts to a2, b1, b3; b1 is skipped and b3 moves into its slot.
    for (auto i = entries.begin(); i != entries.end(); ++i) {
        if (i + 1 != entries.end() && (i + 1)->first == i->first) continue;
        if (kept != i) *kept = std::move(*i);
        ++kept;
    }
    entries.erase(kept, entries.end());
    return true;
}

bool Parser::parse_value(Value& out) {
    if (depth == 0) count_elements();
    // Checked before any recursion, which bounds the stack: at max_depth 32 the 33rd nested
    // bracket fails.
    if (++depth > limits.max_depth || ++values > limits.max_values) return false;
    skip_space();
    if (pos >= end) return false;
    switch (*pos) {
    case '{':
        if (!read_object(out)) return false;
        break;
    case '[':
        if (!read_array(out)) return false;
        break;
    case '"':
        out.kind = kind_string;
        if (!read_string(out.text)) return false;
        break;
    default:
        if (literal("true")) {
            out.kind = kind_bool;
            out.flag = true;
        } else if (literal("false")) {
            // flag is not written; it is false because out comes in as a default Value.
            out.kind = kind_bool;
        } else if (literal("null")) {
            out.kind = kind_null;
        } else if (!read_number(out)) {
            return false;
        }
    }
    // Reached on success only. After a failure depth stays raised, so that Parser cannot start
    // another text.
    --depth;
    return true;
}

bool parse(std::string_view text, Value& out, const Limits& limits) {
    // The reset comes first, so text must not view bytes held by out. After a failure out keeps
    // whatever was built until then.
    out = Value();
    Parser parser;
    parser.pos = text.data();
    parser.end = text.data() + text.size();
    parser.limits = limits;
    return parser.parse_value(out);
}

std::string quote(const std::string& s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    for (const char c : s) {
        // Where char is signed, UTF-8 bytes from 128 up would be negative and pass for control
        // characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 32) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string write_string_list(const std::vector<std::string>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i != 0) out += ',';
        out += quote(list[i]);
    }
    out += ']';
    return out;
}

}  // namespace qknet::json
