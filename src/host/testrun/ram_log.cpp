/*
 * Hashes the board's memory and save state into a text line at frame counts divisible by 30, 0
 * included.
 */
#include "host/testrun/ram_log.h"

#include <cstdlib>

#include "core/board/kestrel.h"
#include "host/game/game_saves.h"

void ram_log::write(kestrel& board, u64 frames_done) {
    if (!m_tried) {
        m_tried = true;
        // A file that can't be opened leaves the log off for the run.
        if (const char* path = std::getenv("QK_TEST_RAM_LOG")) m_file.reset(std::fopen(path, "w"));
    }
    if (!m_file || frames_done % 30 != 0) return;
    // -1 stands for a RAM B too small to reach this offset.
    const int byte = board.ram_b.size() > 0x1138 ? board.ram_b[0x1138] : -1;
    board.save_state(m_state);
    std::fprintf(m_file.get(), "%llu %016llx %d %016llx\n", static_cast<unsigned long long>(frames_done),
                 static_cast<unsigned long long>(fnv_step(fnv_basis, board.ram_b)), byte,
                 static_cast<unsigned long long>(fnv_step(fnv_basis, m_state)));
    // Flushed per line, so a crash loses no line already written.
    std::fflush(m_file.get());
}
