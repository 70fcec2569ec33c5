/*
 * Builds lines and turns them into strings, translating the netplay core's English sentences on
 * the way. render_in walks a line's arguments recursively and fills them into the message's
 * template. Raw text goes through from_net_message first unless the language is English, so a
 * stored sentence is recognised at each rendering, not when it is stored. That function tries
 * whole sentences, then sentence patterns whose variable parts become raw arguments.
 */
#include "tr/line.h"

#include <stdexcept>
#include <string_view>

#include "tr/lookup.h"

namespace tr {

line::line(tr::text message, std::initializer_list<std::pair<const char*, line>> arguments) : id(message) {
    args.reserve(arguments.size());
    for (const auto& [name, value] : arguments) {
        // std::string from a null pointer is undefined: refuse it plainly.
        if (!name) throw std::logic_error("tr::line: an argument name is null");
        args.push_back(arg{name, value});
    }
}

line line::from_text(const std::string& raw) {
    line l;
    l.text = raw;
    return l;
}

// A copy duplicates the whole tree of arguments, since arg holds its line by value. A moved-from
// line keeps its id but not necessarily its contents, so clear() it before using it again.
line::line(const line& other) = default;
line::line(line&& other) noexcept = default;
line& line::operator=(const line& other) = default;
line& line::operator=(line&& other) noexcept = default;
line::~line() = default;

void line::clear() { *this = line(); }

namespace {

line raw_arg(std::string_view bytes) { return line::from_text(std::string(bytes)); }

// The views are copied into strings, so the line may outlive the sentence they were cut from.
line with_args(text message, std::initializer_list<std::pair<const char*, std::string_view>> parts) {
    line l(message);
    for (const auto& [name, bytes] : parts) l.args.push_back(line::arg{name, raw_arg(bytes)});
    return l;
}

// The netplay core's fixed sentences, each its message's English text.
constexpr text exact_sentences[] = {
    NET_HOST_SETTINGS,   NET_OPPONENT_UNFINISHED, NET_HOST_UNREACHED, NET_LOST,           NET_INTERRUPTED,
    NET_OPPONENT_OTHER_GAME, NET_OPPONENT_OTHER_ROM, NET_HOST_OTHER_GAME, NET_HOST_OTHER_ROM, NET_HOST_REFUSED,
    NET_GAME_NOT_STARTED, NET_OPPONENT_LEFT, NET_ROLLBACK_FAILED, NET_YOU_LEFT,     NET_WINSOCK,
    NET_WATCH_START,
};

constexpr std::string_view version_end = ": you both need the same version.";
constexpr std::string_view version_middle = ", you have ";

/// "<prefix><theirs>, you have <mine>: you both need the same version."
bool version_sentence(std::string_view s, std::string_view prefix, text message, line& out) {
    // For "The host has 1.2, you have 1.3: you both need the same version." the prefix is 13 long
    // and middle is 16, so theirs is "1.2". mine runs from 27 to 30 and is "1.3".
    if (s.size() <= 32 || !s.starts_with(prefix) || !s.ends_with(version_end)) return false;
    const std::size_t middle = s.find(version_middle);
    // Requires at least one character for theirs, which also keeps the subtraction below from
    // wrapping.
    if (middle == std::string_view::npos || middle < prefix.size() + 1) return false;
    const std::size_t mine = middle + version_middle.size();
    const std::size_t mine_end = s.size() - version_end.size();
    if (mine > mine_end) return false; // the middle overlaps the ending
    out = with_args(message, {{"theirs", s.substr(prefix.size(), middle - prefix.size())},
                              {"mine", s.substr(mine, mine_end - mine)}});
    return true;
}

}  // namespace

line from_net_message(const std::string& sentence) {
    const std::string_view s = sentence;
    // Compares with the English table itself, so an English text reworded there without the core's
    // sentence is no longer recognised and shows as raw text.
    for (const text message : exact_sentences)
        if (s == english[message]) return line(message);
    line found;
    if (version_sentence(s, "Your opponent has ", NET_OPPONENT_VERSION, found)) return found;
    if (version_sentence(s, "The host has ", NET_HOST_VERSION, found)) return found;
    if (s.empty()) return line::from_text(sentence);

    constexpr std::string_view desync = "The match went out of step (a desync) at frame ";
    // The prefix ends in a space, so a sentence that also ends in '.' is at least one longer and
    // the length can't wrap. "... at frame 120." gives "120". The host pattern below relies on the
    // same.
    if (s.starts_with(desync) && s.ends_with('.'))
        return with_args(NET_DESYNC_AT, {{"frame", s.substr(desync.size(), s.size() - desync.size() - 1)}});
    constexpr std::string_view socket = "Couldn't open a UDP socket: ";
    if (s.starts_with(socket)) return with_args(NET_NO_SOCKET, {{"why", s.substr(socket.size())}});
    constexpr std::string_view port = "Couldn't open a port: ";
    if (s.starts_with(port)) return with_args(NET_NO_PORT, {{"why", s.substr(port.size())}});
    constexpr std::string_view use_port = "Couldn't use port ";
    constexpr std::string_view taken = " (another program may have it): ";
    if (s.starts_with(use_port) && s.size() > 31) {
        // With the port number missing, the space before the bracket is the prefix's own last one
        // and q falls one short of use_port.size(). Such a sentence stays raw.
        if (const std::size_t q = s.find(taken); q != std::string_view::npos && q >= use_port.size())
            return with_args(NET_PORT_TAKEN, {{"port", s.substr(use_port.size(), q - use_port.size())},
                                              {"why", s.substr(q + taken.size())}});
    }
    constexpr std::string_view find = "Couldn't find ";
    if (s.starts_with(find) && s.ends_with('.'))
        return with_args(NET_NO_HOST, {{"host", s.substr(find.size(), s.size() - find.size() - 1)}});
    return line::from_text(sentence);
}

std::string render_in(const line& l, int language) {
    if (l.id < 0) {
        if (language == 0 || l.text.empty()) return l.text;
        const line m = from_net_message(l.text);
        // Recursing only for a recognised message ends the recursion, as an unrecognised sentence
        // comes back as the same raw line. The arguments cut from a sentence are shorter than it
        // and pass through here in turn.
        return m.id >= 0 ? render_in(m, language) : l.text;
    }
    // Every argument is rendered, used or not, in the line's language.
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(l.args.size());
    for (const line::arg& a : l.args) pairs.emplace_back(a.name, render_in(a.value, language));
    if (static_cast<std::size_t>(l.id) >= message_count) return {};
    // substitute doesn't scan the values it puts in, so braces inside an argument show as they
    // are.
    return substitute(lookup(static_cast<text>(l.id), language), pairs);
}

std::string render(const line& l) { return render_in(l, language()); }

std::string render_english(const line& l) { return render_in(l, 0); }

}  // namespace tr
