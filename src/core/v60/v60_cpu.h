#pragma once
// The NEC V60 main processor: its record, the interpreter loop, interrupts,
// operand addressing and the instruction handlers behind the opcode table.
//
// Handler convention. A handler is a member without arguments returning the
// instruction's length in bytes, which the caller adds to PC. 0 means PC is
// not to move: the handler set PC itself (branch, call, return, exception) or
// the instruction must run again (a port read asking for a retry). A handler
// finds its instruction at PC (fetch8/16/32 read the stream through m_program
// at PC + offset, unmasked), touches data only through m_data (memory) or m_io
// (ports), never touches the cycle count, and calls v60_fatal for an encoding
// the core does not support. v60_fatal leaves by longjmp, so handlers and the
// code they call keep no object with a destructor in their frames (lambdas with
// plain captures are fine). The interpreter loop and the native code's run
// time call the same handlers through opcode_table.
//
// Writing a handler (the helpers are inline, in v60_cpu_private.h):
//   Two operands (formats I and II, opcodes 00-BF):
//       decode_operands(v60_kind::value, v60_size::word, v60_kind::address, v60_size::word);
//       u32 d = load_operand(m_arg2, m_arg2_isreg, v60_size::word);   // read-modify-write:
//       store_operand(m_arg2, m_arg2_isreg, v60_size::word, d + m_arg1); // a register keeps
//       return 2 + m_arg1_len + m_arg2_len;                              // its upper bits
//     A value operand lands zero-extended in m_arg1/m_arg2. An address operand
//     gives its effective address, or with m_argN_isreg set a register number.
//   One source, one result: decode_first_operand(kind, size); put the result in
//     m_wbyte/m_whalf/m_wword (set_result does it by size); write_second_operand(size);
//     return 2 + m_arg1_len + m_arg2_len.
//   Format III (opcodes D0-FF, m bit = opcode bit 0): format3_operand(kind, size)
//     decodes the operand whose mode byte is at PC + 1 into m_amresult/m_amflag and
//     returns its length; the instruction's length is 1 + that.
//   Other layouts (sub-opcode groups, strings, bit fields): general_operand,
//     write_operand and bit_operand take the operand's size, mode byte address
//     and m bit, call am1/am2, am3 or bam1/bam2, and return the operand's
//     encoded length; read m_amresult, m_amflag, m_ambit afterwards.
//   Flags are bytes: handlers write 0 or 1 (set_sz sets S and Z of a result;
//   v60_detail::bit turns a bool into 0/1) and read any non-zero value as set.
//   condition(code) tests the 4-bit condition table; push/pop move words on
//   the stack through m_data; compose_psw/update_psw read and change the PSW.
//   v60_detail::one_source, v60_detail::modify_second (read-modify-write of
//   operand 2) and the size helpers (size_mask, size_sign, size_bits) are in
//   v60_cpu_private.h too.

#include <type_traits>

#include "core/common/types.h"
#include "core/v60/v60_bus.h"
#include "core/v60/v60_callback.h"

/// Indices of m_reg: R0-R31, PC, PSW, then privileged register n at 36 + n.
enum v60_register : u8 {
    v60_ap = 29,
    v60_fp = 30,
    v60_sp = 31,
    v60_pc = 32,
    v60_psw = 33,
    v60_isp = 36,
    v60_l0sp = 37,
    v60_l1sp = 38,
    v60_l2sp = 39,
    v60_l3sp = 40,
    v60_sbr = 41,
    v60_tr = 42,
    v60_sycw = 43,
    v60_tkcw = 44,
    v60_pir = 45,
    v60_psw2 = 51,
    v60_atbr0 = 52,
    v60_trmode = 60,
    v60_adtr0 = 61,
    v60_adtmr0 = 63,
    v60_privileged_base = 36,
    v60_register_count = 68,
};

/// Operand size codes as m_opsize holds them.
enum class v60_size : u8 { byte = 0, half = 1, word = 2, dword = 3, bit_string = 10, bit_field = 11 };

