#pragma once
// The run time of varediiled code: binds native code to the board's v60_cpu,
// runs it on a coroutine with a stack of its own (so a line's cycle budget can
// run out at any instruction boundary, however deep the native calls nest),
// finds the native function of a V60 address or interprets what has none,
// takes interrupts between instructions, and saves and restores the
// coroutine's stack for rollback.
//
// One run time per process: generated code reaches the budget, PC and the
// CPU's fields by fixed addresses.

#include <cstddef>
#include <set>
#include <vector>

#include "core/common/types.h"
#include "core/rec/coroutine_stack.h"

class v60_cpu;

namespace rec {

/// A function of native code: entered with PC at its V60 entry, returns when
/// the V60 code it stands for returns (or hands over to code outside it).
using native_function = void (*)(v60_cpu*);

/// One row of the installed table: a function's V60 entry and its native code.
struct native_entry {
    u32 address = 0;
    native_function code = nullptr;
};

/// A suspended stack: its saved stack pointer, at the frame switch_context pushed.
struct context {
    void* stack_pointer = nullptr;
};

/// The coroutine's stack size: exactly 256 MiB.
inline constexpr std::size_t coroutine_stack_size = 0x10000000;

// runtime.cpp: process-wide state.

/// Cycles left in the current run; may go negative. The attached CPU's
/// m_cycles_ptr points here.
extern s32 budget;
extern stack_block coroutine_stack;
extern bool coroutine_active;
extern context coroutine_context;
extern context caller_context;
/// V60 addresses already reported as interpreted, for the whole process.
extern std::set<u32> noted_entries;

// runtime.cpp: for the host and the netplay adapter.

/// Binds the CPU, points its cycle count at the budget (0) and builds a fresh
/// coroutine that starts at the current PC. Any earlier coroutine is discarded.
void attach(v60_cpu& cpu);
/// A fresh coroutine at the bound CPU's PC that keeps the budget, between two
/// runs: equivalent to resuming the old one at its instruction boundary, but
/// with no native frame of it. Nothing while detached.
void restart();
/// Gives the CPU its own cycle count back and frees the coroutine's stack.
/// The installed table stays.
void detach(v60_cpu& cpu);
/// Adds the cycles to the budget and runs the coroutine until it yields.
void run(int cycles);
/// Appends the stack blob: u64 n, then the n bytes of suspended stack.
void save_stack(std::vector<u8>& out);
/// Restores the coroutine's stack from a blob; false (nothing changed) when
/// detached or when the blob is malformed.
bool load_stack(const u8* blob, std::size_t size);
/// Bytes of coroutine stack in use; 0 while detached.
u64 stack_in_use();

// runtime.cpp: for the code generator and the run time itself.

/// Replaces the installed table (rows sorted by address, owned by the caller).
void install_table(const native_entry* rows, std::size_t count);
/// Runs the V60 function at the address (PC already there) to its return.
void dispatch(u32 address);
/// The yield point between two instructions: takes interrupts, and hands
/// the thread back to run's caller when the budget is spent.
void yield();
/// The coroutine's entry: dispatches the current PC, for ever.
void coroutine_body(u64 ignored);
/// Reports a (function, target) pair once while REC_LOG_LEAVE is set.
void log_leave(u32 function_entry, u32 target);
/// Prints a length mismatch and aborts.
[[noreturn]] void fatal_length(u32 address, u32 found, u32 expected);

/// The bound CPU, or null while detached.
v60_cpu* bound_cpu();

// Services that generated code calls.
u32 svc_step();
void svc_yield();
void svc_dispatch_pc();
void svc_call(u64 address);
void* svc_lookup(u64 row);
void svc_leave(u64 row);
u32 svc_read8(u64 address);

// context.cpp and context_x64_sysv.S: the stack switch.

/// Builds a suspended context on [lowest, lowest + size) that runs entry(argument).
void make_context(context* out, void* lowest, std::size_t size, void (*entry)(u64), u64 argument);
/// Saves the running stack into *save and continues the one in *load.
void switch_context(context* save, const context* load) asm("qk_rec_switch_context");
/// The first code of a new context: calls the entry with its argument; traps
/// if the entry returns.
extern "C" void context_entry() asm("qk_rec_context_entry");

} // namespace rec
