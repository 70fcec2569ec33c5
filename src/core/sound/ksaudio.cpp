// The sound board's life, and the 68000 core's global side: the lock, the
// current board and the memory callbacks.

#include "core/sound/ksaudio.h"

#include <algorithm>
#include <mutex>

#include "core/sound/ksaudio_fm.h"
#include "m68k.h"

namespace {

// The 68000 core has one global state; this lock guards it and the board
// that the memory callbacks act on.
std::mutex cpu_lock;
ksaudio* current_board = nullptr;

ksaudio& current() { return *current_board; }

} // namespace

/// Holds the 68000 core for one board: takes the lock and, when another board
/// was current, keeps that board's registers and puts this board's back.
class ksaudio_lock {
public:
    explicit ksaudio_lock(ksaudio& board) : m_hold(cpu_lock) {
        if (current_board == &board) return;
        if (current_board) {
            m68k_get_context(current_board->m_cpu_context.data());
            current_board->m_context_saved = true;
        }
        if (board.m_context_saved) {
            m68k_set_context(board.m_cpu_context.data());
            board.m_context_saved = false;
        }
        current_board = &board;
    }

private:
    std::lock_guard<std::mutex> m_hold;
};

namespace {

u8 read_samples_a(const void* context, u32 address) {
    const auto& board = *static_cast<const ksaudio*>(context);
    return board.read_samples(board.samples_a, board.bank_a, address);
}

u8 read_samples_b(const void* context, u32 address) {
    const auto& board = *static_cast<const ksaudio*>(context);
    return board.read_samples(board.samples_b, board.bank_b, address);
}

void start_chip(polywave_device& chip, pcm_sample_reader reader) {
    chip.clock = 10'000'000;
    chip.slot_count = 28;
    chip.divider = 224; // 44642.857 samples a second
    chip.reader = reader;
    chip.start();
}

} // namespace

ksaudio::ksaudio(const std::vector<u8>& program_image, const std::vector<u8>& rom_a, const std::vector<u8>& rom_b)
    : program(program_image), samples_a(rom_a), samples_b(rom_b), ram(ram_size, 0), fm(std::make_unique<ym_glue>()) {
    const std::size_t words = (m68k_context_size() + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    m_cpu_context.resize(words);
    start_chip(pcm_a, {read_samples_a, this});
    start_chip(pcm_b, {read_samples_b, this});
    ksaudio_lock hold(*this);
    m68k_init();
    m68k_set_cpu_type(M68K_CPU_TYPE_68000);
}

ksaudio::~ksaudio() {
    std::lock_guard<std::mutex> hold(cpu_lock);
    if (current_board == this) current_board = nullptr;
}

void ksaudio::reset() {
    ksaudio_lock hold(*this);
    std::fill(ram.begin(), ram.end(), u8{0});
    commands.clear();
    replies.clear();
    pending = -1;
    bank_a = bank_b = 0;
    pcm_a.reset();
    pcm_b.reset();
    fm->chip.reset();
    m68k_pulse_reset();
    m68k_set_irq(0);
}

void ksaudio::run(double microseconds, std::vector<s16>& out) {
    ksaudio_lock hold(*this);
    run_locked(microseconds, out);
}

// The 68000's view of memory: 24-bit addresses; a long is two words, high first.
extern "C" {

unsigned int m68k_read_memory_8(unsigned int address) { return current().read8(address & 0xFFFFFF); }

unsigned int m68k_read_memory_16(unsigned int address) { return current().read16(address & 0xFFFFFF); }

unsigned int m68k_read_memory_32(unsigned int address) {
    ksaudio& b = current();
    return (static_cast<u32>(b.read16(address & 0xFFFFFF)) << 16) | b.read16((address + 2) & 0xFFFFFF);
}

unsigned int m68k_read_disassembler_16(unsigned int address) { return m68k_read_memory_16(address); }

unsigned int m68k_read_disassembler_32(unsigned int address) { return m68k_read_memory_32(address); }

void m68k_write_memory_8(unsigned int address, unsigned int value) {
    current().write8(address & 0xFFFFFF, static_cast<u8>(value));
}

void m68k_write_memory_16(unsigned int address, unsigned int value) {
    current().write16(address & 0xFFFFFF, static_cast<u16>(value));
}

void m68k_write_memory_32(unsigned int address, unsigned int value) {
    ksaudio& b = current();
    b.write16(address & 0xFFFFFF, static_cast<u16>(value >> 16));
    b.write16((address + 2) & 0xFFFFFF, static_cast<u16>(value));
}

} // extern "C"
