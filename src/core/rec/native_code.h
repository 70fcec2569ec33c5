#pragma once
// Native code generation: every function the analyser finds becomes one native
// function, made through sljit. Most instructions call the interpreter's
// handler; the control flow between them, the cycle accounting, the yield
// points and four instruction forms are native.

#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/common/types.h"
#include "core/rec/code_map.h"
#include "core/rec/runtime.h"

namespace rec {

/// An installed function: its entry, its native code, and the native address
/// of every one of its instructions.
struct function_row {
    u32 entry = 0;
    native_function code = nullptr;
    std::unordered_map<u32, void*> addresses{};
};

/// The installed rows, in the analysis's function order; the run time's
/// services address a row by its index.
extern std::vector<function_row> function_rows;

/// What a successful varediilation made.
struct stats {
    u64 functions = 0;
    u64 instructions = 0;
    u64 native_instructions = 0;  ///< carried out in a native form
    u64 code_bytes = 0;
    double milliseconds = 0;
};

} // namespace rec
