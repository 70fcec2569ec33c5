#pragma once
// Instruction forms read back out of the V60 disassembler's text. The text's
// exact form (upper-case hexadecimal without prefix, "[PC]" after a
// PC-relative target, ", " between operands, registers as "R" and a decimal
// number) is what these rely on. Each reader accepts exactly the texts its
// ECMAScript regular expression matches as a whole, noted beside it; they are
// written out by hand because a library match costs microseconds and the
// whole game's code is read at start-up.

#include <optional>
#include <string_view>

#include "core/common/types.h"

namespace rec {

// disasm_text.cpp

/// The target of an instruction whose only operand is a bare or PC-relative address ("jmp     1200[PC]"), taken to 24 bits.
/// ^\w+\s+([0-9A-F]+)(\[PC\])?$
std::optional<u32> single_target(std::string_view text);
/// single_target, only when the operand's value is the address itself (the
/// operand printed within 24 bits, so that masking changed nothing).
std::optional<u32> exact_single_target(std::string_view text);

/// The target of a CALL whose first operand is a bare or PC-relative address ("call    1010[PC], #8"), taken to 24 bits.
/// ^call\s+([0-9A-F]+)(\[PC\])?,.*$
std::optional<u32> call_target(std::string_view text);

/// A number and a general register read from an instruction's text.
struct register_form {
    std::string_view number;  ///< hexadecimal digits
    std::string_view reg;     ///< decimal digits
    bool operator==(const register_form&) const = default;
};

/// A byte load from a direct address into a register ("mov.b   300010, R3").
/// ^mov\.b\s+([0-9A-F]+), R(\d+)$
std::optional<register_form> byte_load_form(std::string_view text);

/// A bit test of an immediate bit number in a register ("test1   #1F, R7").
/// ^test1\s+#([0-9A-F]+), R(\d+)$
std::optional<register_form> bit_test_form(std::string_view text);

} // namespace rec
