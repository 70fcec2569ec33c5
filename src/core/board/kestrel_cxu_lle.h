#pragma once
// The coprocessor's low-level model: the MB86233 core running the CXU program,
// with the memories, FIFOs, port registers and table-ROM lookups of the glue
// around it. The board reaches it through its V60 port windows.

#include <array>
#include <span>

#include "core/board/kestrel.h"
#include "core/cxu/cxu_fifo.h"
#include "core/cxu/mb86233_bus.h"
#include "core/cxu/mb86233_cpu.h"

class kestrel::cxu_lle final : public mb86233_bus {
public:
    static constexpr u32 program_words = 2048;
    static constexpr u32 program_bytes = program_words * 4;
    static constexpr u32 data_words = 8192;
    /// Instructions per run slice, and slices per V60 access before the core counts as run away.
    static constexpr s32 slice = 100000;
    static constexpr int max_slices = 64;

    // kestrel_cxu_lle.cpp

    /// The program is the first 8 KiB of the image (less when shorter), the rest zero.
    cxu_lle(kestrel& owner, std::span<const u8> image);
    cxu_lle(const cxu_lle&) = delete;
    cxu_lle& operator=(const cxu_lle&) = delete;
    ~cxu_lle() override;

    /// Stopped cleared, core reset, FIFOs emptied, port registers and data RAM
    /// zeroed; RAM A, RAM B and the program stay.
    void reset();
    /// Runs the core in slices until it waits for input; after max_slices
    /// slices without waiting it is stopped for good, with one log line.
    void run_until_waiting();

    u32 program_read(u32 address) override;
    u32 data_read(u32 address) override;
    void data_write(u32 address, u32 value) override;
    u32 external_read(u32 port) override;
    void external_write(u32 port, u32 value) override;
    u32 io_reg_read(u32 index) override;
    void io_reg_write(u32 index, u32 value) override;

    /// Word n of the table ROM (little-endian); 0 past the end of the image.
    u32 table(u32 n) const;

    kestrel& board;
    std::array<u32, program_words> program{};
    std::array<u32, 256> ram_a{};
    std::array<u32, 512> ram_b{};
    std::array<u32, data_words> data_ram{}; ///< the V60's window at 0xD20000
    std::array<u32, 12> reg{};              ///< port registers
    cxu_fifo fifo_in;                       ///< words from the V60
    cxu_fifo fifo_out;                      ///< results for the V60
    mb86233_cpu core{this};
    bool stopped = false;                   ///< the core ran away; set until reset
};
