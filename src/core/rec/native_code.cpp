#include "core/rec/native_code.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>

#include "core/rec/decoded_steps.h"
#include "core/rec/native_blocks.h"
#include "core/rec/disasm_text.h"
#include "core/rec/native_code_private.h"
#include "core/rec/native_generation.h"
#include "core/rec/native_operations.h"
#include "core/v60/v60_cpu.h"
#include "core/v60/v60_op_inline.h"

namespace rec {

std::vector<function_row> function_rows;

namespace {


/// Generated code is written into pages that stay writable, not executable,
/// until the whole varediilation is done; then they turn executable, not
/// writable.
constexpr std::size_t code_chunk = 4u << 20;

std::vector<native_entry> installed_table;
std::vector<code_pages> installed_code;
/// Each function's native code by row, read by the calls generated code
/// makes to a function it names directly.
std::vector<native_function> installed_callees;
/// The operands of the instructions whose steps were decoded beforehand,
/// read by the installed code (a deque: its records never move).
std::deque<decoded_instruction> installed_decoded;
std::optional<std::size_t> failing_function;

/// Bytes of the image that a row's native code was made from: one run per
/// stretch of its instructions that lie end to end.
struct code_run {
    u32 from = 0;
    u32 to = 0;  ///< one past the last byte
    std::size_t row = 0;
};
std::vector<code_run> installed_runs;

/// What a withdrawn function's callers reach: its V60 code on the interpreter
/// (dispatch finds no native code for it any more).
void run_withdrawn(v60_cpu*) { dispatch(bound_cpu()->m_reg[v60_pc]); }


/// A bump allocator over writable chunks.
class code_arena {
public:
    /// A buffer of at least `size` bytes; null when the system has no pages.
    u8* room(std::size_t size) {
        if (m_chunks.empty() || m_used + size > m_chunks.back().size()) {
            code_pages pages;
            if (!pages.map(std::max(code_chunk, size))) return nullptr;
            m_chunks.push_back(std::move(pages));
            m_used = 0;
        }
        return m_chunks.back().data() + m_used;
    }
    /// Keeps `size` bytes of the last room, the next code 16-byte aligned.
    void take(std::size_t size) { m_used = (m_used + size + 15) & ~std::size_t{15}; }
    std::size_t left() const { return m_chunks.empty() ? 0 : m_chunks.back().size() - m_used; }

