#pragma once
// A seam for the tests of native code generation.

#include <cstddef>
#include <optional>

namespace rec::detail {

/// Makes the generation of the n-th function (0-based, in the analysis's
/// order) fail as if no executable memory were left; nullopt for none.
void fail_generation_at(std::optional<std::size_t> function_index);

} // namespace rec::detail
