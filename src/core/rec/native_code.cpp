#include "core/rec/native_code.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <utility>

#include "core/rec/native_code_private.h"
#include "core/v60/v60_cpu.h"

extern "C" {
#include "sljitLir.h"
}

namespace rec {

std::vector<function_row> function_rows;

namespace {

constexpr sljit_s32 r0 = SLJIT_R0;
constexpr sljit_s32 r1 = SLJIT_R1;
constexpr sljit_s32 imm = SLJIT_IMM;
constexpr sljit_s32 mem = SLJIT_MEM0();

/// Generated code is written into pages that stay writable, not executable,
/// until the whole varediilation is done; then they turn executable, not
/// writable.
constexpr std::size_t code_chunk = 4u << 20;

std::vector<native_entry> installed_table;
std::vector<code_pages> installed_code;
std::optional<std::size_t> failing_function;

sljit_sw address_of(const void* p) { return reinterpret_cast<sljit_sw>(p); }

template <typename F>
sljit_sw function_address(F* f) {
    return reinterpret_cast<sljit_sw>(f);
}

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

const std::regex& byte_load_pattern() {
    static const std::regex pattern(R"(^mov\.b\s+([0-9A-F]+), R(\d+)$)", std::regex::ECMAScript);
    return pattern;
}

const std::regex& bit_test_pattern() {
    static const std::regex pattern(R"(^test1\s+#([0-9A-F]+), R(\d+)$)", std::regex::ECMAScript);
    return pattern;
}

/// A whole-text match whose register (group 2) is 31 or less and whose first
/// group, read as hexadecimal, is returned in `value`.
bool match_form(const std::string& text, const std::regex& pattern, u64& value, u32& reg) {
    std::smatch m;
    if (!std::regex_match(text, m, pattern)) return false;
    const std::string digits = m[2].str();
    if (digits.size() > 2) return false;
    reg = static_cast<u32>(std::stoul(digits));
    if (reg > 31) return false;
    const std::string hex = m[1].str();
    if (hex.size() > 16) return false;
    value = std::stoull(hex, nullptr, 16);
    return true;
}

} // namespace

struct generation_state {
    sljit_compiler* c = nullptr;
    v60_cpu* cpu = nullptr;
    u64 row = 0;
    std::map<u32, sljit_label*> labels;
    std::vector<std::pair<sljit_jump*, u32>> pending;
    std::vector<sljit_jump*> leaves;

    sljit_sw pc() const { return address_of(&cpu->m_reg[v60_pc]); }
    sljit_sw reg(u32 n) const { return address_of(&cpu->m_reg[n]); }

    void load_pc() { sljit_emit_op1(c, SLJIT_MOV32, r0, 0, mem, pc()); }
    void store_pc(u32 value) { sljit_emit_op1(c, SLJIT_MOV32, mem, pc(), imm, static_cast<sljit_sw>(value)); }
    /// A jump to `target`'s label when R0 equals it.
    void jump_if_r0(u32 target) {
        pending.emplace_back(sljit_emit_cmp(c, SLJIT_EQUAL | SLJIT_32, r0, 0, imm, static_cast<sljit_sw>(target)),
                             target);
    }
    void jump_to(u32 target) { pending.emplace_back(sljit_emit_jump(c, SLJIT_JUMP), target); }
    void leave() { leaves.push_back(sljit_emit_jump(c, SLJIT_JUMP)); }
    void leave_unless_r0(u32 value) {
        leaves.push_back(sljit_emit_cmp(c, SLJIT_NOT_EQUAL | SLJIT_32, r0, 0, imm, static_cast<sljit_sw>(value)));
    }
    void call0(sljit_s32 types, sljit_sw function) { sljit_emit_icall(c, SLJIT_CALL, types, imm, function); }
    void call1(sljit_s32 types, sljit_sw function, sljit_sw argument) {
        sljit_emit_op1(c, SLJIT_MOV, r0, 0, imm, argument);
        sljit_emit_icall(c, SLJIT_CALL, types, imm, function);
    }
};

void emit_cycle_check(generation_state& s) {
    sljit_compiler* c = s.c;
    const sljit_sw budget_at = address_of(&budget);
    sljit_emit_op2(c, SLJIT_SUB32, mem, budget_at, mem, budget_at, imm, 8);
    sljit_jump* spent = sljit_emit_cmp(c, SLJIT_SIG_LESS_EQUAL | SLJIT_32, mem, budget_at, imm, 0);
    sljit_emit_op1(c, SLJIT_MOV32_U8, r0, 0, mem, address_of(&s.cpu->m_irq_line));
    sljit_jump* quiet = sljit_emit_cmp(c, SLJIT_EQUAL | SLJIT_32, r0, 0, imm, 0);
    sljit_set_label(spent, sljit_emit_label(c));
    s.call0(SLJIT_ARGS0V(), function_address(&svc_yield));
    sljit_set_label(quiet, sljit_emit_label(c));
}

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
    sljit_emit_op1(c, SLJIT_MOV32, r1, 0, mem, s.reg(reg));
    sljit_emit_op2(c, SLJIT_AND32, r1, 0, r1, 0, imm, static_cast<sljit_sw>(0xFFFFFF00u));
    sljit_emit_op2(c, SLJIT_AND32, r0, 0, r0, 0, imm, 0xFF);
    sljit_emit_op2(c, SLJIT_OR32, r1, 0, r1, 0, r0, 0);
    sljit_emit_op1(c, SLJIT_MOV32, mem, s.reg(reg), r1, 0);
}

