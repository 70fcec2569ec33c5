#pragma once
// The keys of settings.ini as the reader finds them: a module that keeps
// settings of its own takes its keys from this map when the file is read,
// and appends its "key = value" lines to the file's text when it is written.

#include <cstddef>
#include <map>
#include <string>

/// The reader keeps at most this many bytes of a value: a value this long
/// may have been cut, and a module that can't use part of one drops it.
inline constexpr std::size_t settings_value_limit = 1023;

/// Key to value, one entry per key; a later line of the same key wins.
using settings_map = std::map<std::string, std::string>;

/// Appends the line "key = value" to a settings file's text.
inline void put_setting(std::string& out, const std::string& key, const std::string& value) {
    out += key;
    out += " = ";
    out += value;
    out += '\n';
}
