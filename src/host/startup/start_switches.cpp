/*
 * Turns environment variables into typed values for start-up and the frame loop. Small readers at
 * the top wrap getenv, strtoll and a comma splitter. The parsers build on them and work on the
 * text handed to them, without touching the environment. The read_ methods of start_switches fetch
 * the variables and store the results, and an unset variable leaves or yields its field's default.
 * start_up calls those methods in a fixed order, each group before its first use. The functions at
 * the end instead keep their value in a static filled on the first call.
 */
#include "host/startup/start_switches.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* env(const char* name) { return std::getenv(name); }

// Keeps "unset" apart from "set but empty": the first gives nullopt, the second an empty string.
std::optional<std::string> env_text(const char* name) {
    if (const char* v = env(name)) return std::string(v);
    return std::nullopt;
}

/// strtoll from text, saturating (strtoll itself does) and 0 without digits.
s64 leading_number(const char* text, const char** end = nullptr) {
    char* stop = nullptr;
    const long long v = std::strtoll(text, &stop, 10);
    // Without digits strtoll leaves stop at text itself, so callers compare the end with the start
    // to tell a missing number from a real 0.
    if (end) *end = stop;
    return v;
}

// Clamps before narrowing: 3000000000 becomes 2147483647 instead of wrapping to a negative number.
int saturate_int(s64 v) { return static_cast<int>(std::clamp<s64>(v, INT_MIN, INT_MAX)); }

/// The pieces between commas, empty ones included.
std::vector<std::string_view> cut_at_commas(std::string_view value) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t comma = value.find(',');
        // Without a comma the count is npos, so substr takes the whole rest. "a,,b" gives "a", ""
        // and "b", and an empty value gives one empty piece.
        pieces.push_back(value.substr(0, comma));
        if (comma == std::string_view::npos) return pieces;
        value.remove_prefix(comma + 1);
    }
}

} // namespace

int switch_int(const char* text) { return text ? saturate_int(leading_number(text)) : 0; }

s64 switch_int64(const char* text) { return text ? leading_number(text) : 0; }

std::vector<std::string> parse_menu_keys(std::string_view value) {
    std::vector<std::string> keys;
    for (const std::string_view piece : cut_at_commas(value))
        if (!piece.empty()) keys.emplace_back(piece);
    return keys;
}

std::vector<vjoy_entry> parse_vjoy_list(std::string_view value) {
    std::vector<vjoy_entry> list;
    for (const std::string_view piece : cut_at_commas(value)) {
        const std::size_t at = piece.find('@');
        if (piece.size() < 2 || at == std::string_view::npos) continue;
        // A piece is a view with no terminator of its own; the C number readers need the copy.
        const std::string text(piece);
        vjoy_entry e;
        e.action = static_cast<u8>(text[0]);
        // The number stops at the first character that is not a digit, normally the '@': "b3@120"
        // gives action 'b', number 3, frame 120.
        e.number = switch_int(text.c_str() + 1);
        e.frame = switch_int64(text.c_str() + at + 1);
        list.push_back(e);
    }
    return list;
}

std::vector<timed_event> parse_events_at(std::string_view value) {
    std::vector<timed_event> events;
    for (const std::string_view piece : cut_at_commas(value)) {
        // "%ld:%31[^,]": a number, a colon at once, then a name of one to 31 characters.
        const std::string text(piece);
        const char* end = nullptr;
        const s64 pass = leading_number(text.c_str(), &end);
        // The order matters: end[1] may be read only once *end is known to be ':' and not the
        // terminator. "120:" is dropped for its empty name.
        if (end == text.c_str() || *end != ':' || end[1] == '\0') continue;
        events.push_back({pass, std::string(end + 1).substr(0, 31)});
    }
    return events;
}

