#include <cstdint>
#include <cstring>

#include "core/rec/runtime.h"

namespace rec {
namespace {

// The frame qk_rec_switch_context pops (see context_x64_sysv.S).
struct new_frame {
    u32 mxcsr;
    u16 x87_control;
    u16 filler;
    u64 r15, r14, r13, r12, rbx, rbp;
    u64 return_address;
};
static_assert(sizeof(new_frame) == 64);

} // namespace

void make_context(context* out, void* lowest, std::size_t size, void (*entry)(u64), u64 argument) {
    const std::uintptr_t top = (reinterpret_cast<std::uintptr_t>(lowest) + size) & ~std::uintptr_t{15};
    auto* frame = reinterpret_cast<new_frame*>(top - sizeof(new_frame));
    std::memset(frame, 0, sizeof *frame);
    frame->mxcsr = 0x1F80;        // all exceptions masked, round to nearest
    frame->x87_control = 0x037F;  // all exceptions masked, 64-bit precision, round to nearest
    frame->r12 = reinterpret_cast<u64>(entry);
    frame->r13 = argument;
    frame->return_address = reinterpret_cast<u64>(&context_entry);
    out->stack_pointer = frame;
}

} // namespace rec
