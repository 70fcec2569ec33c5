#include "core/rec/native_blocks.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/rec/coroutine_stack.h"
#include "core/rec/native_generation.h"
#include "core/rec/native_operations.h"
#include "core/v60/v60_bus.h"
#include "core/v60/v60_cpu_private.h"

namespace rec {

std::array<block_slot, block_slot_count> block_slots{};

namespace {

/// Times an address is met before its block is made: code run once or twice
/// isn't worth the making.
constexpr u32 making_threshold = 4;
/// Instructions a block holds at most.
constexpr int most_instructions = 48;
/// Room for blocks is taken from the system in chunks of this size.
constexpr std::size_t chunk_size = 64u << 10;

struct block_store {
    bool enabled = false;
    std::unordered_map<u32, block_function> made;  ///< null: none can be made there
    std::unordered_map<u32, u32> met;
    /// The code, and the decoded operands it reads (a deque: records never move).
    std::vector<code_views> chunks;
    std::size_t used = 0;
    std::deque<decoded_instruction> decoded;
};

block_store& store() {
    static block_store s;
    return s;
}

block_slot& slot_of(u32 address) { return block_slots[(address ^ (address >> 12)) % block_slot_count]; }

/// The short and long conditional branches and BR: their length and target.
bool branch_at(const u8* w, u32 address, u32& length, u32& target) {
    const u8 op = w[0];
    if (op < 0x60 || op > 0x7F || (op & 0xF) == 0xB) return false;
    if (op < 0x70) {
        length = 2;
        target = address + static_cast<u32>(sext8(w[1]));
    } else {
        length = 3;
        target = address + static_cast<u32>(sext16(load_le16(w + 1)));
    }
    return true;
}

/// Writes the compiler's code into the store's chunks; its executable
/// address, or null on failure.
void* place_code(block_store& st, sljit_compiler* c) {
    const std::size_t bound = c->size + 16;
    if (st.chunks.empty() || st.used + bound > st.chunks.back().size()) {
        code_views views;
        if (!views.map(std::max(chunk_size, bound))) return nullptr;
        st.chunks.push_back(std::move(views));
        st.used = 0;
    }
    code_views& chunk = st.chunks.back();
    sljit_generate_code_buffer buffer{};
    buffer.buffer = chunk.writable() + st.used;
    buffer.size = chunk.size() - st.used;
    buffer.executable_offset = chunk.executable() - chunk.writable();
    void* code = sljit_generate_code(c, SLJIT_GENERATE_CODE_BUFFER, &buffer);
    if (!code) return nullptr;
    st.used = (st.used + sljit_get_generated_code_size(c) + 15) & ~std::size_t{15};
    return code;
}

/// Makes the block at `address`, or null when its first instruction has no
/// native form here.
block_function make_block(block_store& st, u32 address) {
    v60_cpu* cpu = bound_cpu();
    if (cpu == nullptr || !in_code_range(address & address_mask)) return nullptr;
    const v60_bus& program = *cpu->m_program;
    const std::set<u32> no_addresses;
    std::deque<instruction> instructions;  // the yield calls point at them
    generation_state s;
    s.cpu = cpu;
    s.addresses = &no_addresses;
    s.c = sljit_create_compiler(nullptr);
    if (!s.c) return nullptr;
    sljit_compiler* c = s.c;
    s.enter();

    int count = 0;
    u32 a = address;
    while (count < most_instructions) {
        // The instruction's bytes as the CPU finds them: in a read-only
        // direct page of the code, clear of the page's end.
        const u32 page = (a >> v60_bus::page_shift) % v60_bus::page_count;
        const u8* base = program.read_pages[page];
        if (!base || program.write_pages[page] || a % v60_bus::page_size > v60_bus::page_size - v60_detail::window_bytes ||
            !in_code_range(a & address_mask))
            break;
        const u8* w = base + a % v60_bus::page_size;
        instruction& ins = instructions.emplace_back();
        ins.address = a;
        ins.opcode = w[0];
        u32 target = 0;
        u32 length = 0;
        if (branch_at(w, a, length, target)) {
            ins.length = length;
            sljit_jump* taken = emit_branch_condition(s, w[0] & 0xF);
            s.store_pc(a + length);
            sljit_jump* join = sljit_emit_jump(c, SLJIT_JUMP);
            if (taken) {
                sljit_set_label(taken, sljit_emit_label(c));
                s.store_pc(target);
            }
            sljit_set_label(join, sljit_emit_label(c));
            s.cycle_check({});
            ++count;
            break;  // the block ends with its branch
        }
        decoded_instruction d;
        const decoded_step step = find_decoded_step(w, a, 0, d);
        if (!step) break;
        ins.length = d.length;
        if (emit_native_operation(s, ins, d)) {
            s.store_pc(a + d.length);
            generation_state::yield_call after;
            after.ins = &ins;
            s.cycle_check(std::move(after));
        } else {
            // The step moves PC on, charges and yields itself; 0 when an
            // interrupt came back elsewhere.
            st.decoded.push_back(d);  // where the code reads it, for good
            sljit_emit_op1(c, SLJIT_MOV, r0, 0, cpu_base, 0);
            sljit_emit_op1(c, SLJIT_MOV, r1, 0, imm, address_of(&st.decoded.back()));
            sljit_emit_icall(c, SLJIT_CALL, SLJIT_ARGS2(32, P, P), imm, function_address(step));
            s.leaves.push_back(sljit_emit_cmp(c, SLJIT_EQUAL | SLJIT_32, r0, 0, imm, 0));
        }
        a += d.length;
        ++count;
    }
    block_function made = nullptr;
    if (count > 0) {
        // Out: back to the interpreter loop, which goes on from PC.
        sljit_label* out = sljit_emit_label(c);
        sljit_emit_return_void(c);
        s.emit_yield_calls();
        for (std::size_t i = 0; i < s.cold.size(); ++i) s.cold[i](s);
        for (sljit_jump* j : s.leaves) sljit_set_label(j, out);
        if (sljit_get_compiler_error(c) == SLJIT_SUCCESS)
            if (void* code = place_code(st, c)) made = reinterpret_cast<block_function>(code);
    }
    sljit_free_compiler(c);
    return made;
}

} // namespace

block_function find_block_slow(u32 address) {
    block_store& st = store();
    block_slot& slot = slot_of(address);
    if (!st.enabled) {
        slot = {address, nullptr};
        return nullptr;
    }
    if (const auto it = st.made.find(address); it != st.made.end()) {
        slot = {address, it->second};
        return it->second;
    }
    if (++st.met[address] < making_threshold) return nullptr;
    st.met.erase(address);
    const block_function b = make_block(st, address);
    st.made.emplace(address, b);
    slot = {address, b};
    return b;
}

bool forget_blocks() {
    block_store& st = store();
    const bool any = std::any_of(st.made.begin(), st.made.end(), [](const auto& m) { return m.second != nullptr; });
    block_slots.fill({});
    st.made.clear();
    st.met.clear();
    return any;
}

void enable_blocks(bool on) {
    forget_blocks();
    store().enabled = on;
}

} // namespace rec