/// The bit test: CY takes the bit, Z its inverse; OV and S stay.
void emit_bit_test(generation_state& s, u32 bit, u32 reg) {
    sljit_compiler* c = s.c;
    sljit_emit_op1(c, SLJIT_MOV32, r1, 0, mem, s.reg(reg));
    if (bit != 0) sljit_emit_op2(c, SLJIT_LSHR32, r1, 0, r1, 0, imm, bit);
    sljit_emit_op2(c, SLJIT_AND32, r1, 0, r1, 0, imm, 1);
    sljit_emit_op1(c, SLJIT_MOV_U8, mem, address_of(&s.cpu->m_flag_cy), r1, 0);
    sljit_emit_op2(c, SLJIT_XOR32, r1, 0, r1, 0, imm, 1);
    sljit_emit_op1(c, SLJIT_MOV_U8, mem, address_of(&s.cpu->m_flag_z), r1, 0);
}

/// BE and BNE: the flag bytes become 0 or 1 (Z last, left in R1), then the branch.
void emit_equal_branch(generation_state& s, const instruction& ins, bool on_equal, u32 target) {
    sljit_compiler* c = s.c;
    for (u8* flag : {&s.cpu->m_flag_cy, &s.cpu->m_flag_ov, &s.cpu->m_flag_s, &s.cpu->m_flag_z}) {
        sljit_emit_op1(c, SLJIT_MOV32_U8, r1, 0, mem, address_of(flag));
        sljit_emit_op2u(c, SLJIT_SUB32 | SLJIT_SET_Z, r1, 0, imm, 0);
        sljit_emit_op_flags(c, SLJIT_MOV32, r1, 0, SLJIT_NOT_ZERO);
        sljit_emit_op1(c, SLJIT_MOV_U8, mem, address_of(flag), r1, 0);
    }
    sljit_jump* taken = sljit_emit_cmp(c, (on_equal ? SLJIT_NOT_EQUAL : SLJIT_EQUAL) | SLJIT_32, r1, 0, imm, 0);
    s.store_pc(ins.address + ins.length);
    sljit_jump* join = sljit_emit_jump(c, SLJIT_JUMP);
    sljit_set_label(taken, sljit_emit_label(c));
    s.store_pc(target);
    sljit_set_label(join, sljit_emit_label(c));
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
        emit_cycle_check(s);
        emit_pc_dispatch(s, ins, addresses, false);
    };
    // The regular expressions only for the two mnemonics they can match: most
    // instructions are neither, and a match costs microseconds.
    const bool byte_move = ins.text.starts_with("mov.b"), bit_test = ins.text.starts_with("test1");
    if (byte_move && match_form(ins.text, byte_load_pattern(), value, reg)) {
        emit_byte_load(s, value, reg);
        tail();
        return true;
    }
    if (bit_test && match_form(ins.text, bit_test_pattern(), value, reg) && value <= 31) {
        emit_bit_test(s, static_cast<u32>(value), reg);
        tail();
        return true;
    }
    const u8 family = ins.opcode & 0xEF;
    if (ins.static_targets.size() != 1) return false;
    const u32 target = ins.static_targets.front();
    if (family == 0x6A) {  // BR
        s.store_pc(target);
        emit_cycle_check(s);
        s.load_pc();
        if (addresses.contains(target)) s.jump_if_r0(target);
        s.leave();
        no_fallthrough = true;
        return true;
    }
    if (family == 0x64 || family == 0x65) {  // BE, BNE
        emit_equal_branch(s, ins, family == 0x64, target);
        emit_cycle_check(s);
        emit_pc_dispatch(s, ins, addresses, true);
        return true;
    }
    return false;
}

