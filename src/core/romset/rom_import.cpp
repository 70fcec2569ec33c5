#include "core/romset/rom_import.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "core/romset/rom_chips.h"

namespace {

/// An entry and the zip it lies in.
struct found_entry {
    const zip_reader* zip = nullptr;
    const zip_entry* entry = nullptr;
};

/// First by CRC-32 and name (or second name), then by CRC-32 alone; zips in
/// order, entries in central-directory order.
found_entry find_entry(std::span<const zip_reader> zips, u32 crc, std::string_view name,
                       std::string_view second_name) {
    for (const zip_reader& z : zips)
        for (const zip_entry& e : z.entries)
            if (e.crc32 == crc && (e.name == name || (!second_name.empty() && e.name == second_name)))
                return {&z, &e};
    for (const zip_reader& z : zips)
        for (const zip_entry& e : z.entries)
            if (e.crc32 == crc) return {&z, &e};
    return {};
}

bool has_other_version(std::span<const zip_reader> zips, u32 crc, std::string_view name) {
    for (const zip_reader& z : zips)
        for (const zip_entry& e : z.entries)
            if (e.name == name && e.crc32 != crc) return true;
    return false;
}

rom_import_result failure(std::string error) {
    rom_import_result r;
    r.error = std::move(error);
    return r;
}

std::string missing_message(const std::vector<std::string>& missing) {
    std::string text = "This isn't a complete Ringfall arcade set (\"qk\"). Missing: ";
    const std::size_t listed = missing.size() < 4 ? missing.size() : 4;
    for (std::size_t i = 0; i < listed; ++i) {
        if (i > 0) text += ", ";
        text += missing[i];
    }
    if (missing.size() > listed) text += " and " + std::to_string(missing.size() - listed) + " more";
    return text + ".";
}

enum class program_found { yes, absent, damaged };

/// Extracts a program kept whole (out is unspecified unless found).
program_found take_program(std::span<const zip_reader> zips, const rom_program& program, std::vector<u8>& out) {
    const found_entry f = find_entry(zips, program.crc32, program.name, {});
    if (!f.entry) return program_found::absent;
    return f.zip->extract(*f.entry, out) ? program_found::yes : program_found::damaged;
}

std::string damaged_message(std::string_view name) {
    return "The zip's copy of " + std::string(name) + " is damaged.";
}

} // namespace

rom_import_result import_rom_set(const std::vector<std::string>& paths) {
    std::vector<zip_reader> zips;
    zips.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        zip_reader z;
        if (!z.open(paths[i])) {
            const std::string error = "Couldn't read " + paths[i] + " as a zip file.";
            if (i == 0) return failure(error);
            // The zips after the set's own (the I/O board's) are optional: a
            // damaged one must not cost the player the game.
            std::fprintf(stderr, "%s Going on without it.\n", error.c_str());
            continue;
        }
        zips.push_back(std::move(z));
    }
    return import_rom_set_from(zips);
}

rom_import_result import_rom_set_from(std::span<const zip_reader> zips) {
    std::vector<std::vector<u8>> images;
    images.reserve(rom_images.size());
    for (const rom_image& img : rom_images) images.emplace_back(img.size, img.fill);

    std::vector<u8> scratch;
    std::vector<std::string> missing;
    for (const rom_chip& chip : rom_chips) {
        const found_entry f = find_entry(zips, chip.crc32, chip.name, chip.second_name);
        if (f.entry) {
            if (!f.zip->extract(*f.entry, scratch))
                return failure(damaged_message(chip.name));
            place_chip(images[chip.image], chip.offset, chip.layout, scratch);
        } else {
            std::string item(chip.name);
            if (has_other_version(zips, chip.crc32, chip.name)) item += " (a different version)";
            missing.push_back(std::move(item));
        }
    }
    if (!missing.empty()) return failure(missing_message(missing));

    rom_import_result result;
    for (std::size_t i = 0; i < rom_images.size(); ++i)
        if (rom_images[i].region >= 0)
            result.regions.*rom_region_table[rom_images[i].region].member = std::move(images[i]);

    const program_found cxu = take_program(zips, rom_cxu_program, result.regions.cxu_program);
    // A copy that is there but fails its check is damaged, not missing: the
    // player needs to know the file is bad, not that a newer set is needed.
    if (cxu == program_found::damaged) return failure(damaged_message(rom_cxu_program.name));
    if (cxu == program_found::absent)
        return failure("Your qk.zip is missing " + std::string(rom_cxu_program.name) +
                       " (the CXU chip's program). Newer arcade sets include it: use one of those, or add the "
                       "file to your qk.zip.");
    // The I/O board is optional: without it the board serves its ports itself.
    if (take_program(zips, rom_ioboard_program, result.regions.ioboard) != program_found::yes)
        result.regions.ioboard.clear();

    result.ok = true;
    return result;
}

bool zip_has_rom_set(std::string_view path) {
    zip_reader z;
    if (!z.open(path)) return false;
    for (const zip_entry& e : z.entries)
        if (e.crc32 == rom_marker_crc32) return true;
    return false;
}
