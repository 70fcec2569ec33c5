// Reset and power-on. A reset brings the devices and the processor back to
// their start and leaves the memories alone; power-on first restores every
// memory to what it holds when the board is switched on.

#include <algorithm>

#include "core/board/io_board.h"
#include "core/board/kestrel.h"
#include "core/sound/ksaudio.h"

void kestrel::reset() {
    boot_frame = static_cast<s64>(frame_counter);

    clock_held = false;
    forget_looks_boot_state();
    hold_if_booting();

    forget_video_boot_state();
    forget_smooth_boot_state();

    rom_bank = rom_bank_base;
    refresh_pages();
    list_written = {-1, -1};

    cpu.set_irq_line(0);

    cxu_glue_reset();
    cxu.reset();
    reset_cxu_lle();

    irq_level = 0;
    irq_pending = 0;
    irq_mask = 0xFF;
    sound_reply_delay = 0;
    sound_next = sound_out = sound_reply = -1;
    sound_out_delay = 0;

    if (sound) sound->reset();
    if (io) {
        std::fill(io_shared.begin(), io_shared.end(), 0);
        io->reset();
    }
    cpu.reset();
}

void kestrel::power_on() {
    std::fill(ram_a.begin(), ram_a.end(), 0xFF);
    std::fill(ram_b.begin(), ram_b.end(), 0);
    for (std::vector<u16>& list : lists) std::fill(list.begin(), list.end(), 0);
    std::fill(palette_ram.begin(), palette_ram.end(), 0);
    std::fill(colour_table.begin(), colour_table.end(), 0);
    std::fill(palette_rgb.begin(), palette_rgb.end(), 0);

    std::fill(tiles.tile_ram.begin(), tiles.tile_ram.end(), 0);
    std::fill(tiles.char_ram.begin(), tiles.char_ram.end(), 0);
    ++tiles.char_changes;
    tiles.full_refresh = true;

    std::fill(io_shared.begin(), io_shared.end(), 0);
    input_ports = {0xFF, 0xFF, 0xFF, 0x00};

    standin_command = 0;
    standin_busy = 0;
    timer_period = {};
    timer_readback = {};
    latch_e00006 = 0;
    list_control = {};
    cxu_last_read = 0;
    cxu_fifo_latch = 0;
    cxu.power_on();
    ranking_snapshot.valid = false;
    timer_count = {};

    // A new model starts with its RAMs cleared.
    if (lle) make_cxu_lle(cxu_program);

    reset();
}