std::optional<resize_switch> parse_resize_switch(const char* value) {
    if (!value) return std::nullopt;
    // Each number as %d reads it (saturating): blanks, a sign, at least one digit.
    const auto number = [](const char*& p, s64& out) {
        const char* end = nullptr;
        out = leading_number(p, &end);
        if (end == p) return false;
        // The position moves only after a number was read.
        p = end;
        return true;
    };
    const auto read = [&](bool placed) -> std::optional<resize_switch> {
        const char* p = value;
        s64 w = 0, h = 0, x = 0, y = 0, at = 0;
        // Each test ends the read at the first mismatch, the terminator included, so the
        // increments never carry p on past the end of the text.
        if (!number(p, w) || *p++ != 'x' || !number(p, h)) return std::nullopt;
        // The '+' is a separator and the number after it may carry its own sign:
        // "640x480+-20+10@5" places the window at x -20, y 10.
        if (placed && (*p++ != '+' || !number(p, x) || *p++ != '+' || !number(p, y))) return std::nullopt;
        if (*p++ != '@' || !number(p, at)) return std::nullopt;
        return resize_switch{saturate_int(w), saturate_int(h), placed, saturate_int(x), saturate_int(y), at};
    };
    // The longer form goes first. "640x480@5" fails it at the '@', where a '+' is expected, and is
    // then read again from the start without a place.
    if (auto r = read(true)) return r;
    return read(false);
}

std::vector<freecam_event> parse_freecam_events(const std::string& value) {
    std::vector<freecam_event> events;
    const char* p = value.c_str();
    for (;;) {
        while (*p == ',') ++p;
        if (*p == '\0') break;
        // A name of lower-case letters, '@', a frame number.
        const char* q = p;
        while (*q >= 'a' && *q <= 'z' && q - p < 15) ++q;
        // The scan takes at most 15 letters, so a longer name leaves q on a letter and ends the
        // list here. Entries already read are kept.
        if (q == p || *q != '@') break;
        const char* number_end = nullptr;
        const s64 frame = leading_number(q + 1, &number_end);
        // strtoll reads no digits as "no number": the entry does not match.
        if (number_end == q + 1) break;
        freecam_event e;
        e.name.assign(p, q);
        e.frame = frame;
        p = number_end;
        if (*p == '=') {
            ++p;
            const int most = e.name == "move" ? 3 : 1;
            for (int k = 0; k < most; ++k) {
                char* end = nullptr;
                const double d = std::strtod(p, &end);
                // Numbers that are not given stay 0 in the entry.
                if (end == p) break;
                e.numbers[static_cast<std::size_t>(k)] = d;
                p = end;
                // A comma before another of this entry's numbers; otherwise it separates entries.
                if (k + 1 < most && *p == ',') {
                    // Looks ahead without moving p. In "move@10=1,2,zoom@20=3" no number follows
                    // the second comma, so move keeps 1, 2, 0 and p stays on the comma for the
                    // outer loop to skip.
                    char* next = nullptr;
                    std::strtod(p + 1, &next);
                    if (next == p + 1) break;
                    ++p;
                }
            }
        }
        events.push_back(std::move(e));
    }
    return events;
}

std::vector<story_entry> parse_story_list(std::string_view value) {
    std::vector<story_entry> list;
    for (const std::string_view piece : cut_at_commas(value)) {
        const std::size_t colon = piece.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string text(piece);
        // atof stops at the colon, so "1.5:hello" gives 1500 ms and "hello". Later colons stay in
        // the text.
        const double ms = std::atof(text.c_str()) * 1000.0;
        // A negative, NaN or huge time must not reach the conversion's undefined range.
        const u64 when = !(ms > 0) ? 0 : ms >= 18446744073709549568.0 ? ~0ull : static_cast<u64>(ms);
        list.push_back({when, text.substr(colon + 1)});
    }
    return list;
}

int renderer_3d_switch(std::string_view value) {
    if (value == "cpu") return 0;
    if (value == "gpu") return 1;
    return 2;
}

std::optional<window_size_switch> parse_window_switch(const char* value) {
    if (!value) return std::nullopt;
    // "%dx%d", with the numbers saturating instead of overflowing.
    const auto number = [](const char*& p, int& out) {
        while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
        const char* end = nullptr;
        out = saturate_int(leading_number(p, &end));
        if (end == p) return false;
        p = end;
        return true;
    };
    window_size_switch size;
    const char* p = value;
    // 'x' must follow the first number directly, while blanks before either number are skipped.
    // Text after the second number is ignored.
    if (!number(p, size.w) || *p != 'x') return std::nullopt;
    ++p;
    if (!number(p, size.h)) return std::nullopt;
    return size;
}

void start_switches::read_first() {
    hidden = env("QK_HIDDEN") != nullptr;
    if (const char* v = env("QK_SCRIPT")) script = v;
}

void start_switches::read_folders() {
    data = env_text("QK_DATA");
    keep = env_text("QK_KEEP");
    if (const char* v = env("QK_ROMS")) roms = v;
}

