#pragma once
// Selections over values the game's lists make: any float, NaN included.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/common/types.h"

namespace kestrel_motion {

/// A strict weak order with NaN after every number (and equal to NaN).
inline bool nan_last(f64 a, f64 b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

/// The element at index size / 2 of the values in ascending order (the upper
/// median), found by selection; the vector is reordered. NaN for none.
inline f64 upper_median(std::vector<f64>& values) {
    if (values.empty()) return NAN;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end(), nan_last);
    return *middle;
}

} // namespace kestrel_motion
