#include "host/testrun/test_script.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "host/controls/read_controls.h"
#include "host/files/host_files.h"

namespace {

/// One line as the reader keeps it: at most 255 bytes; the rest of a longer
/// line is dropped, so that its tail is never read as a command of its own.
bool read_line(std::FILE* f, char (&line)[256]) {
    std::size_t n = 0;
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (n < sizeof line - 1) line[n++] = static_cast<char>(c);
    }
    line[n] = '\0';
    return any;
}

/// A word for the log: at most 31 bytes, other bytes than printable ASCII as '?'.
std::string printable(std::string_view word) {
    std::string out(word.substr(0, 31));
    for (char& c : out)
        if (c < 0x20 || c > 0x7E) c = '?';
    return out;
}

/// The numbers after a line's word, read as sscanf's %u and %x read them: a
/// number that does not parse reads as 0, and so does every one after it.
/// Too large a number saturates instead of wrapping. The first number that
/// was missing or did not parse is noted for the line's warning.
class line_numbers {
public:
    explicit line_numbers(const char* p) : m_p(p) {}
    u32 decimal() { return number(10); }
    u32 hex() { return number(16); }
    /// Empty when every number asked for was there; else what went wrong.
    const std::string& problem() const { return m_problem; }

private:
    static int digit(char c, int base) {
        int d = 99;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        return d < base ? d : -1;
    }
    u32 number(int base) {
        if (m_failed) return 0;
        const char* p = m_p;
        while (is_blank(*p)) ++p;
        bool negative = false;
        if (*p == '+' || *p == '-') negative = *p++ == '-';
        if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit(p[2], 16) >= 0) p += 2;
        if (digit(*p, base) < 0) {
            m_failed = true;
            const char* end = p;
            while (*end && !is_blank(*end)) ++end;
            m_problem = p == end ? std::string("a number is missing")
                                 : "\"" + printable(std::string_view(p, static_cast<std::size_t>(end - p))) +
                                       (base == 16 ? "\" isn't a hexadecimal number" : "\" isn't a number");
            return 0;
        }
        u64 value = 0;
        for (int d; (d = digit(*p, base)) >= 0; ++p) value = std::min<u64>(value * static_cast<u64>(base) + static_cast<u64>(d), 0xFFFFFFFFu);
        m_p = p;
        // A minus sign wraps as an unsigned conversion does.
        return negative ? static_cast<u32>(0u - static_cast<u32>(value)) : static_cast<u32>(value);
    }
    const char* m_p;
    bool m_failed = false;
    std::string m_problem;
};

/// The fight generator's moves: steps of (bits, frames), and each move's weight.
struct fight_step {
    u8 bits;
    u32 frames;
};
struct fight_move {
    std::vector<fight_step> steps;
    u32 weight;
};

const std::vector<fight_move>& fight_moves() {
    static const std::vector<fight_move> moves = {
        {{{0x40, 14}}, 5},
        {{{0x40, 2}, {0x00, 2}, {0x40, 6}}, 3},
        {{{0x01, 3}, {0x00, 4}, {0x01, 3}, {0x00, 4}, {0x01, 3}, {0x00, 4}, {0x02, 3}, {0x00, 10}}, 7},
        {{{0x01, 3}, {0x00, 4}, {0x01, 3}, {0x00, 4}, {0x01, 3}, {0x00, 8}}, 3},
        {{{0x01, 3}, {0x00, 4}, {0x02, 3}, {0x00, 10}}, 5},
        {{{0x41, 3}, {0x00, 6}, {0x42, 3}, {0x00, 10}}, 5},
        {{{0x41, 3}, {0x00, 10}}, 3},
        {{{0x05, 4}, {0x00, 20}}, 3},
        {{{0x40, 6}, {0x05, 4}, {0x00, 20}}, 3},
        {{{0x12, 3}, {0x00, 12}}, 3},
        {{{0x92, 3}, {0x00, 16}}, 2},
        {{{0x60, 3}, {0x00, 10}, {0x02, 3}, {0x00, 24}}, 2},
        {{{0x42, 3}, {0x00, 12}}, 3},
        {{{0x02, 3}, {0x00, 4}, {0x02, 3}, {0x00, 10}}, 2},
        {{{0x04, 18}}, 5},
        {{{0x14, 14}}, 3},
        {{{0x80, 10}}, 2},
    };
    return moves;
}
constexpr u32 fight_weights = 59;

