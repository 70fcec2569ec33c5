#include "core/romset/rom_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "core/romset/host_paths.h"

namespace {

/// What opening a ROM path found.
enum class open_result { ok, absent, not_a_file, unopenable };

open_result open_rom_file(std::string_view path, std::ifstream& file) {
    const std::filesystem::path p = make_path(path);
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(p, ec);
    if (st.type() == std::filesystem::file_type::not_found) return open_result::absent;
    if (st.type() == std::filesystem::file_type::directory) return open_result::absent; // never reads
    // A pipe or a device would block the read or never end: only plain files are images.
    if (!ec && st.type() != std::filesystem::file_type::regular) return open_result::not_a_file;
    file.open(p, std::ios::binary);
    return file.is_open() ? open_result::ok : open_result::unopenable;
}

} // namespace

bool try_read_rom_file(std::string_view path, std::vector<u8>& out, std::string& error, std::size_t room) {
    out.clear();
    std::ifstream file;
    switch (open_rom_file(path, file)) {
    case open_result::ok: break;
    case open_result::absent:
        error = "missing " + std::string(path) + " (run tools/romset.py on your qk.zip)";
        return false;
    case open_result::not_a_file:
        error = std::string(path) + " is not a regular file, so it can't be a ROM image";
        return false;
    case open_result::unopenable:
        error = "couldn't open " + std::string(path) + ": " + std::generic_category().message(errno);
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
    // Room for the padding too: a short image is padded where it lies, never moved.
    out.reserve(std::max(static_cast<std::size_t>(size), room));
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
            // optional: absent, unopenable or not a plain file means empty
            if (open_rom_file(path, probe) != open_result::ok) continue;
        }
        if (!try_read_rom_file(path, image, result.error, info.size)) return result;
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