/// How the format decoders take an operand: its value (am1) or its address (am2).
enum class v60_kind : u8 { value, address };

class v60_cpu;
/// An instruction handler (see the convention above).
using v60_handler = u32 (v60_cpu::*)();

/// The V60 processor record. It lives inside the board and never moves: native
/// code addresses its registers and flags directly.
class v60_cpu {
public:
    explicit v60_cpu(v60_bus& bus);
    v60_cpu(const v60_cpu&) = delete;
    v60_cpu& operator=(const v60_cpu&) = delete;

    // ---- Record. The order is fixed: the board's save state and native code rely on it.
    s32* m_cycles_ptr = &m_cycles;               ///< live cycle count (repointed by the run time)
    v60_callback<int()> m_irq_ack;               ///< interrupt acknowledge, returns the level
    v60_callback<void(u32)> m_instruction_hook;  ///< called with PC before each instruction
    v60_callback<void(u32, u32, u32)> m_interrupt_hook;  ///< vector, return PC, new PC
    bool m_interrupt_taken = false;              ///< set by every interrupt entry
    v60_bus* m_program = nullptr;                ///< opcode and instruction-stream fetches
    v60_space m_memory_space;                    ///< the board with io false
    v60_space m_io_space;                        ///< the board with io true
    v60_space* m_data = &m_memory_space;         ///< operand data, stack, vectors
    v60_space* m_io = &m_io_space;               ///< port instructions
    u32 m_reset_pc = 0xFFFFFFF0;
    u32 m_reg[v60_register_count] = {};
    u8 m_flag_cy = 0, m_flag_ov = 0, m_flag_s = 0, m_flag_z = 0;  ///< 0 clear, non-zero set
    u8 m_irq_line = 0;  ///< 0 clear, 1 held until cleared, other values taken once
    u8 m_nmi_line = 0;
    u32 m_prev_pc = 0;  ///< address of the instruction being executed
    s32 m_cycles = 0;   ///< may go negative: a debt carried into the next run
    bool m_stopped = false;  ///< after a fatal core error, until reset or a state load
    u32 m_retry = 0;         ///< a port read asks for the instruction to run again

    // Per-instruction scratch: meaningful while one handler runs; not saved.
    u32 m_arg1 = 0, m_arg2 = 0;            ///< operand values, addresses or register numbers
    u8 m_arg1_isreg = 0, m_arg2_isreg = 0; ///< the operands' m_amflag
    u8 m_fmt_byte = 0;                     ///< second byte of formats I/II and groups 5C, 5F
    u32 m_arg3 = 0, m_arg4 = 0;            ///< length or count operands of strings and fields
    u8 m_sub_byte = 0;                     ///< second byte of groups 58, 59, 5A, 5B, 5D
    s32 m_arg1_bit = 0, m_arg2_bit = 0;    ///< bit offsets of bit operands
    u8 m_amflag = 0;                       ///< addressing output: the operand is a register
    u32 m_amresult = 0;                    ///< addressing output: value, address or register
    s32 m_ambit = 0;                       ///< addressing output: bit offset
    u32 m_arg1_len = 0, m_arg2_len = 0;    ///< encoded operand lengths
    u32 m_modeaddr = 0;                    ///< addressing input: address of the mode byte
    u8 m_modebit = 0;                      ///< addressing input: the operand's m bit
    u8 m_modebyte = 0, m_modebyte2 = 0;    ///< mode bytes as fetched
    u8 m_wbyte = 0;                        ///< am3 input by size
    u16 m_whalf = 0;
    u32 m_wword = 0;
    u8 m_opsize = 0;                       ///< a v60_size code

