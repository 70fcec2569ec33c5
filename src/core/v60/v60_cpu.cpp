/*
 * Drives the processor: fetches the opcode at PC, runs its handler, adds the returned length to PC
 * and takes pending interrupts between instructions. Flags live in separate bytes and SP in a
 * banked register, so interrupt entry goes through compose_psw and update_psw to keep both in step
 * with the PSW. A fatal error inside run or step sets m_stopped, and both then do nothing until it
 * is cleared.
 */
#include "core/v60/v60_cpu.h"

#include <csetjmp>

#include "core/v60/v60_cpu_private.h"
#include "core/v60/v60_fatal.h"
#include "core/v60/v60_op_inline.h"

using v60_detail::psw_interrupt_enable;
using v60_detail::psw_interrupt_stack;
using v60_detail::psw_level_mask;
using v60_detail::stack_register;

v60_cpu::v60_cpu(v60_bus& bus)
    : m_program(&bus), m_memory_space{&bus, false}, m_io_space{&bus, true} {
    reset();
}

// Callbacks, m_reset_pc, m_prev_pc and m_interrupt_taken keep their values.
void v60_cpu::reset() {
    m_stopped = false;
    m_retry = 0;
    m_irq_line = 0;
    m_nmi_line = 0;
    for (u32& r : m_reg) r = 0;

    m_arg1 = m_arg2 = 0;
    m_arg1_isreg = m_arg2_isreg = 0;
    m_fmt_byte = 0;
    m_arg3 = m_arg4 = 0;
    m_sub_byte = 0;
    m_arg1_bit = m_arg2_bit = 0;
    m_amflag = 0;
    m_amresult = 0;
    m_ambit = 0;
    m_arg1_len = m_arg2_len = 0;
    m_modeaddr = 0;
    m_modebit = 0;
    m_modebyte = m_modebyte2 = 0;
    m_wbyte = 0;
    m_whalf = 0;
    m_wword = 0;
    m_opsize = 0;

    m_reg[v60_pc] = m_reset_pc & 0xFFFFFF;
    m_reg[v60_psw] = psw_interrupt_stack;
    m_reg[v60_sycw] = 0x00000070;
    m_reg[v60_tkcw] = 0x0000E000;
    m_reg[v60_pir] = 0x00006000;
    m_reg[v60_psw2] = 0x0000F002;
    m_flag_cy = m_flag_ov = m_flag_s = m_flag_z = 0;
    m_cycles = 0;
}

void v60_cpu::set_irq_line(u8 state) { m_irq_line = state; }

void v60_cpu::set_nmi_line(int state) {
    if (state != 1) {
        m_nmi_line = 0;
    } else if (m_nmi_line == 0) {
        m_nmi_line = 1;
        // Unlike check_irq, this ignores the PSW enable bit.
        take_interrupt(2);
    }
}

int v60_cpu::run(int cycles) {
    if (m_stopped) {
        m_cycles = 0;
        return cycles;
    }
    // v60_guarded_call spelled out: a function that calls setjmp is never
    // inlined, and the extra call would cost every line of every frame.
    std::jmp_buf here;
    // Restored on both exits, so an outer recovery point works again afterwards.
    std::jmp_buf* const saved = v60_recovery_point;
    if (setjmp(here) == 0) {
        v60_recovery_point = &here;
        execute(cycles);
        v60_recovery_point = saved;
        return cycles;
    }
    // A fatal core error: PC still names the failing instruction.
    v60_recovery_point = saved;
    m_stopped = true;
    m_cycles = 0;
    return cycles;
}

void v60_cpu::execute(int cycles) {
    // Added, not assigned, to carry the debt: from 0, 20 cycles run three instructions and leave
    // -4, so the next 20 start at 16 and run two.
    m_cycles += cycles;
    if (m_irq_line) check_irq();
    while (m_cycles > 0) {
        m_prev_pc = m_reg[v60_pc];
        if (m_instruction_hook) m_instruction_hook(m_reg[v60_pc]);
        // Every instruction costs the same, whatever it does; interrupts are free.
        m_cycles -= 8;
        const u8 opcode = m_program->code8(m_reg[v60_pc]);
        // The right side is evaluated first, so a PC set by the handler is already in place when
        // its 0 is added.
        m_reg[v60_pc] += v60_ops::run_handler(*this, opcode);
        if (m_irq_line) check_irq();
    }
}

