#pragma once
// Small MB86233 programs shared by the tests and the benchmark.

#include <vector>

#include "core/cxu/mb86233_asm.h"

namespace mb86233_programs {

using namespace mb86233_asm;

/// Dot product of n (1..256) words at data[a] and data[0x200 + b], pushed to the
/// output FIFO (data 0x400); then the program waits in place. The repeated
/// multiply-accumulate is pipelined: each step adds the product of two steps
/// before, so two more steps drain the pipe.
inline std::vector<u32> dot_product(u32 n, u32 a, u32 b) {
    const u32 self = 13;
    return {
        ldi(r_base0, a),
        ldi(r_base1, b),
        ldi(r_idx0, 0),
        ldi(r_idx1, 0),
        clear(true, true, true),
        ldi(r_prd, 0),
        repeat(n),
        lab(a_fmac, ld_data_b, indexed(via::base_idx, 1), indexed(via::base_idx, 1)),
        lab(a_fmac, ld_data_b, direct(0), direct(0)),
        lab(a_fadd_prd, ld_data_b, direct(0), direct(0)),
        ldi(r_base1, 0x400),
        ldi(r_idx1, 0),
        xfer(a_none, x_reg_to_data, r_dst, indexed(via::base_idx, 0)),
        jump(self),
    };
}

/// An endless multiply-accumulate over 256 words at data[0] and data[0x200]:
/// 256 repeated steps and two control words per pass.
inline std::vector<u32> mac_forever() {
    return {
        ldi(r_base0, 0),
        ldi(r_base1, 0),
        ldi(r_masksel, 5), // 256-word ring
        repeat(0),
        lab(a_fmac, ld_data_b, indexed(via::base_masked, 1), indexed(via::base_masked, 1)),
        jump(3),
    };
}

} // namespace mb86233_programs