/// One player's place in the fight.
struct fight_channel {
    const fight_move* move = nullptr;
    std::size_t next = 0;  ///< the move's next step
    s64 remaining = 0;
    u8 bits = 0;
};

class script_reader {
public:
    explicit script_reader(std::string_view name) : m_name(name) {}
    /// One line; false ends the reading.
    bool take(const char* line, int number);

private:
    using inputs = std::array<u8, 3>;
    bool room(u64 count, int line);
    void append(const inputs& in);
    void command(std::string_view word, line_numbers& n);

    /// One line of warning about the file's line; the reading goes on.
    void warn(int line, std::string_view word, const std::string& what) const;

    std::string_view m_name;
    inputs m_held{};
    std::vector<std::pair<u16, u8>> m_pending_memory;
    std::vector<std::pair<u32, u8>> m_pending_ram;
};

bool script_reader::room(u64 count, int line) {
    if (test_script.size() + count <= script_entry_cap) return true;
    std::fprintf(stderr, "script: line %d asks for %" PRIu64 " more frames, past the %zu a script may hold: the rest is not read\n",
                 line, count, script_entry_cap);
    return false;
}

void script_reader::append(const inputs& in) {
    test_script_entry e;
    e.bits = static_cast<u16>(in[0] | in[1] << 8);
    e.player2 = in[2];
    // The pokes go with the first entry appended after them, then are spent.
    e.work_ram_pokes = std::exchange(m_pending_memory, {});
    e.ram_pokes = std::exchange(m_pending_ram, {});
    test_script.push_back(std::move(e));
}

void script_reader::warn(int line, std::string_view word, const std::string& what) const {
    std::fprintf(stderr, "script: %.*s line %d: \"%s\": %s\n", static_cast<int>(m_name.size()), m_name.data(), line,
                 printable(word).c_str(), what.c_str());
}

bool script_reader::take(const char* line, int number) {
    const char* p = line;
    while (is_blank(*p)) ++p;
    const char* word_end = p;
    while (*word_end && !is_blank(*word_end)) ++word_end;
    const std::string_view word(p, static_cast<std::size_t>(word_end - p));
    if (word.empty() || word[0] == '#') return true;
    line_numbers n(word_end);

    if (word == "wait") {
        const u32 count = n.decimal();
        if (!room(count, number)) return false;
        for (u32 i = 0; i < count; ++i) append(m_held);
    } else if (word == "hold") {
        const u32 player = n.decimal();
        m_held[player % 3] = static_cast<u8>(n.hex());
    } else if (word == "release") {
        m_held[n.decimal() % 3] = 0;
    } else if (word == "press") {
        const u32 player = n.decimal() % 3;
        const u32 bits = n.hex();
        const u32 count = n.decimal();
        if (!room(u64{count} + 8, number)) return false;
        inputs pressed = m_held;
        pressed[player] = static_cast<u8>(pressed[player] | bits);
        for (u32 i = 0; i < count; ++i) append(pressed);
        for (int i = 0; i < 8; ++i) append(m_held);
    } else if (word == "mash") {
        const u32 count = n.decimal();
        if (!room(count, number)) return false;
        for (u32 i = 0; i < count; ++i) {
            // Blocks of four frames: right, kick, guard, kick, guard, kick.
            const u8 v = (i & 4) ? 0x02 : (i / 4) % 3 == 0 ? 0x40 : 0x04;
            inputs in = m_held;
            in[1] = static_cast<u8>(in[1] | v);
            append(in);
        }
    } else if (word == "fight") {
        const u32 count = n.decimal();
        const u32 seed = n.decimal();
        if (!room(count, number)) return false;
        for (const fight_frame& f : fight_frames(count, seed))
            append({m_held[0], static_cast<u8>(m_held[1] | f[0]), static_cast<u8>(m_held[2] | f[1])});
    } else if (word == "pokenv") {
        const u32 offset = n.hex();
        // The work RAM is 64 KiB: only the offset's low 16 bits count.
        m_pending_memory.emplace_back(static_cast<u16>(offset), static_cast<u8>(n.hex()));
    } else if (word == "poke") {
        const u32 address = n.hex();
        m_pending_ram.emplace_back(address, static_cast<u8>(n.hex()));
    } else if (word == "rec") {
        test_script_marks().rec_from = test_script.size();
    } else if (word == "stop") {
        test_script_marks().rec_to = test_script.size();
    } else {
        warn(number, word, "not a command; the line is skipped");
        return true;
    }
    // The numbers that were missing or didn't parse read as 0, as they always have.
    if (!n.problem().empty()) warn(number, word, n.problem() + "; read as 0");
    return true;
}

} // namespace