u32 v60_cpu::step() {
    if (m_stopped) return m_reg[v60_pc];
    const bool finished = v60_guarded_call([this] {
        if (m_irq_line) check_irq();
        m_prev_pc = m_reg[v60_pc];
        const u8 opcode = m_program->code8(m_reg[v60_pc]);
        const u32 length = v60_detail::plain_handlers[opcode](*this);
        m_reg[v60_pc] += length;
    });
    if (!finished) m_stopped = true;
    return m_prev_pc;
}

void v60_cpu::check_irq() {
    // A request that arrives while interrupts are disabled stays on the line.
    if (m_irq_line == 0 || !(m_reg[v60_psw] & psw_interrupt_enable)) return;
    // State 1 is level-sensitive and stays until the board clears it; any other
    // state is a one-shot request.
    if (m_irq_line != 1) m_irq_line = 0;
    // The line is cleared before this call, so a one-shot request raised inside the callback
    // survives.
    const int level = m_irq_ack ? m_irq_ack() : 0;
    take_interrupt(64 + static_cast<u32>(level));
}

void v60_cpu::take_interrupt(u32 vector) {
    const u32 old = compose_psw();
    // Interrupts off, level 0, interrupt stack, bits 16, 17, 27 and 29 cleared.
    update_psw((old & 0xD4F8FFFF) | 0x90000000);
    const u32 return_pc = m_reg[v60_pc];
    push(old);
    push(return_pc);
    // The table base ignores the low 12 bits of SBR; vector 64 is read at base + 0x100.
    m_reg[v60_pc] = m_data->read32((m_reg[v60_sbr] & 0xFFFFF000) + 4 * vector);
    m_interrupt_taken = true;
    if (m_interrupt_hook) m_interrupt_hook(vector, return_pc, m_reg[v60_pc]);
}

// Until this runs, bits 0-3 of the stored PSW can lag behind the flag bytes.
u32 v60_cpu::compose_psw() {
    u32 psw = m_reg[v60_psw] & ~0xFu;
    if (m_flag_z) psw |= 1;
    if (m_flag_s) psw |= 2;
    if (m_flag_ov) psw |= 4;
    if (m_flag_cy) psw |= 8;
    m_reg[v60_psw] = psw;
    return psw;
}

void v60_cpu::update_psw(u32 psw) {
    const u32 old = m_reg[v60_psw];
    const u32 changed = old ^ psw;
    // A level change matters only when the new PSW is off the interrupt stack; while it stays on,
    // SP remains the same.
    const bool banks = (changed & psw_interrupt_stack) ||
                       (!(psw & psw_interrupt_stack) && (changed & psw_level_mask));
    // Saved under the old PSW before the load below overwrites SP. Going from the interrupt stack
    // to level 2 stores ISP and loads L2SP.
    if (banks) m_reg[stack_register(old)] = m_reg[v60_sp];
    m_reg[v60_psw] = psw;
    // Unpacked by masking, so a set flag reads back as 8, 4, 2 or 1.
    m_flag_cy = static_cast<u8>(psw & 8);
    m_flag_ov = static_cast<u8>(psw & 4);
    m_flag_s = static_cast<u8>(psw & 2);
    m_flag_z = static_cast<u8>(psw & 1);
    if (banks) m_reg[v60_sp] = m_reg[stack_register(psw)];
}

// Not limited to rare modes: write_operand tries its inline modes, then am3.
u32 v60_detail::full_write(v60_cpu& c, v60_size size, u32 mode_address, u32 mode_bit) {
    return c.write_operand(size, mode_address, mode_bit);
}

u32 v60_detail::full_general(v60_cpu& c, v60_kind kind, v60_size size, u32 mode_address, u32 mode_bit) {
    return c.general_operand(kind, size, mode_address, mode_bit);
}