void start_switches::read_run() {
    if (const char* v = env("QK_QUIT_AFTER")) {
        // Kept apart from the number: a value of -1 still marks a test run, yet saves_at_exit()
        // then allows the saves. A value without digits counts as 0 and blocks them unless QK_SAVE
        // is set.
        quit_after_set = true;
        quit_after = switch_int(v);
    }
    save = env("QK_SAVE") != nullptr;
    handheld = env("QK_HANDHELD") != nullptr;
    update_url = env_text("QK1_UPDATE_URL");
    if (const char* v = env("QK_3D")) renderer_3d = renderer_3d_switch(v);
    if (const char* v = env("QK_TEST_CHIME_WAV")) chime_wav = v;
}

void start_switches::read_platform() {
    const char* vjoy = env("QK_TEST_VJOY");
    vjoy_set = vjoy != nullptr;
    // A 'p' anywhere in the value counts, not just as an entry's first character. The entries
    // themselves are parsed later, in read_loop.
    attach_stick = vjoy && std::strchr(vjoy, 'p') == nullptr;
    window = parse_window_switch(env("QK_WINDOW"));
}

void start_switches::read_after_window() {
    gpu_check = switch_int(env("QK_GPU_CHECK"));
    perf = env("QK_PERF") != nullptr;
    if (const char* v = env("QK_TEST_LOAD")) {
        double a = 0, b = 0;
        // Both numbers must read, else the pair stays 0, 0.
        if (std::sscanf(v, "%lf:%lf", &a, &b) == 2) test_load = {a, b};
    }
    if (const char* v = env("QK_TEST_FREECAM_PATH")) freecam_path = v;
    room2_ready = env_text("QK1_ROOM2_READY");
    // Seconds to milliseconds, multiplied in 64 bits so that the cap works before narrowing: 2
    // gives 5000, and 3000000 gives INT_MAX instead of overflowing.
    if (const char* v = env("QK1_ROOM2_REGATHER_S"))
        room2_regather_ms = static_cast<int>(std::min<s64>(std::max(switch_int(v), 5) * 1000LL, INT_MAX));
    if (const char* v = env("QK1_TEST_WATCH_OVER_S"))
        watch_over_ms = static_cast<int>(std::min<s64>(std::max(switch_int(v), 5) * 1000LL, INT_MAX));
}

void start_switches::read_loop() {
    if (const char* v = env("QK_MENU_KEYS")) menu_keys = parse_menu_keys(v);
    if (const char* v = env("QK_TEST_VJOY")) vjoy_list = parse_vjoy_list(v);
    if (const char* v = env("QK_EVENTS_AT")) events_at = parse_events_at(v);
    resize = parse_resize_switch(env("QK_TEST_RESIZE"));
    window_log = env("QK_TEST_WINDOW_LOG") != nullptr;
}

// Must run before start_up hands the free camera its events and starts the tests, which take these
// values.
void start_switches::read_late() {
    pacing = pacing_switches::from_environment();
    record = env_text("QK_RECORD");
    if (const char* v = env("QK_RECORD_FROM")) record_from = switch_int64(v);
    if (const char* v = env("QK_RECORD_TO")) record_to = switch_int64(v);
    // 0 or a value without digits becomes 1, and 500 becomes 240; the default of 60 holds only
    // when the switch is unset.
    if (const char* v = env("QK_RECORD_HZ")) record_hz = std::clamp(switch_int(v), 1, 240);
    if (const char* v = env("QK_CAPTURE")) capture = v;
    if (const char* v = env("QK_SHOT_AT")) shot_at = switch_int(v);
    room2_spam_start = env("QK1_ROOM2_SPAM_START") != nullptr;
    if (const char* v = env("QK_TEST_FREECAM")) freecam = parse_freecam_events(v);
}

const std::string& trace_switch() {
    // A std::string must not be built from a null pointer, hence the empty text when the switch is
    // unset.
    static const std::string path = env("QK_TRACE") ? env("QK_TRACE") : "";
    return path;
}

bool no_game_thread_switch() {
    static const bool set = env("QK_NO_GAME_THREAD") != nullptr;
    return set;
}

const std::vector<story_entry>& story_switch() {
    // The lambda runs once, so the returned reference stays valid and later changes to the
    // environment are not seen.
    static const std::vector<story_entry> list = [] {
        const char* v = env("QK1_TEST_STORY_AT");
        return v ? parse_story_list(v) : std::vector<story_entry>{};
    }();
    return list;
}