    bool seal() {
        for (code_pages& c : m_chunks)
            if (!c.seal()) return false;
        return true;
    }
    std::vector<code_pages> release() { return std::move(m_chunks); }

private:
    std::vector<code_pages> m_chunks;
    std::size_t m_used = 0;
};

/// A register form whose register is 31 or less, with its number read as
/// hexadecimal into `value`.
bool register_and_number(const std::optional<register_form>& form, u64& value, u32& reg) {
    if (!form || form->reg.size() > 2 || form->number.size() > 16) return false;
    reg = 0;
    for (const char c : form->reg) reg = reg * 10 + static_cast<u32>(c - '0');
    if (reg > 31) return false;
    value = 0;
    for (const char c : form->number) value = value * 16 + static_cast<u64>(c <= '9' ? c - '0' : c - 'A' + 10);
    return true;
}

} // namespace

/// One instruction of known opcode byte as the generic form runs it: its
/// handler, PC moved on by its length, the charge and the yield point, as a
/// step of the run time's interpreter does them. Returns the length, or 0 when
/// an interrupt handler taken at the yield point returned somewhere else than
/// the next instruction (the generated code then goes on from PC through the
/// leave stub, as after any other length 0).
using step_entry = u32 (*)(v60_cpu*);

template <std::size_t opcode>
u32 step(v60_cpu* cpu) {
    return end_step(cpu, v60_ops::run_handler(*cpu, static_cast<u8>(opcode)));
}

template <std::size_t... opcodes>
constexpr std::array<step_entry, sizeof...(opcodes)> make_steps(std::index_sequence<opcodes...>) {
    return {&step<opcodes>...};
}

/// By opcode byte: generated code knows each instruction's opcode byte and
/// calls its step without the interpreter's fetch and table look-up.
constexpr std::array<step_entry, 256> steps = make_steps(std::make_index_sequence<256>{});


void emit_pc_dispatch(generation_state& s, const instruction& ins, const std::set<u32>& addresses,
                      bool with_targets) {
    s.load_pc();
    if (with_targets)
        for (const u32 t : ins.static_targets)
            if (addresses.contains(t)) s.jump_if_r0(t);
    s.leave_unless_r0(ins.address + ins.length);
}

namespace detail {
void fail_generation_at(std::optional<std::size_t> function_index) { failing_function = function_index; }
} // namespace detail

namespace {

/// The byte load from a direct address: only bits 0-7 of the register change.
void emit_byte_load(generation_state& s, u64 address, u32 reg) {
    sljit_compiler* c = s.c;
    s.call1(SLJIT_ARGS1(32, W), function_address(&svc_read8), static_cast<sljit_sw>(address));
    sljit_emit_op1(c, SLJIT_MOV32, r1, 0, SLJIT_MEM1(cpu_base), s.reg(reg));
    sljit_emit_op2(c, SLJIT_AND32, r1, 0, r1, 0, imm, static_cast<sljit_sw>(0xFFFFFF00u));
    sljit_emit_op2(c, SLJIT_AND32, r0, 0, r0, 0, imm, 0xFF);
    sljit_emit_op2(c, SLJIT_OR32, r1, 0, r1, 0, r0, 0);
    sljit_emit_op1(c, SLJIT_MOV32, SLJIT_MEM1(cpu_base), s.reg(reg), r1, 0);
}

/// The bit test: CY takes the bit, Z its inverse; OV and S stay.
void emit_bit_test(generation_state& s, u32 bit, u32 reg) {
    sljit_compiler* c = s.c;
    sljit_emit_op1(c, SLJIT_MOV32, r1, 0, SLJIT_MEM1(cpu_base), s.reg(reg));
    if (bit != 0) sljit_emit_op2(c, SLJIT_LSHR32, r1, 0, r1, 0, imm, bit);
    sljit_emit_op2(c, SLJIT_AND32, r1, 0, r1, 0, imm, 1);
    sljit_emit_op1(c, SLJIT_MOV_U8, SLJIT_MEM1(cpu_base), s.field(&s.cpu->m_flag_cy), r1, 0);
    sljit_emit_op2(c, SLJIT_XOR32, r1, 0, r1, 0, imm, 1);
    sljit_emit_op1(c, SLJIT_MOV_U8, SLJIT_MEM1(cpu_base), s.field(&s.cpu->m_flag_z), r1, 0);
}

/// The PC check after a native form, done only when a yield came between:
/// without one PC holds what the form stored.
generation_state::yield_call pc_check(const instruction& ins, bool with_targets) {
    generation_state::yield_call y;
    y.ins = &ins;
    y.with_targets = with_targets;
    return y;
}

/// A conditional branch's two ways once `taken` (null: never) jumps on its
/// condition: each way stores its PC and has its own yield point, then goes
/// to the target inside the function, out, or on.
void emit_branch_ways(generation_state& s, const instruction& ins, const std::set<u32>& addresses, sljit_jump* taken,
                      u32 target) {
    sljit_compiler* c = s.c;
    const u32 next = ins.address + ins.length;
    s.store_pc(next);
    generation_state::yield_call& not_taken = s.cycle_check(pc_check(ins, true));
    const std::size_t not_taken_index = static_cast<std::size_t>(&not_taken - s.yields.data());
    sljit_jump* to_next = sljit_emit_jump(c, SLJIT_JUMP);

    if (taken == nullptr) {
        s.yields[not_taken_index].on_next = sljit_emit_label(c);
        sljit_set_label(to_next, s.yields[not_taken_index].on_next);
        return;
    }
    sljit_set_label(taken, sljit_emit_label(c));
    s.store_pc(target);
    generation_state::yield_call& taken_yield = s.cycle_check(pc_check(ins, true));
    const std::size_t taken_index = static_cast<std::size_t>(&taken_yield - s.yields.data());
    if (addresses.contains(target)) s.jump_to(target);
    else if (target != next) s.leave();
    sljit_label* join = sljit_emit_label(c);
    sljit_set_label(to_next, join);
    s.yields[not_taken_index].on_next = join;
    s.yields[taken_index].on_next = join;
}

/// BE and BNE: the flag bytes become 0 or 1 (Z last), then the branch.
void emit_equal_branch(generation_state& s, const instruction& ins, const std::set<u32>& addresses, bool on_equal,
                       u32 target) {
    sljit_compiler* c = s.c;
    // The four flag bytes lie side by side: when each already holds 0 or 1
    // (as handlers leave them) the rewrite changes nothing and is skipped.
    static_assert(offsetof(v60_cpu, m_flag_ov) == offsetof(v60_cpu, m_flag_cy) + 1 &&
                  offsetof(v60_cpu, m_flag_s) == offsetof(v60_cpu, m_flag_cy) + 2 &&
                  offsetof(v60_cpu, m_flag_z) == offsetof(v60_cpu, m_flag_cy) + 3);
    const sljit_sw flags = s.field(&s.cpu->m_flag_cy);
    sljit_emit_op1(c, SLJIT_MOV32, r1, 0, SLJIT_MEM1(cpu_base), flags);
    sljit_jump* wide = sljit_emit_op2cmpz(c, SLJIT_AND32 | SLJIT_JUMP_IF_NON_ZERO, r0, 0, r1, 0, imm,
                                          static_cast<sljit_sw>(0xFEFEFEFEu));
    sljit_label* flags_ok = sljit_emit_label(c);
    s.flag_fixes.push_back({wide, flags_ok});
    // Z is the byte at the highest address: bits 24-31 on this little-endian host.
    sljit_jump* taken = sljit_emit_op2cmpz(c, SLJIT_AND32 | (on_equal ? SLJIT_JUMP_IF_NON_ZERO : SLJIT_JUMP_IF_ZERO),
                                           r0, 0, r1, 0, imm, static_cast<sljit_sw>(0xFF000000u));
    emit_branch_ways(s, ins, addresses, taken, target);
}

/// The other conditional branches: the condition read from the flag bytes,
/// which stay as they are, then the branch as BE and BNE take it.
void emit_conditional_branch(generation_state& s, const instruction& ins, const std::set<u32>& addresses,
                             u32 target) {
    emit_branch_ways(s, ins, addresses, emit_branch_condition(s, ins.opcode & 0xF), target);
}

/// What follows a call once PC holds where it goes: the callee's code, then
/// on at the next instruction when the call came back there, else out.
void emit_called_code(generation_state& s, const instruction& ins) {
    sljit_compiler* c = s.c;
    const native_function* callee = s.callee(ins);
    sljit_jump* called = nullptr;
    if (callee) {
        // A call of a function made in this pass goes straight to its
        // code, as dispatch would, when PC is at that function's entry.
        s.load_pc();
        sljit_jump* elsewhere =
            sljit_emit_cmp(c, SLJIT_NOT_EQUAL | SLJIT_32, r0, 0, imm, static_cast<sljit_sw>(ins.static_targets[0]));
        sljit_emit_op1(c, SLJIT_MOV, r0, 0, cpu_base, 0);
        sljit_emit_op1(c, SLJIT_MOV, r1, 0, imm, address_of(callee));
        sljit_emit_icall(c, SLJIT_CALL, SLJIT_ARGS1V(P), SLJIT_MEM1(r1), 0);
        called = sljit_emit_jump(c, SLJIT_JUMP);
        sljit_set_label(elsewhere, sljit_emit_label(c));
    }
    s.call0(SLJIT_ARGS0V(), function_address(&svc_dispatch_pc));
    if (called) sljit_set_label(called, sljit_emit_label(c));
    s.load_pc();
    s.leave_unless_r0(ins.address + ins.length);
}

/// The moves, arithmetic, logic, compares, INC, DEC and TEST whose operands
/// decode quickly, carried out natively.
bool emit_operation_form(generation_state& s, const instruction& ins);

/// JSR to a fixed address (its target printed in full, so that it is the
/// address the handler computes) and RSR, without their handlers: the push or
/// the pop, PC, the charge and the yield point; then the call as the generic
/// form makes it, or the return.
bool emit_subroutine_form(generation_state& s, const instruction& ins) {
    if (ins.opcode == 0xCA) {  // RSR
        if (!emit_native_pop_pc(s)) return false;
        s.cycle_check({});
        sljit_emit_return_void(s.c);
        return true;
    }
    if ((ins.opcode & 0xFE) != 0xE8 || ins.kind != instruction_kind::call) return false;  // JSR
    const std::optional<u32> target = exact_single_target(ins.text);
    if (!target || ins.static_targets.size() != 1 || *target != ins.static_targets[0]) return false;
    if (!emit_native_push(s, ins.address + ins.length)) return false;
    s.store_pc(*target);
    s.cycle_check({});
    emit_called_code(s, ins);
    return true;
}

/// Tries the native forms; true when one replaced the generic form.
/// `no_fallthrough` is set for the BR form.
bool emit_native_form(generation_state& s, const instruction& ins, const std::set<u32>& addresses,
                      bool& no_fallthrough) {
    u64 value = 0;
    u32 reg = 0;
    const u32 next = ins.address + ins.length;
    const auto tail = [&] {
        s.store_pc(next);
        s.cycle_check(pc_check(ins, false));
    };
    if (emit_subroutine_form(s, ins)) return true;
    if (register_and_number(byte_load_form(ins.text), value, reg)) {
        // Through the direct pages when its operands decode quickly.
        if (emit_operation_form(s, ins)) return true;
        emit_byte_load(s, value, reg);
        tail();
        return true;
    }
    if (register_and_number(bit_test_form(ins.text), value, reg) && value <= 31) {
        emit_bit_test(s, static_cast<u32>(value), reg);
        tail();
        return true;
    }
    const u8 family = ins.opcode & 0xEF;
    if (ins.static_targets.size() != 1) return false;
    const u32 target = ins.static_targets.front();
    if (family == 0x6A) {  // BR
        const bool inside = addresses.contains(target);
        s.store_pc(target);
        generation_state::yield_call after;
        after.branch = true;
        if (inside) after.branch_target = target;
        s.cycle_check(std::move(after));
        if (inside) s.jump_to(target);
        else s.leave();
        no_fallthrough = true;
        return true;
    }
    if (family == 0x64 || family == 0x65) {  // BE, BNE
        emit_equal_branch(s, ins, addresses, family == 0x64, target);
        return true;
    }
    if ((ins.opcode & 0xE0) == 0x60 && (ins.opcode & 0xF) != 0xB) {  // the other Bcc
        emit_conditional_branch(s, ins, addresses, target);
        return true;
    }
    return false;
}



/// The step with operands decoded now, for an instruction the interpreter
/// would decode quickly: its bytes lie in a direct page of the bound CPU's
/// program bus, away from the page's end, and are the image's own (so the
/// instruction the code was made from is the one the handler would see).
decoded_step decoded_step_at(const generation_state& s, const instruction& ins, decoded_instruction& d) {
    constexpr u32 window = v60_detail::window_bytes;
    const u32 a = ins.address;
    if (ins.length > window || u64{a} + window > s.image->size()) return nullptr;
    const u8* page = s.cpu->m_program->read_pages[(a >> v60_bus::page_shift) % v60_bus::page_count];
    if (!page || a % v60_bus::page_size > v60_bus::page_size - window) return nullptr;
    const u8* bytes = page + a % v60_bus::page_size;
    // The decoders read the instruction's own bytes, none past it.
    if (std::memcmp(bytes, s.image->data() + a, ins.length) != 0) return nullptr;
    return find_decoded_step(bytes, a, ins.length, d);
}

bool emit_operation_form(generation_state& s, const instruction& ins) {
    decoded_instruction d;
    settle_path settle;
    if (!decoded_step_at(s, ins, d) || !emit_native_operation(s, ins, d, s.next_writes, &settle)) return false;
    s.store_pc(ins.address + ins.length);
    generation_state::yield_call after = pc_check(ins, false);
    if (settle) ++s.flags_left;
    after.settle = std::move(settle);
    s.cycle_check(std::move(after));
    return true;
}

/// The flags `ins` writes before it reads any when made natively: the bit
/// test and the operation forms; 0 for everything else.
u8 flags_written_first(generation_state& s, const instruction& ins) {
    u64 value = 0;
    u32 reg = 0;
    if (ins.opcode == 0xCA || (ins.opcode & 0xFE) == 0xE8) return 0;  // the subroutine forms
    if (register_and_number(byte_load_form(ins.text), value, reg)) return 0;
    if (register_and_number(bit_test_form(ins.text), value, reg)) return value <= 31 ? flag_cy | flag_z : 0;
    decoded_instruction d;
    if (!decoded_step_at(s, ins, d)) return 0;
    return native_flag_writes(s, ins, d);
}

/// The generic form: the interpreter's handler for the instruction's opcode
/// byte, PC moved on by its length, the charge and the yield point (as one
/// step of the run time's interpreter), then the continuation its kind needs.
void emit_generic(generation_state& s, const instruction& ins, const std::set<u32>& addresses) {
    sljit_compiler* c = s.c;
    sljit_emit_op1(c, SLJIT_MOV, r0, 0, cpu_base, 0);
    decoded_instruction d;
    if (const decoded_step fast = decoded_step_at(s, ins, d)) {
        s.decoded->push_back(d);
        sljit_emit_op1(c, SLJIT_MOV, r1, 0, imm, address_of(&s.decoded->back()));
        s.call0(SLJIT_ARGS2(32, P, P), function_address(fast));
    } else {
        s.call0(SLJIT_ARGS1(32, P), function_address(steps[ins.opcode]));
    }
    switch (ins.kind) {
    case instruction_kind::normal:
        s.leaves.push_back(sljit_emit_cmp(c, SLJIT_EQUAL | SLJIT_32, r0, 0, imm, 0));
        break;
    case instruction_kind::call: {
        sljit_jump* skip = sljit_emit_cmp(c, SLJIT_NOT_EQUAL | SLJIT_32, r0, 0, imm, 0);
        emit_called_code(s, ins);
        sljit_set_label(skip, sljit_emit_label(c));
        break;
    }
    case instruction_kind::branch:
    case instruction_kind::jump: {
        sljit_jump* moved_on = sljit_emit_cmp(c, SLJIT_NOT_EQUAL | SLJIT_32, r0, 0, imm, 0);
        s.load_pc();
        for (const u32 t : ins.static_targets)
            if (addresses.contains(t)) s.jump_if_r0(t);
        for (const u32 t : ins.extra_targets)
            if (addresses.contains(t)) s.jump_if_r0(t);
        s.leave();
        if (ins.kind == instruction_kind::branch) sljit_set_label(moved_on, sljit_emit_label(c));
        else s.leaves.push_back(moved_on);
        break;
    }
    case instruction_kind::ret:
        sljit_emit_return_void(c);
        break;
    default:
        break;
    }
}

/// Generates one function into the arena; false on failure.
bool generate(const analysis& a, const function& f, u64 row_index, bool native_forms, code_arena& arena,
              const std::vector<u32>& entries, std::vector<native_function>& callees, function_row& row,
              const std::vector<u8>& image, std::deque<decoded_instruction>& decoded, std::vector<code_run>& runs,
              stats& totals) {
    if (failing_function && *failing_function == row_index) return false;
    generation_state s;
    s.cpu = bound_cpu();
    s.row = row_index;
    s.c = sljit_create_compiler(nullptr);
    if (!s.c) return false;
    sljit_compiler* c = s.c;
    const std::set<u32> addresses(f.addresses.begin(), f.addresses.end());
    s.addresses = &addresses;
    s.entries = &entries;
    s.callees = callees.data();
    s.image = &image;
    s.decoded = &decoded;

    s.enter();
    s.load_pc();
    s.leave_unless_r0(f.entry);

    for (std::size_t i = 0; i < f.addresses.size(); ++i) {
        const instruction& ins = a.instructions.at(f.addresses[i]);
        s.labels[ins.address] = sljit_emit_label(c);
        // Flags the next instruction overwrites unread need storing only on
        // the ways out in between.
        s.next_writes = 0;
        if (native_forms && ins.kind == instruction_kind::normal && i + 1 < f.addresses.size() &&
            f.addresses[i + 1] == ins.address + ins.length)
            s.next_writes = flags_written_first(s, a.instructions.at(f.addresses[i + 1]));
        bool no_fallthrough = false;
        if (native_forms && (emit_native_form(s, ins, addresses, no_fallthrough) || emit_operation_form(s, ins))) {
            ++totals.native_instructions;
        } else {
            emit_generic(s, ins, addresses);
        }
        const bool falls = !no_fallthrough && (ins.kind == instruction_kind::normal ||
                                               ins.kind == instruction_kind::branch ||
                                               ins.kind == instruction_kind::call);
        if (!falls) continue;
        const u32 next = ins.address + ins.length;
        if (i + 1 < f.addresses.size() && f.addresses[i + 1] == next) continue;
        if (addresses.contains(next)) {
            s.jump_to(next);
        } else {
            // Code falling out of the function runs as a call; the function returns after it.
            s.call1(SLJIT_ARGS1V(W), function_address(&svc_call), static_cast<sljit_sw>(next));
            sljit_emit_return_void(c);
        }
    }

    // The leave stub: an instruction of this function by the row's map, or dispatch.
    sljit_label* stub = sljit_emit_label(c);
    s.call1(SLJIT_ARGS1(P, W), function_address(&svc_lookup), static_cast<sljit_sw>(row_index));
    sljit_jump* unknown = sljit_emit_cmp(c, SLJIT_EQUAL, r0, 0, imm, 0);
    sljit_emit_ijump(c, SLJIT_JUMP, r0, 0);
    sljit_set_label(unknown, sljit_emit_label(c));
    s.call1(SLJIT_ARGS1V(W), function_address(&svc_leave), static_cast<sljit_sw>(row_index));
    sljit_emit_return_void(c);
    s.emit_yield_calls();
    s.emit_flag_fixes();
    for (std::size_t i = 0; i < s.cold.size(); ++i) s.cold[i](s);
    for (sljit_jump* j : s.leaves) sljit_set_label(j, stub);
    for (const auto& [jump, target] : s.pending) sljit_set_label(jump, s.labels.at(target));

    bool ok = sljit_get_compiler_error(c) == SLJIT_SUCCESS;
    void* code = nullptr;
    if (ok) {
        // The compiler's size before generation bounds the code it writes.
        sljit_generate_code_buffer buffer{};
        buffer.buffer = arena.room(c->size);
        buffer.size = arena.left();
        buffer.executable_offset = 0;
        if (buffer.buffer) code = sljit_generate_code(c, SLJIT_GENERATE_CODE_BUFFER, &buffer);
        ok = code != nullptr;
    }
    if (ok) {
        const std::size_t size = sljit_get_generated_code_size(c);
        arena.take(size);
        row.entry = f.entry;
        row.code = reinterpret_cast<native_function>(code);
        callees[row_index] = row.code;
        row.addresses.reserve(f.addresses.size());
        for (const auto& [address, label] : s.labels)
            row.addresses.emplace(address, reinterpret_cast<void*>(sljit_get_label_addr(label)));
        // The labels are in ascending address order: neighbours end to end share a run.
        for (const auto& [address, label] : s.labels) {
            const u32 end = address + a.instructions.at(address).length;
            if (!runs.empty() && runs.back().row == row_index && runs.back().to == address) runs.back().to = end;
            else runs.push_back({address, end, static_cast<std::size_t>(row_index)});
        }
        totals.code_bytes += size;
    }
    if (ok) totals.flags_left += s.flags_left;
    sljit_free_compiler(c);
    return ok;
}

} // namespace

bool varediile(const std::vector<u8>& image, const code_map& map, stats* out) {
    const auto started = std::chrono::steady_clock::now();
    const analysis a = analyse(image, map, true);
    if (bound_cpu() == nullptr) {
        // Generated code addresses the attached CPU's registers: without one
        // there is nothing to generate against.
        std::fprintf(stderr, "rec: couldn't make native code for %06x\n",
                     a.functions.empty() ? 0u : a.functions.front().entry);
        return false;
    }
    std::vector<function_row> rows(a.functions.size());
    const bool native_forms = std::getenv("QK_NO_NATIVE_OPS") == nullptr;

    // Functions come in ascending entry order, one per entry.
    std::vector<u32> entries;
    for (const function& f : a.functions) entries.push_back(f.entry);
    std::vector<native_function> callees(a.functions.size());

    code_arena arena;
    std::deque<decoded_instruction> decoded;
    std::vector<code_run> runs;
    stats totals;
    for (std::size_t i = 0; i < a.functions.size(); ++i) {
        const function& f = a.functions[i];
        if (!generate(a, f, i, native_forms, arena, entries, callees, rows[i], image, decoded, runs, totals)) {
            std::fprintf(stderr, "rec: couldn't make native code for %06x\n", f.entry);
            return false;  // the arena's pages go with it
        }
        totals.instructions += f.addresses.size();
    }
    if (!arena.seal()) {
        // The pages can't turn executable: as good as no executable memory.
        std::fprintf(stderr, "rec: couldn't make native code for %06x\n", a.functions.empty() ? 0u : a.functions.back().entry);
        return false;
    }

    function_rows = std::move(rows);
    installed_code = arena.release();  // the previous code's pages are unmapped here
    installed_callees = std::move(callees);  // keeps its storage, which the new code addresses
    installed_decoded = std::move(decoded);  // the same
    installed_runs = std::move(runs);
    installed_table.clear();
    for (const function_row& r : function_rows) installed_table.push_back({r.entry, r.code});
    std::sort(installed_table.begin(), installed_table.end(),
              [](const native_entry& x, const native_entry& y) { return x.address < y.address; });
    install_table(installed_table.data(), installed_table.size());
    if (out) {
        *out = totals;
        out->functions = function_rows.size();
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
        out->milliseconds = static_cast<double>(ns.count()) / 1000000.0;
    }
    return true;
}

std::size_t code_changed(u32 from, u32 to) {
    std::size_t withdrawn = 0;
    for (const code_run& run : installed_runs) {
        if (run.to <= from || run.from >= to) continue;
        function_row& row = function_rows[run.row];
        if (row.code == nullptr) continue;  // withdrawn already
        // The row's labels and its table entry go, so that lookups and
        // dispatch interpret it; calls made straight to its code take the
        // interpreter too. The code itself stays mapped until the next
        // varediilation replaces it.
        const auto entry = std::find_if(installed_table.begin(), installed_table.end(),
                                        [&](const native_entry& e) { return e.code == row.code; });
        if (entry != installed_table.end()) installed_table.erase(entry);
        row.addresses.clear();
        row.code = nullptr;
        installed_callees[run.row] = &run_withdrawn;
        ++withdrawn;
    }
    // Blocks made from the old bytes are not found again; one may be
    // suspended, as a withdrawn function's frame may.
    const bool blocks_gone = forget_blocks();
    if (withdrawn == 0 && !blocks_gone) return 0;
    install_table(installed_table.data(), installed_table.size());
    // A suspended native frame of a withdrawn function or a block would go
    // on with the instructions it was made from: the coroutine starts afresh at PC.
    restart();
    return withdrawn;
}

} // namespace rec
