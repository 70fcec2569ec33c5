#pragma once
// Targets read back out of the V60 disassembler's text. The text's exact form
// (upper-case hexadecimal without prefix, "[PC]" after a PC-relative target,
// ", " between operands) is what these rely on.

#include <optional>
#include <string>

#include "core/common/types.h"

namespace rec {

// disasm_text.cpp

/// The target of an instruction whose only operand is a bare or PC-relative address ("jmp     1200[PC]"), taken to 24 bits.
std::optional<u32> single_target(const std::string& text);

/// The target of a CALL whose first operand is a bare or PC-relative address ("call    1010[PC], #8"), taken to 24 bits.
std::optional<u32> call_target(const std::string& text);

} // namespace rec
