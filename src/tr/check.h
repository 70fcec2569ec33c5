#pragma once
// A check of the message tables: every problem as one report line.

#include <cstddef>
#include <string>
#include <vector>

#include "tr/messages.h"

namespace tr {

// check.cpp

/// Report lines for the key names, the English table and the twelve translated lists; empty when sound.
std::vector<std::string> check_tables();
/// Appends the report lines of one language's list, named `file` in them.
void check_language(const std::string& file, const entry* entries, std::size_t count, std::vector<std::string>& out);
/// The placeholder names of a text, in order, repeats included.
std::vector<std::string> placeholders_of(const std::string& text);

}  // namespace tr
