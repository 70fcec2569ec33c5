#include "core/rec/runtime.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/rec/asan_fiber.h"
#include "core/rec/native_blocks.h"
#include "core/rec/native_code.h"
#include "core/v60/v60_cpu.h"
#include "core/v60/v60_fatal.h"
#include "core/v60/v60_op_inline.h"

// Thread migration: the coroutine may be suspended on one thread and resumed
// on another. Nothing that runs on the coroutine's stack touches thread-local
// storage (a function living across a switch could keep the old thread's
// address); run, which stays on its caller's thread, installs the thread's
// recovery point for the coroutine.

namespace rec {

s32 budget = 0;
stack_block coroutine_stack;
bool coroutine_active = false;
context coroutine_context;
context caller_context;
std::set<u32> noted_entries;

namespace {

v60_cpu* bound = nullptr;
const native_entry* table_rows = nullptr;
std::size_t table_count = 0;
std::set<std::pair<u32, u32>> leave_pairs;

/// Where a fatal core error inside the coroutine lands: set in
/// coroutine_body, so the point is a frame on the coroutine's own stack.
std::jmp_buf coroutine_recovery;

/// The stack of run's caller, as the sanitizer needs it to switch back.
const void* caller_stack_bottom = nullptr;
std::size_t caller_stack_size = 0;

constexpr std::size_t switch_frame_size = 64;  // see context_x64_sysv.S

void to_caller() {
    void* fake_stack = nullptr;
    asan_start_switch(&fake_stack, caller_stack_bottom, caller_stack_size);
    switch_context(&coroutine_context, &caller_context);
    asan_finish_switch(fake_stack, &caller_stack_bottom, &caller_stack_size);
}

/// Asks for the pending interrupt; true when it was entered.
bool take_pending(v60_cpu& cpu) {
    cpu.m_interrupt_taken = false;
    cpu.check_irq();
    return cpu.m_interrupt_taken;
}

/// One instruction at PC under the handler convention; its length is in the
/// result, its opcode byte in `opcode`. The commonest run in place, as in
/// the interpreter's own loop. Under the address sanitizer every inlined
/// handler's locals get a slot and red zones of their own: inlined into the
/// interpreter loop they made its frame, which stays suspended at each yield,
/// about 32 KB, more than a saved state keeps for the stack, so that no state
/// saved there could be loaded again. Called, their frame is gone by the yield.
#if QK_REC_ASAN
[[gnu::noinline]] u32 execute_one(v60_cpu& cpu, u8& opcode) {
#else
[[gnu::always_inline]] inline u32 execute_one(v60_cpu& cpu, u8& opcode) {
#endif
    opcode = cpu.m_program->code8(cpu.m_reg[v60_pc]);
    return v60_ops::run_handler(cpu, opcode);
}

/// The charge and the yield point that follow every instruction.
inline void after_instruction(v60_cpu& cpu) {
    budget -= 8;
    if (budget <= 0 || cpu.m_irq_line) yield();
}

bool is_call_like(u8 opcode) {
    switch (opcode) {
    case 0x48: case 0x49: case 0xC9: case 0xE8: case 0xE9: case 0xF8: case 0xF9: return true;
    default: return false;
    }
}

bool is_return_like(u8 opcode) {
    switch (opcode) {
    case 0xCA: case 0xE2: case 0xE3: case 0xEA: case 0xEB: case 0xFA: case 0xFB: return true;
    default: return false;
    }
}

void note_interpreted(u32 address) {
    if (!noted_entries.insert(address).second) return;
    if (std::FILE* f = std::fopen("build/cov/runtime_entries.txt", "a")) {
        std::fprintf(f, "entry %06x\n", address);
        std::fclose(f);
    }
    if (std::getenv("REC_VERBOSE"))
        std::fprintf(stderr, "rec: interpreting %06x (not varediiled yet; noted for the next build)\n", address);
}

/// The interpreter loop of dispatch: to the return that matches depth 0.
/// Where a native block is made for the code, it runs the block's
/// instructions (none of them a call or a return) in one go.
void interpret(v60_cpu& cpu) {
    u32 depth = 0;
    for (;;) {
        if (const block_function block = find_block(cpu.m_reg[v60_pc])) {
            block(&cpu);
            continue;
        }
        u8 opcode = 0;
        const u32 length = execute_one(cpu, opcode);
        if (length != 0) {
            cpu.m_reg[v60_pc] += length;
            after_instruction(cpu);
            continue;
        }
        after_instruction(cpu);
        // Only instructions that set PC themselves count, so an untaken
        // conditional trap changes nothing.
        if (is_call_like(opcode)) {
            ++depth;
        } else if (is_return_like(opcode)) {
            if (depth == 0) return;
            --depth;
        }
    }
}

} // namespace

v60_cpu* bound_cpu() { return bound; }

void attach(v60_cpu& cpu) {
    budget = 0;
    bound = &cpu;
    // Blocks are made for this CPU from its program as it is now.
    enable_blocks(std::getenv("QK_NO_NATIVE_OPS") == nullptr);
    cpu.m_cycles_ptr = &budget;
    coroutine_stack.make_zeroed(coroutine_stack_size);
    make_context(&coroutine_context, coroutine_stack.data(), coroutine_stack.size(), &coroutine_body, 0);
    coroutine_active = true;
}

void restart() {
    if (bound == nullptr) return;
    const s32 kept = budget;
    attach(*bound);
    budget = kept;
}

void detach(v60_cpu& cpu) {
    enable_blocks(false);
    cpu.m_cycles_ptr = &cpu.m_cycles;
    coroutine_stack.release();
    coroutine_active = false;
    coroutine_context = {};
    bound = nullptr;
}

void run(int cycles) {
    budget += cycles;
    std::jmp_buf* const saved = v60_recovery_point;
    v60_recovery_point = &coroutine_recovery;
    void* fake_stack = nullptr;
    asan_start_switch(&fake_stack, coroutine_stack.data(), coroutine_stack.size());
    switch_context(&caller_context, &coroutine_context);
    asan_finish_switch(fake_stack, nullptr, nullptr);
    v60_recovery_point = saved;
}

void coroutine_body(u64) {
    asan_finish_switch(nullptr, &caller_stack_bottom, &caller_stack_size);
    volatile bool starting = true;
    for (;;) {
        if (setjmp(coroutine_recovery) == 0) {
            // The first instruction gets a yield point before it too, as the
            // interpreter looks at the budget and the line before its first:
            // a spent first run runs nothing, a pending interrupt comes first.
            if (starting) {
                starting = false;
                if (budget <= 0 || bound->m_irq_line) yield();
            }
            for (;;) dispatch(bound->m_reg[v60_pc]);
        }
        // A fatal core error: its line is printed and PC names the failing
        // instruction. Stopped as the interpreter stops, until an attach
        // builds a new coroutine or a state load clears the flag (and
        // usually replaces this stack).
        bound->m_stopped = true;
        while (bound->m_stopped) {
            budget = 0;
            to_caller();
        }
    }
}

void install_table(const native_entry* rows, std::size_t count) {
    table_rows = rows;
    table_count = count;
}

void dispatch(u32 address) {
    const native_entry* end = table_rows + table_count;
    const native_entry* row = std::lower_bound(table_rows, end, address,
                                               [](const native_entry& e, u32 a) { return e.address < a; });
    if (row != end && row->address == address) {
        row->code(bound);
        return;
    }
    note_interpreted(address);
    interpret(*bound);
}

void yield() {
    v60_cpu& cpu = *bound;
    bool taken = false;
    if (cpu.m_irq_line) {
        taken = take_pending(cpu);
    } else if (budget > 0) {
        return;
    }
    while (budget <= 0) {
        to_caller();
        if (!taken && cpu.m_irq_line) taken = take_pending(cpu);
    }
    // The handler runs as a nested call up to its return from interrupt.
    if (taken) dispatch(cpu.m_reg[v60_pc]);
}

void log_leave(u32 function_entry, u32 target) {
    if (!std::getenv("REC_LOG_LEAVE")) return;
    if (leave_pairs.emplace(function_entry, target).second)
        std::fprintf(stderr, "rec: f_%06x jumps out to %06x\n", function_entry, target);
}

void fatal_length(u32 address, u32 found, u32 expected) {
    std::fprintf(stderr, "rec: instruction at %06x had length %u, the varediiler expected %u\n", address, found,
                 expected);
    std::abort();
}

u64 stack_in_use() {
    if (!coroutine_active) return 0;
    return static_cast<u64>(coroutine_stack.top() - static_cast<u8*>(coroutine_context.stack_pointer));
}

void save_stack(std::vector<u8>& out) {
    const u64 n = stack_in_use();
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<u8>(n >> (8 * i)));
    if (n == 0) return;
    const u8* from = static_cast<const u8*>(coroutine_context.stack_pointer);
    // The suspended frames carry the sanitizer's red zones; the copy reads them all.
    asan_unpoison(const_cast<u8*>(from), n);
    out.insert(out.end(), from, from + n);
}

bool load_stack(const u8* blob, std::size_t size) {
    if (!coroutine_active || blob == nullptr || size < 8) return false;
    u64 n = 0;
    for (int i = 0; i < 8; ++i) n |= static_cast<u64>(blob[i]) << (8 * i);
    // Shorter than one switch frame can't be a suspended stack: resuming it would crash.
    if (n == 0 || n < switch_frame_size || n > coroutine_stack.size() || size - 8 != n) return false;
    u8* to = coroutine_stack.top() - n;
    asan_unpoison(to, n);
    std::memcpy(to, blob + 8, n);
    coroutine_context.stack_pointer = to;
    return true;
}

u32 svc_step() {
    v60_cpu& cpu = *bound;
    u8 opcode = 0;
    const u32 length = execute_one(cpu, opcode);
    cpu.m_reg[v60_pc] += length;
    after_instruction(cpu);
    return length;
}

void svc_yield() { yield(); }

void svc_dispatch_pc() { dispatch(bound->m_reg[v60_pc]); }

void svc_call(u64 address) { dispatch(static_cast<u32>(address)); }

void* svc_lookup(u64 row) {
    const auto& addresses = function_rows[row].addresses;
    const auto it = addresses.find(bound->m_reg[v60_pc]);
    return it == addresses.end() ? nullptr : it->second;
}

void svc_leave(u64 row) {
    const u32 pc = bound->m_reg[v60_pc];
    log_leave(function_rows[row].entry, pc);
    dispatch(pc);
}

u32 svc_read8(u64 address) { return bound->m_data->read8(static_cast<u32>(address) & 0xFFFFFF); }

} // namespace rec
