#include "core/romset/rom_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "core/romset/host_paths.h"

namespace {

bool open_rom_file(std::string_view path, std::ifstream& file) {
    const std::filesystem::path p = make_path(path);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) return false; // opens on some systems, never reads
    file.open(p, std::ios::binary);
    return file.is_open();
}

} // namespace

bool try_read_rom_file(std::string_view path, std::vector<u8>& out, std::string& error) {
    out.clear();
    std::ifstream file;
    if (!open_rom_file(path, file)) {
        error = "missing " + std::string(path) + " (run tools/romset.py on your qk.zip)";
        return false;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    if (!file || end < 0) {
        error = "couldn't read " + std::string(path);
        return false;
    }
    const u64 size = static_cast<u64>(end);
    if (size > rom_file_limit) {
        error = std::string(path) + " is too large for a ROM image (" + std::to_string(size) + " bytes)";
        return false;
    }
    out.assign(static_cast<std::size_t>(size), 0);
    file.seekg(0, std::ios::beg);
    file.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size));
    if (static_cast<u64>(file.gcount()) != size) {
        error = "couldn't read all of " + std::string(path) + " (" + std::to_string(file.gcount()) + " of " +
                std::to_string(size) + " bytes)";
        out.clear();
        return false;
    }
    return true;
}

rom_folder_result try_load_rom_folder(std::string_view folder) {
    rom_folder_result result;
    for (int i = 0; i < static_cast<int>(rom_region_table.size()); ++i) {
        const rom_region_info& info = rom_region_table[i];
        // Plain concatenation: a folder ending in '/' gives "//", which is harmless.
        const std::string path = std::string(folder) + "/" + info.file;
        std::vector<u8>& image = result.regions.*info.member;
        if (i >= rom_required_regions) {
            std::ifstream probe;
            if (!open_rom_file(path, probe)) continue; // optional: absent or unopenable means empty
        }
        if (!try_read_rom_file(path, image, result.error)) return result;
        if (image.size() < info.size) {
            // The board, the sound board and the coprocessor index these images
            // up to the size the import makes; pad like the import would.
            std::fprintf(stderr, "ROM folder: %s has %llu bytes, fewer than %llu: padded with 0x%02X\n",
                         path.c_str(), static_cast<unsigned long long>(image.size()),
                         static_cast<unsigned long long>(info.size), info.fill);
            image.resize(info.size, info.fill);
        }
    }
    result.ok = true;
    return result;
}

void rom_folder_fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(1);
}

std::vector<u8> read_rom_file(std::string_view path) {
    std::vector<u8> bytes;
    std::string error;
    if (!try_read_rom_file(path, bytes, error)) rom_folder_fail(error);
    return bytes;
}

kestrel_regions load_rom_folder(std::string_view folder) {
    rom_folder_result result = try_load_rom_folder(folder);
    if (!result.ok) rom_folder_fail(result.error);
    return std::move(result.regions);
}
