#include "core/board/kestrel.h"

#include <utility>

#include "core/board/io_board.h"
#include "core/board/kestrel_cxu_lle.h"
#include "core/sound/ksaudio.h"

kestrel::kestrel(regions&& images)
    : maincpu(std::move(images.maincpu)),
      copro_tables(std::move(images.copro_tables)),
      polygons(std::move(images.polygons)),
      sndcpu(std::move(images.sndcpu)),
      pcm1(std::move(images.pcm1)),
      pcm2(std::move(images.pcm2)),
      cxu_program(std::move(images.cxu_program)),
      ioboard(std::move(images.ioboard)) {
    // Moved-from vectors are empty in practice but not by promise.
    images = regions{};

    // The V60 record is set up by its own constructor: its own cycle count,
    // no callbacks, this board for fetches, memory and ports, reset PC 0xFFFFF0.
    cpu.m_irq_ack = [this] { return ack_irq(); };
    // The table bytes never move while the board lives.
    cxu.attach(copro_tables);

    frame_bitmap.allocate(496, 384);
    init_3d();

    if (!cxu_program.empty() && !env_defined("QK_CXU_SIM")) make_cxu_lle(cxu_program);
    if (!ioboard.empty() && !env_defined("QK_IO_STANDIN")) io = std::make_unique<io_board>(ioboard, io_shared.data());

    if (maincpu.size() > 0xFFFFFF) {
        const auto top = maincpu.begin() + rom_top_offset;
        rom_top_copy.assign(top, top + rom_top_size);
    }
    rom_identity = rom_identity_hash();
    refresh_pages();
}

kestrel::~kestrel() = default;

void kestrel::make_sound_board() {
    sound.reset(); // the earlier board, if any, goes first
    sound = std::make_unique<ksaudio>(sndcpu, pcm1, pcm2);
    sound->reset();
}

void kestrel::set_volumes(float music, float effects) {
    if (!sound) return;
    sound->gains = {music, effects};
}

void kestrel::park_io_board(bool park) {
    if (park) {
        if (io) io_parked = std::move(io);
    } else {
        if (io_parked) io = std::move(io_parked);
    }
}

int kestrel::ack_irq() {
    for (int n = 0; n < 8; ++n) {
        if (irq_pending & (1u << n)) {
            irq_level = n;
            return n;
        }
    }
    return irq_level & 0xFF;
}
