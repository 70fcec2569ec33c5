// The online code's log line, with network addresses masked so that a log can
// be shared.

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

/// A line in a fixed buffer, so that logging allocates nothing; fits says
/// whether every character went in.
struct FixedLine {
    char text[256];
    std::size_t size = 0;
    bool fits = true;

    void append(std::string_view part) {
        if (part.size() > sizeof text - size) {
            fits = false;
            return;
        }
        std::memcpy(text + size, part.data(), part.size());
        size += part.size();
    }
    FixedLine& operator+=(char c) {
        append(std::string_view(&c, 1));
        return *this;
    }
};

void write_line(std::string_view line) {
    LogState& s = log_state();
    const std::lock_guard lock(s.mutex);
    if (s.sink) {
        s.sink(std::string(line));
    } else {
        // stderr is unbuffered: one write, so lines from several threads stay whole.
        std::fwrite(line.data(), 1, line.size(), stderr);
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

void online_log(std::string_view text) {
    // A short line is put together in place; a longer one the usual way.
    FixedLine line;
    line.append("online: ");
    mask_into(text, line);
    line += '\n';
    if (line.fits) {
        write_line(std::string_view(line.text, line.size));
        return;
    }
    std::string long_line = "online: ";
    mask_into(text, long_line);
    long_line += '\n';
    write_line(long_line);
}

void room2_log(const std::string& text) { online_log(text); }

void set_online_log_sink(std::function<void(const std::string& line)> sink) {
    LogState& s = log_state();
    const std::lock_guard lock(s.mutex);
    s.sink = std::move(sink);
}