    // ---- v60_cpu.cpp: state, run loop, interrupts, PSW.
    /// The reset state: PC 0xFFFFF0, interrupt stack, level 0, interrupts off.
    void reset();
    /// 0 clear, 1 asserted until the board clears it, other values asserted until taken.
    void set_irq_line(u8 state);
    /// A rising edge (1 while clear) enters vector 2 at once; other states clear the line.
    void set_nmi_line(int state);
    /// Runs the interpreter for the cycles under the fatal-error recovery point;
    /// returns the count unchanged. Does nothing while stopped.
    int run(int cycles);
    /// The interpreter loop: 8 cycles per instruction, interrupts between them.
    void execute(int cycles);
    /// Executes one instruction without cycle accounting or hook; returns its address.
    u32 step();
    /// Takes the interrupt when the line is set and PSW bit 18 enables it.
    void check_irq();
    /// Enters an interrupt or exception through the vector table.
    void take_interrupt(u32 vector);
    /// Brings PSW bits 0-3 up to date from the flag bytes and returns the PSW.
    u32 compose_psw();
    /// Writes the PSW, unpacks the flags and banks SP when the stack changes.
    void update_psw(u32 psw);

    // ---- v60_opcode_table.cpp
    /// Handlers by first opcode byte.
    static const v60_handler opcode_table[256];
    /// Opcodes without an instruction here: a fatal core error naming the halfword at PC.
    u32 unhandled_opcode();

    // ---- v60_addressing.cpp: one general operand at m_modeaddr; each returns its length.
    u32 am1();   ///< reads the value into m_amresult
    u32 am2();   ///< effective address into m_amresult, or register number with m_amflag
    u32 am3();   ///< writes m_wbyte/m_whalf/m_wword
    u32 bam1();  ///< the word holding a bit into m_amresult, its bit into m_ambit
    u32 bam2();  ///< a bit's byte address into m_amresult and bit offset into m_ambit
    /// The operand's encoded length alone: no access, no register changed.
    /// An encoding no family takes gives the bytes its mode names so far.
    u32 am_length() const;

    // ---- v60_cpu_private.h: inline helpers for handlers.
    u8 fetch8(u32 offset) const;
    u16 fetch16(u32 offset) const;
    u32 fetch32(u32 offset) const;
    /// Decodes one general operand (am1 or am2 by kind); returns its length.
    u32 general_operand(v60_kind kind, v60_size size, u32 mode_address, u32 mode_bit);
    /// The one general operand of format III: mode byte at PC + 1, m bit = opcode bit 0.
    u32 format3_operand(v60_kind kind, v60_size size);
    /// Writes m_wbyte/m_whalf/m_wword by size to the general operand (am3); returns its length.
    u32 write_operand(v60_size size, u32 mode_address, u32 mode_bit);
    /// The same write to the one operand of format III.
    u32 format3_write(v60_size size);
    /// Decodes one bit operand (bam1 by kind value, bam2 by kind address); returns its length.
    u32 bit_operand(v60_kind kind, v60_size size, u32 mode_address, u32 mode_bit);
    void decode_first_operand(v60_kind kind, v60_size size);
    void write_second_operand(v60_size size);
    void decode_operands(v60_kind kind1, v60_size size1, v60_kind kind2, v60_size size2);
    /// Puts a result into m_wbyte, m_whalf or m_wword by size.
    void set_result(v60_size size, u32 value);
    /// Reads or writes a decoded location: register `where` when isreg (the low
    /// bits by size), else memory at `where` through m_data. A register number
    /// is taken modulo 32: an invalid address operand that is only logged
    /// leaves the flag of an earlier operand beside a value that is no number.
    u32 load_operand(u32 where, u8 isreg, v60_size size);
    void store_operand(u32 where, u8 isreg, v60_size size, u32 value);
    /// The same for 64 bits: register pair R(n), R(n+1), or two words, low first.
    u64 load_operand64(u32 where, u8 isreg);
    void store_operand64(u32 where, u8 isreg, u64 value);
    /// S and Z from a result of the size.
    void set_sz(v60_size size, u32 result);
    /// The condition table (4-bit code) on the current flags.
    bool condition(u32 code) const;
    void push(u32 value);
    u32 pop();

    // ---- Instruction handlers, one file per group. Handlers of groups reached
    //      through a sub-opcode byte are called by their group's handler.

