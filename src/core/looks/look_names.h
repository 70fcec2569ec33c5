#pragma once
// A look's name, mixed from the names of the fighters it draws on, the one
// that gave most first: from fixed pieces of each name, or from letter
// slices of them when short names are asked for.

#include <map>
#include <string>
#include <vector>

namespace kestrel_looks {

/// The name of a look from each fighter's contribution (upper-case name ->
/// a positive count); "???" for none.
std::string look_name(const std::map<std::string, int>& contributions, bool short_names);

/// The pieces a fighter's name is cut into; the whole name for one the table lacks.
std::vector<std::string> name_pieces(const std::string& fighter);

/// first then second, dropping second's first letter when it repeats first's last.
std::string join_name_parts(std::string first, std::string second);

} // namespace kestrel_looks
