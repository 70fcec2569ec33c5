#include "core/cxu/cxu_calls.h"
#include "core/cxu/cxu_sim.h"


void cxu_sim::attach(std::span<const u8> tables) {
    in.set_on_push([this, tables] { dispatch(tables); });
}

void cxu_sim::dispatch(std::span<const u8> tables) {
    // Words that opcode 98 discards are those that arrive after it, so the
    // skip only runs at the start of a dispatch.
    if (skip_target != 0) {
        while (skip_count < skip_target) {
            if (in.empty()) return;
            in.pop();
            ++skip_count;
        }
        if (skip_count == skip_target) skip_count = skip_target = 0;
    }
    while (!in.empty()) {
        const cxu_call* call = cxu_call_of(in.peek());
        if (!call) {
            // Dropped alone; what follows is decoded when the next word arrives.
            in.pop();
            return;
        }
        if (in.size() < 1u + call->argc) return;
        in.pop();
        call->run(*this, tables);
    }
}

