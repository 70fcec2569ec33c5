#pragma once
// A text decided now and shown later: a message id with named arguments
// (which may be lines themselves), or raw text. It becomes a string only
// when shown, in the language of that moment, so a status line written on a
// request thread, or a notice left on screen, follows a change of language.
// The netplay core reports in plain English; such a sentence is recognised
// and shown as its translated message when it matches one exactly.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tr/messages.h"

namespace tr {

struct line {
    struct arg;

    /// The empty line: raw text, empty.
    line() = default;
    /// A message with its arguments in order; a null name throws std::logic_error.
    explicit line(tr::text message, std::initializer_list<std::pair<const char*, line>> arguments = {});
    /// Raw text, shown as it stands (or as its message when it is a netplay sentence).
    static line from_text(const std::string& raw);

    line(const line& other);
    line(line&& other) noexcept;
    line& operator=(const line& other);
    line& operator=(line&& other) noexcept;
    ~line();

    /// Back to the empty line.
    void clear();

    int id = -1;             ///< the message, or negative for raw text
    std::string text;        ///< the raw text; only when id is negative
    std::vector<arg> args;   ///< only when id is not negative
};

/// A placeholder's name without braces, and its value.
struct line::arg {
    std::string name;
    line value;
};

// line.cpp

/// The line in a language (0 to 13); arguments are rendered in the same language.
std::string render_in(const line& l, int language);
/// The line in the current language.
std::string render(const line& l);
/// The line in English, for the log.
std::string render_english(const line& l);
/// The netplay message a sentence of the netplay core is, with its variable
/// parts as raw-text arguments; the raw-text line of the sentence when none.
line from_net_message(const std::string& sentence);

}  // namespace tr