/// The generic form: the interpreter's handler through svc_step, then the
/// continuation its kind needs.
void emit_generic(generation_state& s, const instruction& ins, const std::set<u32>& addresses) {
    sljit_compiler* c = s.c;
    const u32 next = ins.address + ins.length;
    s.call0(SLJIT_ARGS0(32), function_address(&svc_step));
    switch (ins.kind) {
    case instruction_kind::normal:
        s.leaves.push_back(sljit_emit_cmp(c, SLJIT_EQUAL | SLJIT_32, r0, 0, imm, 0));
        break;
    case instruction_kind::call: {
        sljit_jump* skip = sljit_emit_cmp(c, SLJIT_NOT_EQUAL | SLJIT_32, r0, 0, imm, 0);
        s.call0(SLJIT_ARGS0V(), function_address(&svc_dispatch_pc));
        s.load_pc();
        s.leave_unless_r0(next);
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
              function_row& row, u64& native_count, u64& code_bytes) {
    if (failing_function && *failing_function == row_index) return false;
    generation_state s;
    s.cpu = bound_cpu();
    s.row = row_index;
    s.c = sljit_create_compiler(nullptr);
    if (!s.c) return false;
    sljit_compiler* c = s.c;
    const std::set<u32> addresses(f.addresses.begin(), f.addresses.end());

    sljit_emit_enter(c, 0, SLJIT_ARGS1V(P), 2, 1, 0);
    s.load_pc();
    s.leave_unless_r0(f.entry);

    for (std::size_t i = 0; i < f.addresses.size(); ++i) {
        const instruction& ins = a.instructions.at(f.addresses[i]);
        s.labels[ins.address] = sljit_emit_label(c);
        bool no_fallthrough = false;
        if (native_forms && emit_native_form(s, ins, addresses, no_fallthrough)) {
            ++native_count;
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
        row.addresses.reserve(f.addresses.size());
        for (const auto& [address, label] : s.labels)
            row.addresses.emplace(address, reinterpret_cast<void*>(sljit_get_label_addr(label)));
        code_bytes += size;
    }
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

    code_arena arena;
    u64 native_count = 0, code_bytes = 0, instructions = 0;
    for (std::size_t i = 0; i < a.functions.size(); ++i) {
        const function& f = a.functions[i];
        if (!generate(a, f, i, native_forms, arena, rows[i], native_count, code_bytes)) {
            std::fprintf(stderr, "rec: couldn't make native code for %06x\n", f.entry);
            return false;  // the arena's pages go with it
        }
        instructions += f.addresses.size();
    }
    if (!arena.seal()) {
        // The pages can't turn executable: as good as no executable memory.
        std::fprintf(stderr, "rec: couldn't make native code for %06x\n", a.functions.empty() ? 0u : a.functions.back().entry);
        return false;
    }

    function_rows = std::move(rows);
    installed_code = arena.release();  // the previous code's pages are unmapped here
    installed_table.clear();
    for (const function_row& r : function_rows) installed_table.push_back({r.entry, r.code});
    std::sort(installed_table.begin(), installed_table.end(),
              [](const native_entry& x, const native_entry& y) { return x.address < y.address; });
    install_table(installed_table.data(), installed_table.size());
    if (out) {
        out->functions = function_rows.size();
        out->instructions = instructions;
        out->native_instructions = native_count;
        out->code_bytes = code_bytes;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
        out->milliseconds = static_cast<double>(ns.count()) / 1000000.0;
    }
    return true;
}

} // namespace rec
