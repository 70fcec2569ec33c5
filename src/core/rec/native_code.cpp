#include "core/rec/native_code.h"

namespace rec {

std::vector<function_row> function_rows;

} // namespace rec
