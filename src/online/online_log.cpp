// The online code's log line, with network addresses masked so that a log can
// be shared, and text from outside made safe: control characters shown
// escaped (no forged lines, no terminal codes), the line and the log bounded.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "online/lobby_texts.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// The length of a dotted IPv4 address at i (four groups of 1 to 3 digits,
/// not followed by a digit or a dot), 0 when there is none; where its fourth
/// group begins.
std::size_t dotted_at(std::string_view t, std::size_t i, std::size_t& fourth) {
    std::size_t p = i;
    for (int group = 0; group < 4; ++group) {
        if (group != 0) {
            if (p >= t.size() || t[p] != '.') return 0;
            ++p;
        }
        if (group == 3) fourth = p;
        const std::size_t first = p;
        while (p < t.size() && is_digit(t[p]) && p - first < 4) ++p;
        if (p == first || p - first > 3) return 0;
    }
    if (p < t.size() && (is_digit(t[p]) || t[p] == '.')) return 0;
    return p - i;
}

struct LogState {
    std::mutex mutex;
    std::function<void(const std::string&)> sink;
    u64 written = 0;  ///< bytes of online lines this run
};

LogState& log_state() {
    // Never destroyed: detached request threads may log while the process ends.
    static LogState* const state = new LogState;
    return *state;
}

template <class Out>
void mask_into(std::string_view t, Out& out) {
    std::size_t i = 0;
    while (i < t.size()) {
        const char c = t[i];
        if (is_digit(c) && (i == 0 || (!is_digit(t[i - 1]) && t[i - 1] != '.'))) {
            std::size_t fourth = 0;
            if (const std::size_t n = dotted_at(t, i, fourth)) {
                out.append(t.substr(i, fourth - i));
                out += 'x';
                i += n;
                continue;
            }
        } else if (c == '[') {
            const std::size_t close = t.find(']', i + 1);
            if (close != std::string_view::npos) {
                const std::string_view inside = t.substr(i + 1, close - i - 1);
                if (inside.size() >= 3 && inside.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos) {
                    const std::size_t first_colon = inside.find(':');
                    const std::size_t second_colon =
                        first_colon == std::string_view::npos ? first_colon : inside.find(':', first_colon + 1);
                    out += '[';
                    if (second_colon != std::string_view::npos) out.append(inside.substr(0, second_colon));
                    out.append(":...]");
                    i = close + 1;
                    continue;
                }
            }
        }
        out += c;
        ++i;
    }
}

/// How much of a line the log takes: text from outside (a lobby's words, a
/// name, a link) can't make a line longer.
constexpr std::size_t max_line = 1024;
/// How much online_log writes in one run at most: a service that floods
/// errors or states can't fill the disk.
constexpr u64 max_log_bytes = u64{16} << 20;

/// The length of the UTF-8 sequence at i of a printable character (none of
/// U+0080..U+009F, the terminal's C1 controls), 0 when there is none.
std::size_t printable_utf8_at(std::string_view t, std::size_t i) {
    const auto b = static_cast<unsigned char>(t[i]);
    std::size_t n = 0;
    char32_t c = 0;
    if (b >= 0xC2 && b <= 0xDF) n = 1, c = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF) n = 2, c = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4) n = 3, c = b & 0x07;
    else return 0;
    if (i + n >= t.size()) return 0;
    for (std::size_t k = 1; k <= n; ++k) {
        const auto u = static_cast<unsigned char>(t[i + k]);
        if ((u & 0xC0) != 0x80) return 0;
        c = (c << 6) | (u & 0x3F);
    }
    if ((n == 2 && c < 0x800) || (n == 3 && c < 0x10000) || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ||
        (c >= 0x80 && c <= 0x9F))
        return 0;
    return n + 1;
}

/// Calls piece with each printable character of the text, and with the
/// escape (\\n, \\r, \\t, \\xHH) of each control character or byte that
/// isn't UTF-8.
template <class Piece>
void each_safe_piece(std::string_view t, Piece&& piece) {
    static constexpr char hex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < t.size();) {
        const auto b = static_cast<unsigned char>(t[i]);
        if (b >= 0x20 && b < 0x7F) {
            piece(t.substr(i, 1));
            ++i;
        } else if (const std::size_t u = b >= 0x80 ? printable_utf8_at(t, i) : 0) {
            piece(t.substr(i, u));
            i += u;
        } else {
            const char escaped[4] = {'\\', b == '\n' ? 'n' : b == '\r' ? 'r' : b == '\t' ? 't' : 'x', hex[b >> 4],
                                     hex[b & 15]};
            piece(std::string_view(escaped, escaped[1] == 'x' ? 4 : 2));
            ++i;
        }
    }
}

/// Appends the text made safe (each_safe_piece) to out, never past most
/// bytes in all; a text cut short ends in "...".
template <class Out>
void safe_into(std::string_view t, Out& out, std::size_t most) {
    const std::size_t budget = most > out.size() ? most - out.size() : 0;
    std::size_t total = 0;
    each_safe_piece(t, [&](std::string_view p) { total += p.size(); });
    const bool cut = total > budget;
    const std::size_t room = cut ? (budget > 3 ? budget - 3 : 0) : budget;
    std::size_t used = 0;
    bool full = false;
    each_safe_piece(t, [&](std::string_view p) {
        if (full || used + p.size() > room) {
            full = true;
            return;
        }
        out.append(p);
        used += p.size();
    });
    if (cut) out.append("...");
}

/// A line in a fixed buffer, so that logging allocates nothing.
struct FixedLine {
    char text[max_line + 16];
    std::size_t size() const { return used; }
    void append(std::string_view part) {
        const std::size_t n = std::min(part.size(), sizeof text - used);
        std::memcpy(text + used, part.data(), n);
        used += n;
    }
    FixedLine& operator+=(char c) {
        append(std::string_view(&c, 1));
        return *this;
    }

private:
    std::size_t used = 0;
};

void write_line(std::string_view line) {
    LogState& s = log_state();
    const std::lock_guard lock(s.mutex);
    if (s.written >= max_log_bytes) return;
    s.written += line.size();
    std::string_view out = line;
    if (s.written >= max_log_bytes)
        out = "online: the log reached 16 MB: the online lines from here on are left out\n";
    if (s.sink) {
        s.sink(std::string(out));
    } else {
        // stderr is unbuffered: one write, so lines from several threads stay whole.
        std::fwrite(out.data(), 1, out.size(), stderr);
    }
}

}  // namespace

std::string mask_addresses(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    mask_into(std::string_view(text), out);
    return out;
}

std::string masked_text(const std::string& text) { return mask_addresses(text); }

std::string log_safe(std::string_view text, std::size_t most) {
    std::string out;
    safe_into(text, out, most);
    return out;
}

void online_log(std::string_view text) {
    // Masked first, then made safe: a masked address is plain text.
    std::string masked;
    masked.reserve(text.size());
    mask_into(text, masked);
    FixedLine line;
    line.append("online: ");
    safe_into(masked, line, max_line);
    line += '\n';
    write_line(std::string_view(line.text, line.size()));
}

void room2_log(const std::string& text) { online_log(text); }

void set_online_log_sink(std::function<void(const std::string& line)> sink) {
    LogState& s = log_state();
    const std::lock_guard lock(s.mutex);
    s.sink = std::move(sink);
    // A new place to write to is a new log.
    s.written = 0;
}
