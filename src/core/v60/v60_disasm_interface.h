#pragma once
// The interface of a disassembler: one instruction at an address to one line of
// text, with its length and what it does to the flow of control.

#include <functional>
#include <iosfwd>

#include "core/common/types.h"

namespace util {

class disasm_interface {
public:
    /// Gives the byte at an address. Read more than once and in any order, so it must not have side effects.
    using byte_reader = std::function<u8(u32)>;

    /// The instruction's length in bytes.
    static constexpr u32 length_mask = 0x0000FFFF;
    /// Set in every result, unknown opcodes included.
    static constexpr u32 flag_supported = 0x10000000;
    /// Transfers control only when a condition holds.
    static constexpr u32 flag_conditional = 0x20000000;
    /// Calls a subroutine or trap handler and normally comes back.
    static constexpr u32 flag_call = 0x40000000;
    /// Returns from a subroutine or an interrupt.
    static constexpr u32 flag_return = 0x80000000;

    virtual ~disasm_interface() = default;
    /// The address alignment instructions start at.
    virtual u32 opcode_alignment() const = 0;
    /// Writes the text of the instruction at pc (no line end) and returns its length and flags.
    virtual u32 disassemble(std::ostream& out, u32 pc, const byte_reader& read) = 0;
};

} // namespace util