    // v60_op_shift.cpp: shifts, rotates, multiplication, division, single bits.
    u32 op_shl_b(); u32 op_shl_h(); u32 op_shl_w();
    u32 op_sha_b(); u32 op_sha_h(); u32 op_sha_w();
    u32 op_rot_b(); u32 op_rot_h(); u32 op_rot_w();
    u32 op_rotc_b(); u32 op_rotc_h(); u32 op_rotc_w();
    u32 op_mul_b(); u32 op_mul_h(); u32 op_mul_w();
    u32 op_mulu_b(); u32 op_mulu_h(); u32 op_mulu_w();
    u32 op_div_b(); u32 op_div_h(); u32 op_div_w();
    u32 op_divu_b(); u32 op_divu_h(); u32 op_divu_w();
    u32 op_rem_b(); u32 op_rem_h(); u32 op_rem_w();
    u32 op_remu_b(); u32 op_remu_h(); u32 op_remu_w();
    u32 op_mulx(); u32 op_mulux(); u32 op_divx(); u32 op_divux();
    u32 op_set1(); u32 op_clr1(); u32 op_not1(); u32 op_test1();

    // v60_op_branch.cpp: branches, calls, returns, stack frames.
    u32 op_bv8(); u32 op_bnv8(); u32 op_bl8(); u32 op_bnl8();
    u32 op_be8(); u32 op_bne8(); u32 op_bnh8(); u32 op_bh8();
    u32 op_bn8(); u32 op_bp8(); u32 op_br8();
    u32 op_blt8(); u32 op_bge8(); u32 op_ble8(); u32 op_bgt8();
    u32 op_bv16(); u32 op_bnv16(); u32 op_bl16(); u32 op_bnl16();
    u32 op_be16(); u32 op_bne16(); u32 op_bnh16(); u32 op_bh16();
    u32 op_bn16(); u32 op_bp16(); u32 op_br16();
    u32 op_blt16(); u32 op_bge16(); u32 op_ble16(); u32 op_bgt16();
    u32 op_bsr(); u32 op_jmp(); u32 op_jsr(); u32 op_call(); u32 op_ret(); u32 op_rsr();
    u32 op_prepare(); u32 op_dispose();
    u32 op_push(); u32 op_pop(); u32 op_pushm(); u32 op_popm();

    // v60_op_system.cpp: system and privileged instructions; v60_op_system_port.cpp: IN, OUT.
    u32 op_halt(); u32 op_nop(); u32 op_brk(); u32 op_brkv();
    u32 op_trap(); u32 op_trapfl(); u32 op_clrtlb(); u32 op_clrtlba();
    u32 op_chlvl();
    u32 op_reti();  ///< RETIU and RETIS
    u32 op_getpsw(); u32 op_updpsw_w(); u32 op_updpsw_h();
    u32 op_ldpr(); u32 op_stpr(); u32 op_ldtask(); u32 op_sttask();
    u32 op_in_b(); u32 op_in_h(); u32 op_in_w();
    u32 op_out_b(); u32 op_out_h(); u32 op_out_w();

    // v60_op_move.cpp: moves and conversions.
    u32 op_mov_b(); u32 op_mov_h(); u32 op_mov_w(); u32 op_mov_d();
    u32 op_movea_b(); u32 op_movea_h(); u32 op_movea_w();
    u32 op_movs_bh(); u32 op_movs_bw(); u32 op_movs_hw();
    u32 op_movz_bh(); u32 op_movz_bw(); u32 op_movz_hw();
    u32 op_movt_hb(); u32 op_movt_wb(); u32 op_movt_wh();
    u32 op_xch_b(); u32 op_xch_h(); u32 op_xch_w();
    u32 op_rvbit(); u32 op_rvbyt(); u32 op_setf();