script_marks& test_script_marks() {
    static script_marks marks;
    return marks;
}

std::vector<fight_frame> fight_frames(u32 n, u32 seed) {
    const std::vector<fight_move>& moves = fight_moves();
    u32 s = seed * 0x9E3779B1u + 7u;
    const auto draw = [&s] {
        s = s * 1103515245u + 12345u;
        return s >> 16;
    };
    std::array<fight_channel, 2> channels{};
    std::vector<fight_frame> frames;
    frames.reserve(n);
    for (u32 f = 0; f < n; ++f) {
        fight_frame out{};
        for (std::size_t p = 0; p < 2; ++p) {
            fight_channel& c = channels[p];
            if (c.remaining <= 0) {
                if (c.move && c.next < c.move->steps.size()) {
                    const fight_step& step = c.move->steps[c.next++];
                    c.bits = step.bits;
                    c.remaining = step.frames;
                } else if (c.move) {
                    // A pause between moves.
                    c.move = nullptr;
                    c.bits = 0;
                    c.remaining = draw() % 7 + 2;
                } else {
                    u32 m = draw() % fight_weights;
                    std::size_t k = 0;
                    while (m >= moves[k].weight) m -= moves[k++].weight;
                    c.move = &moves[k];
                    c.next = 1;
                    c.bits = c.move->steps[0].bits;
                    c.remaining = c.move->steps[0].frames;
                    // The held moves (walking, guarding, backing off) last a varying time.
                    if (k == 0 || k == 14 || k == 15 || k == 16) c.remaining += draw() % 12;
                }
            }
            --c.remaining;
            u8 bits = static_cast<u8>(c.bits & ~0x08);
            // Player 2 faces the other way: right and left swap.
            if (p == 1) bits = static_cast<u8>((bits & ~0xC0) | (bits & 0x40) << 1 | (bits & 0x80) >> 1);
            out[p] = bits;
        }
        frames.push_back(out);
    }
    return frames;
}

void read_test_script(std::FILE* file, std::string_view name) {
    script_reader reader(name);
    char line[256];
    for (int number = 1; read_line(file, line); ++number)
        if (!reader.take(line, number)) break;
    const script_marks& marks = test_script_marks();
    std::fprintf(stderr, "script: %zu frames, recording %zu-%zu\n", test_script.size(), marks.rec_from, marks.rec_to);
}

void load_test_script(const char* path) {
    errno = 0;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), std::fclose);
    if (!file) {
        std::fprintf(stderr, "script: couldn't open %s (%s): no script\n", path, std::strerror(errno != 0 ? errno : ENOENT));
        return;
    }
    read_test_script(file.get(), path);
}
