// Integer arithmetic, logic, compares and tests: ADD, ADDC, SUB, SUBC, CMP,
// AND, OR, XOR, NEG, NOT, INC, DEC, TEST, TASI and the access checks.

#include "core/v60/v60_cpu.h"
#include "core/v60/v60_op_inline.h"

namespace {
using namespace v60_ops;
using v60_detail::B;
using v60_detail::H;
using v60_detail::W;
} // namespace

// These one-line handlers only bind an operand size. Whatever the shared function returns is
// passed straight back as the handler's own return value, so a change to an operation belongs in
// that function and reaches all three sizes.
u32 v60_cpu::op_add_b() { return add(*this, B); }
u32 v60_cpu::op_add_h() { return add(*this, H); }
u32 v60_cpu::op_add_w() { return add(*this, W); }
u32 v60_cpu::op_addc_b() { return addc(*this, B); }
u32 v60_cpu::op_addc_h() { return addc(*this, H); }
u32 v60_cpu::op_addc_w() { return addc(*this, W); }
u32 v60_cpu::op_sub_b() { return sub(*this, B); }
u32 v60_cpu::op_sub_h() { return sub(*this, H); }
u32 v60_cpu::op_sub_w() { return sub(*this, W); }
u32 v60_cpu::op_subc_b() { return subc(*this, B); }
u32 v60_cpu::op_subc_h() { return subc(*this, H); }
u32 v60_cpu::op_subc_w() { return subc(*this, W); }
u32 v60_cpu::op_cmp_b() { return compare(*this, B); }
u32 v60_cpu::op_cmp_h() { return compare(*this, H); }
u32 v60_cpu::op_cmp_w() { return compare(*this, W); }
u32 v60_cpu::op_and_b() { return logic_and(*this, B); }
u32 v60_cpu::op_and_h() { return logic_and(*this, H); }
u32 v60_cpu::op_and_w() { return logic_and(*this, W); }
u32 v60_cpu::op_or_b() { return logic_or(*this, B); }
u32 v60_cpu::op_or_h() { return logic_or(*this, H); }
u32 v60_cpu::op_or_w() { return logic_or(*this, W); }
u32 v60_cpu::op_xor_b() { return logic_xor(*this, B); }
u32 v60_cpu::op_xor_h() { return logic_xor(*this, H); }
u32 v60_cpu::op_xor_w() { return logic_xor(*this, W); }
u32 v60_cpu::op_neg_b() { return negate(*this, B); }
u32 v60_cpu::op_neg_h() { return negate(*this, H); }
u32 v60_cpu::op_neg_w() { return negate(*this, W); }
u32 v60_cpu::op_not_b() { return complement(*this, B); }
u32 v60_cpu::op_not_h() { return complement(*this, H); }
u32 v60_cpu::op_not_w() { return complement(*this, W); }
u32 v60_cpu::op_inc_b() { return increment(*this, B); }
u32 v60_cpu::op_inc_h() { return increment(*this, H); }
u32 v60_cpu::op_inc_w() { return increment(*this, W); }
u32 v60_cpu::op_dec_b() { return decrement(*this, B); }
u32 v60_cpu::op_dec_h() { return decrement(*this, H); }
u32 v60_cpu::op_dec_w() { return decrement(*this, W); }
u32 v60_cpu::op_test_b() { return test(*this, B); }
u32 v60_cpu::op_test_h() { return test(*this, H); }
u32 v60_cpu::op_test_w() { return test(*this, W); }

u32 v60_cpu::op_tasi() {
    // Test and set: the flags of d - 0xFF, then 0xFF written.
    return modify_single(*this, B, [this](u32 d) {
        // d is the byte as it was before the write, and the flags are how the program learns about
        // it. If d is 0xFF the difference is 0; if d is 0 the subtraction 0 - 0xFF borrows.
        sub_flags(*this, B, 0xFF, d, 0);
        return 0xFFu;
    });
}

// No memory protection on this board: every access check passes.
u32 v60_cpu::op_chkar() { return op_chkaw(); }
u32 v60_cpu::op_chkae() { return op_chkaw(); }
u32 v60_cpu::op_chkaw() {
    // The operand values are never looked at. Decoding still has to run first, because it provides
    // the two lengths that the return value needs.
    decode_operands(v60_kind::value, B, v60_kind::value, B);
    // Z set is the passing answer, with S and CY cleared beside it; OV is not written here.
    m_flag_z = 1;
    m_flag_s = 0;
    m_flag_cy = 0;
    // Two fixed bytes plus both operand lengths: operands of 1 and 3 bytes give 6.
    return 2 + m_arg1_len + m_arg2_len;
}
