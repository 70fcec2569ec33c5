// The 68000's memory map: the program in two windows, RAM, the link to the
// main board, the sample banks and the three sound chips' ports.

#include "m68k.h"

#include "core/sound/ksaudio.h"
#include "core/sound/ksaudio_fm.h"

namespace {

// The program image's offset for a 68000 address, or -1 outside both windows.
s32 program_offset(u32 address) {
    if (address < 0x40000) return static_cast<s32>(address);
    if (address >= 0x80000 && address < 0xA0000) return static_cast<s32>(address - 0x60000);
    return -1;
}

bool in_ram(u32 address) { return (address & 0xFF0000) == 0xF00000; }

// The sound program's image is read unbounded on the board; here an image
// shorter than the windows reads as the padding the ROM folder adds (0).
u8 program_byte(const std::vector<u8>& program, s32 offset) {
    return static_cast<std::size_t>(offset) < program.size() ? program[offset] : 0;
}

} // namespace

u8 ksaudio::read_samples(const std::vector<u8>& rom, u32 bank, u32 address) const {
    // The upper three of the chip's four 1 MiB windows show the banked MiB.
    const u32 offset = (address & 0x300000) ? bank * 0x100000 + (address & 0xFFFFF) : address & 0x3FFFFF;
    return offset < rom.size() ? rom[offset] : 0;
}

u8 ksaudio::read8(u32 address) {
    address &= 0xFFFFFF;
    if (const s32 offset = program_offset(address); offset >= 0) return program_byte(program, offset);
    if (in_ram(address)) return ram[address & 0xFFFF];
    if (!(address & 1)) return 0xFF;
    switch (address) {
    case 0xC20001: { // takes the command and lowers the interrupt
        const u8 command = pending >= 0 ? static_cast<u8>(pending) : 0;
        pending = -1;
        m68k_set_irq(0);
        return command;
    }
    case 0xC20003:
        return pending >= 0 ? 0x87 : 0x85;
    case 0xC40001: case 0xC40003: case 0xC40005: case 0xC40007:
        return pcm_a.read((address >> 1) & 3);
    case 0xC60001: case 0xC60003: case 0xC60005: case 0xC60007:
        return pcm_b.read((address >> 1) & 3);
    case 0xD00001: case 0xD00003: case 0xD00005: case 0xD00007:
        return fm->chip.read((address >> 1) & 3);
    default:
        return 0xFF;
    }
}

void ksaudio::write8(u32 address, u8 value) {
    address &= 0xFFFFFF;
    if (in_ram(address)) {
        ram[address & 0xFFFF] = value;
        return;
    }
    switch (address) {
    case 0xC20001:
        replies.push_back(value);
        break;
    case 0xC50001:
        bank_a = value & 3;
        break;
    case 0xC70001:
        bank_b = value & 3;
        break;
    case 0xC40001: case 0xC40003: case 0xC40005: case 0xC40007:
        pcm_a.write((address >> 1) & 3, value);
        break;
    case 0xC60001: case 0xC60003: case 0xC60005: case 0xC60007:
        pcm_b.write((address >> 1) & 3, value);
        break;
    case 0xD00001: case 0xD00003: case 0xD00005: case 0xD00007:
        fm->chip.write((address >> 1) & 3, value);
        break;
    default: // ROM, 0xC20003 and the rest take nothing
        break;
    }
}

u16 ksaudio::read16(u32 address) {
    address &= 0xFFFFFE;
    if (const s32 offset = program_offset(address); offset >= 0)
        return static_cast<u16>((program_byte(program, offset) << 8) | program_byte(program, offset + 1));
    if (in_ram(address)) return static_cast<u16>((ram[address & 0xFFFF] << 8) | ram[(address & 0xFFFF) + 1]);
    return static_cast<u16>(0xFF00 | read8(address + 1));
}

void ksaudio::write16(u32 address, u16 value) {
    address &= 0xFFFFFE;
    if (program_offset(address) >= 0) return; // ROM
    if (in_ram(address)) {
        ram[address & 0xFFFF] = static_cast<u8>(value >> 8);
        ram[(address & 0xFFFF) + 1] = static_cast<u8>(value);
        return;
    }
    if (address == 0xC50000) {
        bank_a = value & 3;
    } else if (address == 0xC70000) {
        bank_b = value & 3;
    } else {
        write8(address + 1, static_cast<u8>(value)); // the high byte has no lane here
    }
}
