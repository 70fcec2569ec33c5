#pragma once
// Native code generation: every function the analyser finds becomes one native
// function, made through sljit. Most instructions call the interpreter's
// handler for their opcode byte directly (with the cycle charge and the yield
// point after it); the control flow between them, the cycle accounting of the
// native forms and four instruction forms are native.

#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/common/types.h"
#include "core/rec/analyser.h"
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
    /// Operations that leave flags for the next one to write, storing them
    /// only on the ways out in between.
    u64 flags_left = 0;
    u64 code_bytes = 0;
    double milliseconds = 0;
};

// native_code.cpp

/// Makes native code for every function the analysis of the image finds and
/// installs it; false (with the old code and table still installed) when a
/// function's code could not be made. The run time must be attached to the
/// CPU the code is for: generated code addresses its registers directly.
bool varediile(const std::vector<u8>& image, const code_map& map, stats* out);

/// Bytes [from, to) of the main program image changed since the code was
/// made: every function with an instruction byte among them goes back to the
/// interpreter until the next varediilation, and when any did the coroutine
/// starts afresh at PC (keeping the budget). Returns how many were withdrawn.
std::size_t code_changed(u32 from, u32 to);

/// What is being generated for one function (native_code.cpp).
struct generation_state;

/// After a native form and a yield (generation_state::cycle_check places the
/// charge inline and the yield call out of line): PC to the static targets
/// inside the function (when asked), on to the next instruction, or out
/// through the leave stub.
void emit_pc_dispatch(generation_state& state, const instruction& ins, const std::set<u32>& addresses,
                      bool with_targets);

} // namespace rec
