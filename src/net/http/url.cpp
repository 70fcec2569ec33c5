// Splitting the online service's URLs. A pure function: the fuzz run reads
// arbitrary bytes through it.

#include <array>
#include <string_view>

#include "net/http/http.h"
#include "net/http/transfer.h"

namespace qknet::http {

namespace {

// Upper bound on the host text as crack_url keeps it, so the brackets of an IPv6 host count too.
constexpr std::size_t max_host = 255;
constexpr std::size_t max_path = 2047;

// ASCII-only and independent of the locale. Only text is folded to lower case, so prefix must
// already be lower case or its capitals never match.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Returns -1 for a character that is no hex digit, which parse_ipv6 uses to find where a group
// ends.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Reads the groups from left to right, writing each into out as soon as it passes. On false, out
// may hold the leading groups, so callers must not use it then.
bool parse_ipv4(std::string_view text, std::array<u8, 4>& out) {
    std::size_t i = 0;
    for (int group = 0; group < 4; ++group) {
        if (group != 0) {
            if (i >= text.size() || text[i] != '.') return false;
            ++i;
        }
        const std::size_t first = i;
        unsigned value = 0;
        // Stops after three digits, which keeps value at 999 or less. In "1234" the fourth digit
        // is left over and fails the next dot check or the final length check.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - first < 3)
            value = value * 10 + static_cast<unsigned>(text[i++] - '0');
        const std::size_t digits = i - first;
        // The system's reader takes no leading zeros ("01" could mean octal elsewhere).
        if (digits == 0 || value > 255 || (digits > 1 && text[first] == '0')) return false;
        out[group] = static_cast<u8>(value);
    }
    // Anything left after the fourth group, as in "1.2.3.4.", makes the text invalid.
    return i == text.size();
}

// Collects the groups as written, remembers where "::" stood, then spreads them over eight. Unlike
// parse_ipv4, out is written only on success.
bool parse_ipv6(std::string_view text, std::array<u8, 16>& out) {
    std::array<u16, 8> groups{};
    int count = 0;      // groups read
    int gap = -1;       // where "::" stands, in groups
    std::size_t i = 0;
    if (text.size() >= 2 && text[0] == ':' && text[1] == ':') {
        gap = 0;
        i = 2;
    } else if (!text.empty() && text[0] == ':') {
        return false;
    }
    while (i < text.size()) {
        if (count == 8) return false;
        // A dotted IPv4 tail takes the last two groups.
        const std::size_t next_colon = text.find(':', i);
        const std::string_view rest = text.substr(i, next_colon == std::string_view::npos ? text.npos : next_colon - i);
        if (next_colon == std::string_view::npos && rest.find('.') != std::string_view::npos) {
            std::array<u8, 4> v4{};
            if (count > 6 || !parse_ipv4(rest, v4)) return false;
            groups[count++] = static_cast<u16>(v4[0] << 8 | v4[1]);
            groups[count++] = static_cast<u16>(v4[2] << 8 | v4[3]);
            i = text.size();
            break;
        }
        unsigned value = 0;
        std::size_t digits = 0;
        while (i < text.size() && hex_value(text[i]) >= 0) {
            if (++digits > 4) return false;
            value = value * 16 + static_cast<unsigned>(hex_value(text[i++]));
        }
        // An empty group ends up here, such as the third colon of ":::", and so does a character
        // that is no hex digit.
        if (digits == 0) return false;
        groups[count++] = static_cast<u16>(value);
        if (i == text.size()) break;
        if (text[i] != ':') return false;
        ++i;
        if (i < text.size() && text[i] == ':') {
            // A second "::" would leave the number of zero groups on either side undecided.
            if (gap >= 0) return false;
            gap = count;
            ++i;
        } else if (i == text.size()) {
            return false;  // a single ':' at the end
        }
    }
    // Without "::" all eight groups must be written out; with it at most seven, so that it stands
    // for at least one zero group. Empty text fails here with a count of 0.
    if (gap < 0 ? count != 8 : count > 7) return false;
    std::array<u16, 8> full{};
    if (gap < 0) {
        full = groups;
    } else {
        // Groups before the gap stay at the front and the rest move to the end. For "1::2:3" count
        // is 3 and gap is 1, so tail is 2: full[0] is 1, full[6] is 2, full[7] is 3, and the
        // others stay zero.
        const int tail = count - gap;
        for (int g = 0; g < gap; ++g) full[g] = groups[g];
        for (int g = 0; g < tail; ++g) full[8 - tail + g] = groups[gap + g];
    }
    for (int g = 0; g < 8; ++g) {
        out[2 * g] = static_cast<u8>(full[g] >> 8);
        out[2 * g + 1] = static_cast<u8>(full[g]);
    }
    return true;
}

bool is_loopback_host(std::string_view host) {
    std::array<u8, 4> v4{};
    if (parse_ipv4(host, v4)) return v4[0] == 127;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        std::array<u8, 16> v6{};
        // Comparing the parsed bytes makes "[::1]" and "[0:0:0:0:0:0:0:1]" equal.
        if (!parse_ipv6(host.substr(1, host.size() - 2), v6)) return false;
        const std::array<u8, 16> loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return v6 == loopback;
    }
    return is_localhost(host);
}

// The size test turns the prefix match into a whole match, so "localhost.example" isn't taken.
bool is_localhost(std::string_view host) { return host.size() == 9 && starts_with_nocase(host, "localhost"); }

// host, port and path are written only once every check has passed, but secure is set as soon as
// the scheme is read. Callers must ignore it on false.
bool crack_url(const std::string& url, std::string& host, u16& port, bool& secure, std::string& path) {
    // Blanks, line breaks, controls and non-ASCII bytes never reach a request:
    // no header can be slipped in through an address.
    for (const char c : url)
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) return false;
    std::string_view rest(url);
    if (starts_with_nocase(rest, "https://")) {
        secure = true;
        rest.remove_prefix(8);
    } else if (starts_with_nocase(rest, "http://")) {
        secure = false;
        rest.remove_prefix(7);
    } else {
        return false;
    }
    // A fragment is never sent.
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    const std::size_t authority_end = rest.find_first_of("/?");
    const std::string_view authority = rest.substr(0, authority_end);
    // substr throws when its start is past the end, so a URL with nothing after its host needs the
    // npos case.
    std::string_view target = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
    if (authority.find('@') != std::string_view::npos) return false;  // user info

