#pragma once
// Watches the V60 run the game on a board and keeps what the code map needs:
// every address that ran, where jumps and calls through registers or memory
// went, and the interrupt handlers entered.

#include <map>
#include <set>
#include <vector>

#include "core/common/types.h"
#include "core/rec/run_trace.h"

class kestrel;

namespace rec_tool {

class run_recorder {
public:
    // run_recorder.cpp

    /// Installs the V60's instruction and interrupt hooks on the board.
    explicit run_recorder(kestrel& board);
    /// Removes the hooks.
    ~run_recorder();
    run_recorder(const run_recorder&) = delete;
    run_recorder& operator=(const run_recorder&) = delete;

    /// What was seen, without the transfers whose target the code names itself.
    rec::run_trace trace() const;

private:
    void on_instruction(u32 pc);
    void on_interrupt(u32 return_pc, u32 handler);
    /// The byte at a V60 address in the ROM windows or the RAMs, read without side effects.
    bool code_byte(u32 address, u8& byte) const;

    kestrel& m_board;
    std::vector<u8> m_seen = std::vector<u8>(0x1000000, 0); // one mark per 24-bit address
    std::map<u32, std::set<u32>> m_edges;
    std::set<u32> m_handlers;
    bool m_pending = false; // a JMP, JSR or CALL ran; the next address is where it went
    u32 m_source = 0;
};

} // namespace rec_tool
