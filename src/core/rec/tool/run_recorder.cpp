/*
 * Learns what a running V60 program executes through two CPU hooks, then condenses it into a
 * run_trace. The instruction hook marks the address and, at a transfer opcode, leaves it pending;
 * whichever hook fires next supplies the target. The interrupt hook also collects handler
 * addresses. trace() then drops the targets that the analyser can read from the instruction
 * itself.
 */
#include "core/rec/tool/run_recorder.h"

#include "core/board/kestrel.h"
#include "core/rec/analyser.h"
#include "core/rec/disasm_text.h"
#include "core/v60/v60_disasm.h"

namespace rec_tool {
namespace {

bool is_transfer(u8 opcode) {
    switch (opcode) {
    case 0x49: // CALL
    case 0xD6:
    case 0xD7: // JMP
    case 0xE8:
    case 0xE9: // JSR
        return true;
    default: return false;
    }
}

} // namespace

run_recorder::run_recorder(kestrel& board) : m_board(board) {
    // Both hooks capture this, so the board must outlive the recorder, whose destructor clears
    // them.
    m_board.cpu.m_instruction_hook = [this](u32 pc) { on_instruction(pc); };
    m_board.cpu.m_interrupt_hook = [this](u32, u32 return_pc, u32 handler) { on_interrupt(return_pc, handler); };
}

run_recorder::~run_recorder() {
    m_board.cpu.m_instruction_hook = nullptr;
    m_board.cpu.m_interrupt_hook = nullptr;
}

void run_recorder::on_instruction(u32 pc) {
    pc &= rec::address_mask;
    if (m_pending) {
        m_edges[m_source].insert(pc);
        m_pending = false;
    }
    m_seen[pc] = 1;
    u8 opcode;
    if (code_byte(pc, opcode) && is_transfer(opcode)) {
        m_pending = true;
        m_source = pc;
    }
}

void run_recorder::on_interrupt(u32 return_pc, u32 handler) {
    // An interrupt taken right after a jump returns to where the jump went.
    if (m_pending) {
        m_edges[m_source].insert(return_pc & rec::address_mask);
        // Cleared here, or the handler's first instruction would be recorded as a target of the
        // jump too.
        m_pending = false;
    }
    m_handlers.insert(handler & rec::address_mask);
}

bool run_recorder::code_byte(u32 address, u8& byte) const {
    const kestrel& b = m_board;
    u64 offset;
    const std::vector<u8>* memory = &b.maincpu;
    if (address < 0x100000 || (address >= 0x200000 && address < 0x300000) || address >= 0xF80000) {
        offset = address;
    } else if (address < 0x200000) {
        // The banked window keeps the low 20 bits: address 0x123456 with rom_bank at 0x200000
        // reads offset 0x223456.
        offset = u64{b.rom_bank} + (address & 0xFFFFF);
    } else if (address >= 0x400000 && address < 0x410000) {
        memory = &b.ram_a;
        offset = address - 0x400000;
    } else if (address >= 0x500000 && address < 0x540000) {
        memory = &b.ram_b;
        offset = address - 0x500000;
    } else {
        return false; // no code runs from the devices
    }
    // A window can reach past the end of its memory; the address is then still marked as seen, but
    // on_instruction can't take it for a transfer.
    if (offset >= memory->size()) return false;
    byte = (*memory)[offset];
    return true;
}

rec::run_trace run_recorder::trace() const {
    rec::run_trace t;
    for (u32 a = 0; a < m_seen.size(); ++a)
        if (m_seen[a]) t.seen.insert(a);
    t.irq_handlers = m_handlers;
    t.entries.insert(rec::reset_address);

    // The analyser reads a target the instruction names itself; the map need
    // only carry the ones it cannot see.
    const std::vector<u8>& image = m_board.maincpu;
    const auto read = [&image](u32 a) -> u8 {
        a &= rec::address_mask;
        return a < image.size() ? image[a] : u8{0};
    };
    for (const auto& [source, targets] : m_edges) {
        std::set<u32> left = targets;
        const std::string text = v60_disassemble(source, read).text;
        const std::optional<u32> named = read(source) == 0x49 ? rec::call_target(text) : rec::single_target(text);
        // A JSR that names 0x1234 and only ever went there is left with an empty set and gets no
        // edge; an instruction without a named target keeps all it reached.
        if (named) left.erase(*named);
        if (!left.empty()) t.edges[source] = std::move(left);
    }
    return t;
}

} // namespace rec_tool
