#include "core/common/types.h"
#include "core/cxu/mb86233_alu_private.h"
#include "core/cxu/mb86233_bus.h"
#include "core/cxu/mb86233_cpu.h"
#include "core/cxu/mb86233_log.h"

namespace {

constexpr u32 fa_of(u32 w) { return w & 0x1FF; }
constexpr u32 fb_of(u32 w) { return (w >> 9) & 0x1FF; }
constexpr u32 reg_of(u32 w) { return (w >> 9) & 0x3F; }
constexpr u32 sext24(u32 w) { return static_cast<u32>(static_cast<s32>(w << 8) >> 8); }
constexpr u16 plus_b(u16 a) { return static_cast<u16>(a + 0x200); } // the second data bank

// A read that sets retry ends its instruction where it stands: every step
// below checks right after each read and returns before any later effect.

// Format 0x00: two operand loads beside an ALU operation.
void two_loads(mb86233_cpu& c, u32 w) {
    const u32 op = (w >> 21) & 0x1F;
    mb86233_alu::eval(c, op);
    const u32 fa = fa_of(w);
    const u32 fb = fb_of(w);
    u32 x = 0;
    u32 y = 0;
    bool loaded = true;
    switch ((w >> 18) & 7) {
    case 3:
        x = c.bus->data_read(c.address(0, fa));
        if (c.retry) return;
        y = c.bus->data_read(plus_b(c.address(1, fb)));
        break;
    case 4:
        x = c.bus->data_read(plus_b(c.address(0, fa)));
        if (c.retry) return;
        y = c.bus->data_read(c.address(1, fb));
        break;
    case 0:
    case 1:
        x = c.bus->data_read(c.address(0, fa));
        if (c.retry) return;
        y = c.bus->external_read(c.address(1, fb));
        break;
    default:
        mb86233_log("unhandled lab subop %x\n", (w >> 18) & 7);
        mb86233_log("%x\n", c.ppc);
        loaded = false;
        break;
    }
    if (c.retry) return;
    if (loaded) {
        c.post_modify(0, fa);
        c.post_modify(1, fb);
        c.opa = x;
        c.opb = y;
    }
    mb86233_alu::early(c, op);
    mb86233_alu::late(c, op);
}

// Format 0x07 sub 7: a register to or from memory, or register to register.
void register_transfer(mb86233_cpu& c, u32 w, u32 op) {
    const u32 fa = fa_of(w);
    const u32 r = reg_of(w);
    u32 v = 0;
    switch ((w >> 15) & 7) {
    case 0:
    case 1: {
        v = c.read_reg(r); // before the early write-back: a store of DST sees the old value
        mb86233_alu::early(c, op);
        const u16 a = c.address(1, fa);
        if ((w >> 15) & 1) c.bus->external_write(a, v);
        else c.bus->data_write(a, v);
        c.post_modify(1, fa);
        return;
    }
    case 2:
        v = c.bus->data_read(plus_b(c.address(1, fa)));
        if (c.retry) return;
        c.post_modify(1, fa);
        break;
    case 3:
        v = c.bus->data_read(c.address(1, fa));
        if (c.retry) return;
        c.post_modify(1, fa);
        break;
    case 4:
        v = c.bus->external_read(c.address(1, fa));
        if (c.retry) return;
        c.post_modify(1, fa);
        break;
    case 5:
        v = c.bus->program_read(c.address(0, fa));
        if (c.retry) return;
        c.post_modify(0, fa);
        break;
    case 6: v = c.read_reg(w & 0x3F); break;
    default:
        mb86233_log("unhandled ld/mov subop 7/%x (%x)\n", fb_of(w), c.ppc);
        mb86233_alu::early(c, op);
        return;
    }
    // After the early write-back, so a load into DST wins over the ALU.
    mb86233_alu::early(c, op);
    c.write_reg(r, v);
}

// Format 0x07: one transfer beside an ALU operation.
void one_transfer(mb86233_cpu& c, u32 w) {
    const u32 op = (w >> 21) & 0x1F;
    mb86233_alu::eval(c, op);
    const u32 fa = fa_of(w);
    const u32 fb = fb_of(w);
    const u32 sub = (w >> 18) & 7;
    u32 v = 0;
    switch (sub) {
    case 0:
    case 1:
    case 3:
        v = c.bus->data_read(c.address(0, fa));
        break;
    case 2: v = c.bus->external_read(c.address(0, fa)); break;
    case 4: v = c.bus->data_read(plus_b(c.address(0, fa))); break;
    case 5: v = c.bus->program_read(c.address(0, fa)); break;
    case 6:
        mb86233_log("unhandled ld/mov subop %x (%x)\n", 6u, c.ppc);
        mb86233_alu::early(c, op);
        mb86233_alu::late(c, op);
        return;
    default:
        register_transfer(c, w, op);
        if (c.retry) return;
        mb86233_alu::late(c, op);
        return;
    }
    if (c.retry) return;
    c.post_modify(0, fa);
    mb86233_alu::early(c, op);
    const u16 to = c.address(1, fb);
    switch (sub) {
    case 0:
    case 1: c.bus->external_write(to, v); break;
    case 3: c.bus->data_write(plus_b(to), v); break;
    default: c.bus->data_write(to, v); break;
    }
    c.post_modify(1, fb);
    mb86233_alu::late(c, op);
}

// Format 0x0F: ALU with operand clears, the repeat count, or nothing.
// Returns false for the repeat-count form, which is itself never repeated.
bool alu_misc(mb86233_cpu& c, u32 w) {
    const u32 op = (w >> 20) & 0x1F;
    mb86233_alu::eval(c, op);
    const u32 type = (w >> 17) & 7;
    switch (type) {
    case 0:
        if (w & 0x04) c.opa = 0;
        if (w & 0x08) c.opb = 0;
        if (w & 0x10) c.dst = 0;
        break;
    case 1:
    case 3: break;
    case 2:
        c.rept = trunc8((w & 0x8000) ? c.read_reg(w & 0x3F) : w);
        return false;
    default: mb86233_log("unimplemented opcode 0f/%x (%x)\n", type, c.ppc); break;
    }
    // Late results are dropped in this format.
    mb86233_alu::early(c, op);
    return true;
}

bool condition(const mb86233_cpu& c, u32 cond) {
    switch (cond) {
    case 0: return c.st & mb86233_st_z;
    case 1: return !(c.st & mb86233_st_n);
    case 2: return c.st & (mb86233_st_z | mb86233_st_n);
    case 10: return c.flag[0];
    case 11: return c.flag[1];
    case 12: return c.flag[2];
    case 18: return c.flag[3];
    case 16: return !(c.st & mb86233_st_cnt0);
    case 17: return !(c.st & mb86233_st_cnt1);
    case 22: return true;
    default: mb86233_log("unimplemented condition %x (%x)\n", cond, c.ppc); return false;
    }
}

void push_return(mb86233_cpu& c) {
    c.rstack[3] = c.rstack[2];
    c.rstack[2] = c.rstack[1];
    c.rstack[1] = c.rstack[0];
    c.rstack[0] = c.pc;
}

// Types 1 and 3 take their target from a register or from data memory.
u16 indirect_target(mb86233_cpu& c, u32 w) {
    if (w & 0x4000) return trunc16(c.read_reg(w & 0x3F));
    const u32 t = c.bus->data_read(c.address(0, w & 0x1FF));
    if (c.retry) return 0;
    c.post_modify(0, w & 0x1FF);
    return trunc16(t);
}

// Formats 0x2F (act when the condition holds) and 0x3F (when it does not).
void control(mb86233_cpu& c, u32 w, bool when) {
    const u32 cond = (w >> 20) & 0x1F;
    const u32 type = (w >> 17) & 7;
    if (condition(c, cond) == when) {
        switch (type) {
        case 0: c.pc = trunc16(w); break;
        case 1: {
            const u16 t = indirect_target(c, w);
            if (c.retry) return;
            c.pc = t;
            break;
        }
        case 2:
            push_return(c);
            c.pc = trunc16(w);
            break;
        case 3: {
            const u16 t = indirect_target(c, w);
            if (c.retry) return;
            push_return(c);
            c.pc = t;
            break;
        }
        case 5:
            // The bottom entry is copied up, not cleared.
            c.pc = c.rstack[0];
            c.rstack[0] = c.rstack[1];
            c.rstack[1] = c.rstack[2];
            c.rstack[2] = c.rstack[3];
            break;
        case 6: {
            const u32 v = c.bus->data_read(c.address(0, w & 0x1FF));
            if (c.retry) return;
            c.write_reg(reg_of(w), v);
            c.post_modify(0, w & 0x1FF);
            break;
        }
        default: mb86233_log("unimplemented branch subtype %x (%x)\n", type, c.ppc); break;
        }
    }
    // Jumps on a counter condition count that counter down, taken or not.
    if (type <= 1 && (cond == 16 || cond == 17)) {
        u8& cnt = cond == 16 ? c.cnt0 : c.cnt1;
        if (cnt != 1) {
            --cnt;
            if (cnt == 1) c.st |= cond == 16 ? mb86233_st_cnt0 : mb86233_st_cnt1;
        }
    }
}

// One instruction; false when it must not be repeated.
bool run_instruction(mb86233_cpu& c, u32 w) {
    const u32 format = w >> 26;
    switch (format) {
    case 0x00: two_loads(c, w); return true;
    case 0x07: one_transfer(c, w); return true;
    case 0x0D: {
        const u32 type = (w >> 17) & 7;
        if (type == 5) c.mode = trunc16(w);
        else mb86233_log("unimplemented opcode 0d/%x (%x)\n", type, c.ppc);
        return true;
    }
    case 0x0E:
        switch ((w >> 24) & 3) {
        case 0: c.prd = (c.prd & 0xFF000000) | (w & 0xFFFFFF); break;
        case 1: c.opa = sext24(w); break;
        case 2: c.opb = sext24(w); break;
        default: c.dst = sext24(w); break;
        }
        return true;
    case 0x0F: return alu_misc(c, w);
    case 0x2F: control(c, w, true); return true;
    case 0x3F: control(c, w, false); return true;
    default:
        if (format >= 0x10 && format <= 0x1F) {
            c.write_reg((w >> 24) & 0x3F, sext24(w));
            return true;
        }
        mb86233_log("unimplemented opcode type %02x (%x)\n", format, c.ppc);
        return true;
    }
}

} // namespace

void mb86233_cpu::execute() {
    while (budget > 0) {
        ppc = pc;
        pc = trunc16(ppc + 1u);
        const bool repeatable = run_instruction(*this, bus->program_read(ppc));
        if (retry) {
            // Run the whole instruction again once the bus can serve it.
            retry = false;
            pc = ppc;
        } else if (repeatable && rept != 1) {
            rept = trunc8(rept - 1u);
            pc = ppc;
        }
        --budget;
    }
}
