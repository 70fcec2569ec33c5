#pragma once
// The keys of settings.ini as the reader finds them: a module that keeps
// settings of its own takes its keys from this map when the file is read,
// and appends its "key = value" lines to the file's text when it is written.

#include <map>
#include <string>

/// Key to value, one entry per key; a later line of the same key wins.
using settings_map = std::map<std::string, std::string>;

/// Appends the line "key = value" to a settings file's text.
inline void put_setting(std::string& out, const std::string& key, const std::string& value) {
    out += key;
    out += " = ";
    out += value;
    out += '\n';
}