    // v60_op_integer.cpp: arithmetic, logic, compares, tests.
    u32 op_add_b(); u32 op_add_h(); u32 op_add_w();
    u32 op_addc_b(); u32 op_addc_h(); u32 op_addc_w();
    u32 op_sub_b(); u32 op_sub_h(); u32 op_sub_w();
    u32 op_subc_b(); u32 op_subc_h(); u32 op_subc_w();
    u32 op_cmp_b(); u32 op_cmp_h(); u32 op_cmp_w();
    u32 op_and_b(); u32 op_and_h(); u32 op_and_w();
    u32 op_or_b(); u32 op_or_h(); u32 op_or_w();
    u32 op_xor_b(); u32 op_xor_h(); u32 op_xor_w();
    u32 op_neg_b(); u32 op_neg_h(); u32 op_neg_w();
    u32 op_not_b(); u32 op_not_h(); u32 op_not_w();
    u32 op_inc_b(); u32 op_inc_h(); u32 op_inc_w();
    u32 op_dec_b(); u32 op_dec_h(); u32 op_dec_w();
    u32 op_test_b(); u32 op_test_h(); u32 op_test_w();
    u32 op_tasi();
    u32 op_chkar(); u32 op_chkaw(); u32 op_chkae();

    // v60_op_string.cpp: groups 58 (bytes) and 5A (halfwords);
    // v60_op_string_bits.cpp: group 5B (bit strings).
    u32 op_group_58(); u32 op_group_5a(); u32 op_group_5b();
    u32 op_cmpc_b(); u32 op_cmpcf_b(); u32 op_cmpcs_b();
    u32 op_movcu_b(); u32 op_movcd_b(); u32 op_movcfu_b(); u32 op_movcfd_b(); u32 op_movcs_b();
    u32 op_schcu_b(); u32 op_schcd_b(); u32 op_skpcu_b(); u32 op_skpcd_b();
    u32 op_cmpc_h(); u32 op_cmpcf_h(); u32 op_cmpcs_h();
    u32 op_movcu_h(); u32 op_movcd_h(); u32 op_movcfu_h(); u32 op_movcfd_h(); u32 op_movcs_h();
    u32 op_schcu_h(); u32 op_schcd_h(); u32 op_skpcu_h(); u32 op_skpcd_h();
    u32 op_sch0bsu(); u32 op_sch1bsu(); u32 op_movbsu(); u32 op_movbsd();

    // v60_op_decimal.cpp: group 59 (decimal); v60_op_bitfield.cpp: group 5D (bit fields).
    u32 op_group_59(); u32 op_group_5d();
    u32 op_adddc(); u32 op_subdc(); u32 op_subrdc(); u32 op_cvtd_pz(); u32 op_cvtd_zp();
    u32 op_extbfs(); u32 op_extbfz(); u32 op_extbfl(); u32 op_insbfr(); u32 op_insbfl();

    // v60_op_float.cpp: group 5C (single precision); v60_op_float_convert.cpp: group 5F
    // (conversions).
    u32 op_group_5c(); u32 op_group_5f();
    u32 op_cmpf_s(); u32 op_movf_s(); u32 op_negf_s(); u32 op_absf_s(); u32 op_sclf_s();
    u32 op_addf_s(); u32 op_subf_s(); u32 op_mulf_s(); u32 op_divf_s();
    u32 op_cvt_ws(); u32 op_cvt_sw();

    // v60_op_dbcc.cpp: groups C6 and C7, decrement and branch; the sub-handlers
    // take the counter register's number.
    u32 op_group_c6(); u32 op_group_c7();
    u32 op_dbv(u32 reg); u32 op_dbl(u32 reg); u32 op_dbe(u32 reg); u32 op_dbnh(u32 reg);
    u32 op_dbn(u32 reg); u32 op_dbr(u32 reg); u32 op_dblt(u32 reg); u32 op_dble(u32 reg);
    u32 op_dbnv(u32 reg); u32 op_dbnl(u32 reg); u32 op_dbne(u32 reg); u32 op_dbh(u32 reg);
    u32 op_dbp(u32 reg); u32 op_tb(u32 reg); u32 op_dbge(u32 reg); u32 op_dbgt(u32 reg);
};

static_assert(std::is_standard_layout_v<v60_cpu>, "native code reaches the record by offsetof");
