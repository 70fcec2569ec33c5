// libFuzzer target over the zip reader, and (built with QK_FUZZ_IMPORT) over
// the ROM set import of whatever archive opens.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/romset/rom_chips.h"
#include "core/romset/rom_import.h"
#include "core/romset/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zip_reader z;
    if (!z.open_memory(std::vector<u8>(data, data + size))) return 0;
    std::vector<u8> out;
#ifndef QK_FUZZ_IMPORT
    for (const zip_entry& e : z.entries)
        if (z.extract(e, out) && out.size() != e.size) __builtin_trap();
#else
    // The import builds 57 MiB of images: only archives holding a chip of the
    // set are worth that.
    bool has_chip = false;
    for (const zip_entry& e : z.entries)
        for (const rom_chip& c : rom_chips) has_chip |= e.crc32 == c.crc32;
    if (!has_chip) return 0;
    const rom_import_result r = import_rom_set_from(std::span<const zip_reader>(&z, 1));
    if (r.ok != r.error.empty() || (r.ok && r.regions.maincpu.size() != 0x2000000)) __builtin_trap();
#endif
    return 0;
}
