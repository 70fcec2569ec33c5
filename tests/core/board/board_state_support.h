#pragma once
// Helpers for the board's save-state tests: saving, loading with the log
// captured, the sections' offsets, and a board scrambled into a state far
// from its start with every value one the checks accept.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/board/kestrel.h"
#include "core/board/kestrel_cxu_lle.h"
#include "core/common/byte_order.h"
#include "core/common/state_io.h"

namespace board_test {

inline std::vector<u8> save(kestrel& b) {
    std::vector<u8> out;
    b.save_state(out);
    return out;
}

inline std::vector<state_section> sections_of(kestrel& b) {
    std::vector<u8> out;
    std::vector<state_section> list;
    b.save_state(out, &list);
    return list;
}

/// The offset of a labelled section; fails the test when there is none.
inline u64 offset_of(const std::vector<state_section>& list, const std::string& label) {
    for (const state_section& s : list)
        if (label == s.label) return s.offset;
    ADD_FAILURE() << "no section " << label;
    return 0;
}

struct load_result {
    bool ok = false;
    std::string log;
};

inline load_result load(kestrel& b, const std::vector<u8>& bytes) {
    ::testing::internal::CaptureStderr();
    load_result r;
    r.ok = b.load_state(bytes.data(), bytes.size());
    r.log = ::testing::internal::GetCapturedStderr();
    return r;
}

inline std::string not_taken(const char* why, const char* label) {
    return std::string("kestrel: a state not taken (") + why + ", " + label + ")\n";
}

/// A little generator for scrambling, the same on every machine.
struct scrambler {
    u64 s;
    u32 next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<u32>(s >> 33);
    }
    template <typename M>
    void fill(M& m) {
        for (auto& v : m) v = static_cast<std::remove_reference_t<decltype(v)>>(next());
    }
};

/// Every saved member away from its start, within what the checks accept.
inline void scramble(kestrel& b, u64 seed) {
    scrambler g{seed};
    b.frame_counter = 1000 + g.next() % 1000;
    g.fill(b.cpu.m_reg);
    b.cpu.m_flag_cy = 8;
    b.cpu.m_flag_ov = 4;
    b.cpu.m_flag_s = 2;
    b.cpu.m_flag_z = 1;
    b.cpu.m_irq_line = 1;
    b.cpu.m_retry = 1;
    *b.cpu.m_cycles_ptr = -300;
    g.fill(b.ram_a);
    g.fill(b.ram_b);
    g.fill(b.lists[0]);
    g.fill(b.lists[1]);
    b.list_control = {0x48, 0x12};
    b.list_written = {-1, static_cast<s64>(b.frame_counter) - 3};
    g.fill(b.palette_ram);
    g.fill(b.colour_table);
    g.fill(b.tiles.tile_ram);
    g.fill(b.tiles.char_ram);
    b.rom_bank = 0x1500000;
    g.fill(b.io_shared);
    b.input_ports = {0xFE, 0xFD, 0xFC, 0x01};
    b.standin_command = 3;
    b.standin_busy = 12345;
    b.timer_period = {16, 3};
    b.timer_readback = {2, 1};
    b.timer_count = {-20, 4000};
    b.latch_e00006 = 0x55AA;
    b.irq_pending = 0x09;
    b.irq_mask = 0xF0;
    b.irq_level = 3;
    b.sound_next = 7, b.sound_out = -1, b.sound_reply = 255;
    b.sound_out_delay = 100, b.sound_reply_delay = -5;
    b.cxu_address = 0x8123;
    b.cxu_data_latch = g.next();
    b.cxu_last_read = g.next();
    b.cxu_fifo_latch = g.next();
    b.boot_frame = static_cast<s64>(b.frame_counter) - 77;
    g.fill(b.ranking_snapshot.table);
    b.ranking_snapshot.valid = true;
    b.clock_held = true;
    if (b.lle) {
        kestrel::cxu_lle& m = *b.lle;
        g.fill(m.ram_a);
        g.fill(m.ram_b);
        g.fill(m.data_ram);
        g.fill(m.reg);
        for (int i = 0; i < 3; ++i) m.fifo_in.push(g.next());
        m.fifo_out.push(g.next());
        m.core.pc = 0x123;
        m.core.rstack[2] = 0x45;
    } else {
        // Popped words leave the rings turned, which the stream must not show.
        b.cxu.in.set_on_push({});
        for (int i = 0; i < 5; ++i) b.cxu.in.push(g.next());
        b.cxu.in.pop();
        b.cxu.attach(b.copro_tables);
        b.cxu.out.push(g.next());
        b.cxu.depth = 32;
        b.cxu.m[3] = 1.5f;
        g.fill(b.cxu.ram);
        b.cxu.ram_pointer = 0x1234;
    }
}

} // namespace board_test
