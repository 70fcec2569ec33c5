#pragma once
// The state of the coprocessor simulation: everything the simulated CXU keeps
// between calls, in the order the board's save state writes it.

#include <array>
#include <span>
#include <vector>

#include "core/common/types.h"
#include "core/cxu/cxu_fifo.h"

class state_reader;
class state_writer;


/// A 3 x 4 matrix: rows r0, r1, r2, then the translation t (m0 .. m11).
using cxu_matrix = std::array<f32, 12>;

constexpr u32 cxu_ram_words = 32768;
constexpr u32 cxu_stack_size = 32;
constexpr u32 cxu_slot_count = 21;

/// The simulated coprocessor. The input queue's on-push function runs the
/// dispatcher (attach); the port latches and the table ROM stay with the
/// board, which passes them in. Not copyable: the on-push function points back
/// at the record.
struct cxu_sim {
    std::array<u32, 9> port_regs{};   // no call touches them; kept for the save state
    cxu_fifo in;                      // call and argument words from the V60
    cxu_fifo out;                     // result words for the V60
    u32 push_pc = 0;                  // V60 PC when the last FIFO word was completed
    u32 random = 0;                   // generator state of opcode 100
    u32 skip_count = 0;               // words discarded so far
    u32 skip_target = 0;              // words to discard before the next call
    u32 block_length = 0;             // N of opcodes 89, 98 and 100
    cxu_matrix m{};                   // the current matrix M
    std::array<cxu_matrix, cxu_stack_size> stack{};
    std::array<cxu_matrix, cxu_slot_count> slots{};
    u32 depth = 0;                    // matrix stack depth, 0 to 32
    f32 accumulator = 0;
    std::array<u32, 7> box{};         // x low, x high, z low, z high, then three unread words
    std::array<u32, 3> circle{};      // centre x, centre z, radius
    std::array<u32, 12> kept{};       // the arguments of opcode 49
    s32 block = 0;                    // table block B
    std::array<u32, 4> spare{};       // no call touches them; kept for the save state
    u16 ram_pointer = 0;              // P of opcodes 86, 97 and 103
    std::vector<u32> ram;             // cxu_ram_words words
    std::array<f32, 4> sphere{};      // centre x, y, z, radius
    u32 call_count = 0;               // opcode 102 calls

    // cxu_sim.cpp

    /// Zeroed, with the RAM allocated and no on-push function.
    cxu_sim();
    cxu_sim(const cxu_sim&) = delete;
    cxu_sim& operator=(const cxu_sim&) = delete;

    /// Board reset: identity matrix, empty stack, accumulator, skip state and N
    /// cleared, both queues emptied. Slots, stack entries, RAM, P, block,
    /// sphere, circle, box and the random state keep their values.
    void reset();
    /// Power-on share of the simulation: the random state starts at 1. The
    /// board clears its FIFO latches and then resets.
    void power_on();
    /// The simulation's share of the port glue reset: port registers and RAM cleared.
    void glue_reset();

    /// Writes the section "cxu simulation".
    void save(state_writer& w) const;
    /// Reads the section "cxu simulation". Queue counts beyond the bytes left
    /// and a stack depth above 32 fail the reader.
    void load(state_reader& r);

    // cxu_dispatch.cpp

    /// Makes every push into the input queue run dispatch over these tables.
    /// The tables must outlive the record (or the next attach).
    void attach(std::span<const u8> tables);
    /// Runs the queued calls that are complete, after any pending skip.
    void dispatch(std::span<const u8> tables);

    // cxu_ports.cpp

    /// V60 write of one half of the FIFO port: the low half goes into the
    /// latch; the high half completes the word, records pc and pushes it.
    void fifo_write(u32& fifo_latch, bool high, u16 value, u32 pc);
    /// V60 read of one half of the FIFO port: the low half takes the next
    /// result (0 when none, latching 0), the high half gives the latched word's top.
    u16 fifo_read(u32& last_read, bool high);
    /// V60 read of one half of the data window at the address register.
    u16 ram_read(u16& address, bool high);
    /// V60 write of one half of the data window under a lane mask; the high
    /// half stores the latch.
    void ram_write(u16& address, u32& data_latch, bool high, u16 value, u16 mask);
};

