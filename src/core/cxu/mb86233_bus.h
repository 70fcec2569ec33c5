#pragma once
// What the MB86233 core sees around it: program memory, data memory, the
// external (port) space and the I/O register window. The owner of the core
// implements it; the core calls it for every fetch and every memory access.

#include "core/common/types.h"

/// The bus an `mb86233_cpu` runs against. The core passes 16-bit addresses.
class mb86233_bus {
public:
    virtual ~mb86233_bus() = default;

    /// An instruction or program-memory word.
    virtual u32 program_read(u32 address) = 0;
    /// A data-memory word. A read that cannot be served yet returns 0 and sets
    /// the core's retry and stalled flags and its budget to 0.
    virtual u32 data_read(u32 address) = 0;
    /// Stores a data-memory word.
    virtual void data_write(u32 address, u32 value) = 0;
    /// A word of the external (port) space.
    virtual u32 external_read(u32 port) = 0;
    /// Stores a word in the external (port) space.
    virtual void external_write(u32 port, u32 value) = 0;
    /// Registers 32 to 47 as index 0..15; nothing is behind them unless the owner says so.
    virtual u32 io_reg_read(u32 index) {
        static_cast<void>(index);
        return 0;
    }
    /// Registers 32 to 47 as index 0..15.
    virtual void io_reg_write(u32 index, u32 value) {
        static_cast<void>(index);
        static_cast<void>(value);
    }
};