    std::string_view host_text = authority, port_text;
    // Brackets are handled first because the address's own colons would be mistaken for the one
    // before the port.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        std::array<u8, 16> v6{};
        if (!parse_ipv6(authority.substr(1, close - 1), v6)) return false;
        host_text = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return false;
            port_text = after.substr(1);
            if (port_text.empty()) return false;
        }
    } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host_text = authority.substr(0, colon);
        // Splitting at the first colon leaves "1:2" as the port of "a:1:2", which the digit check
        // below refuses.
        port_text = authority.substr(colon + 1);
        if (port_text.empty()) return false;
    }
    if (host_text.empty() || host_text.size() > max_host) return false;
    if (host_text.find_first_of("[]") != std::string_view::npos && host_text.front() != '[') return false;

    u32 number = secure ? 443 : 80;
    if (!port_text.empty()) {
        // Five digits at most keep number below 100000, so it can't overflow before the range
        // check.
        if (port_text.size() > 5) return false;
        number = 0;
        for (const char c : port_text) {
            if (c < '0' || c > '9') return false;
            number = number * 10 + static_cast<u32>(c - '0');
        }
        if (number < 1 || number > 65535) return false;
    }
    if (!secure && !is_loopback_host(host_text)) return false;

    // The path's length is bounded without its query, as the query may carry keys.
    const std::size_t query = target.find('?');
    const std::size_t path_length = query == std::string_view::npos ? target.size() : query;
    if (path_length > max_path) return false;

    host.assign(host_text);
    port = static_cast<u16>(number);
    path.clear();
    if (target.empty() || target.front() == '?') path.push_back('/');
    path.append(target);
    return true;
}

}  // namespace qknet::http
