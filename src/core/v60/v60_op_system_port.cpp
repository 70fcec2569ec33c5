// Port input and output through the I/O space.
//
// A port read may ask for a retry (the board does so while the coprocessor has
// nothing to give): the input instruction then writes nothing and returns 0,
// so PC stays on it and it runs again, operand decoding included, on the next
// pass of the loop.

#include "core/v60/v60_cpu.h"
#include "core/v60/v60_cpu_private.h"

namespace {
constexpr u32 port_mask = 0xFFFFFF;

/// IN: operand 1 names the port (its address; an immediate's value or a
/// register operand's number), the result goes to operand 2.
u32 port_in(v60_cpu& c, v60_size size) {
    c.decode_first_operand(v60_kind::address, size);
    const u32 port = c.m_arg1 & port_mask;
    u32 value;
    switch (size) {
    case v60_size::byte: value = c.m_io->read8(port); break;
    case v60_size::half: value = c.m_io->read16(port); break;
    default: value = c.m_io->read32(port); break;
    }
    if (c.m_retry) {
        c.m_retry = 0;
        return 0;
    }
    c.set_result(size, value);
    c.write_second_operand(size);
    return 2 + c.m_arg1_len + c.m_arg2_len;
}

/// OUT: the value of operand 1 to the port that operand 2 names, as for IN.
u32 port_out(v60_cpu& c, v60_size size) {
    c.decode_operands(v60_kind::value, size, v60_kind::address, v60_size::word);
    const u32 port = c.m_arg2 & port_mask;
    switch (size) {
    case v60_size::byte: c.m_io->write8(port, trunc8(c.m_arg1)); break;
    case v60_size::half: c.m_io->write16(port, trunc16(c.m_arg1)); break;
    default: c.m_io->write32(port, c.m_arg1); break;
    }
    return 2 + c.m_arg1_len + c.m_arg2_len;
}
} // namespace

u32 v60_cpu::op_in_b() { return port_in(*this, v60_size::byte); }
u32 v60_cpu::op_in_h() { return port_in(*this, v60_size::half); }
u32 v60_cpu::op_in_w() { return port_in(*this, v60_size::word); }
u32 v60_cpu::op_out_b() { return port_out(*this, v60_size::byte); }
u32 v60_cpu::op_out_h() { return port_out(*this, v60_size::half); }
u32 v60_cpu::op_out_w() { return port_out(*this, v60_size::word); }
