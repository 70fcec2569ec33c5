// qk_romset_tool: imports the ROM set from zips and writes the eight ROM
// folder files (maincpu.bin ...) that the program loads from a folder.
//   qk_romset_tool OUT_FOLDER QK_ZIP [KESTRELIO_ZIP]
// Exit codes: 0 written, 1 the set did not import, 2 usage, 3 a file not written.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/romset/host_paths.h"
#include "core/romset/regions.h"
#include "core/romset/rom_import.h"

namespace {

/// Writes the file whole through a temporary beside it, so that a failed run
/// never leaves a half-written image behind.
bool write_file(const std::filesystem::path& path, const std::vector<u8>& bytes, std::string& error) {
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            error = "couldn't write " + tmp.string();
            out.close();
            std::error_code ignored;
            std::filesystem::remove(tmp, ignored);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        error = "couldn't write " + path.string() + ": " + ec.message();
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: qk_romset_tool OUT_FOLDER QK_ZIP [KESTRELIO_ZIP]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::vector<std::string> zips(argv + 2, argv + argc);

    rom_import_result set = import_rom_set(zips);
    if (!set.ok) {
        std::fprintf(stderr, "%s\n", set.error.c_str());
        return 1;
    }

    const std::filesystem::path out = make_path(folder);
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec) {
        std::fprintf(stderr, "couldn't make the folder %s: %s\n", folder.c_str(), ec.message().c_str());
        return 3;
    }
    for (const rom_region_info& info : rom_region_table) {
        // Empty optional images are written too, so that an older file of a
        // previous run cannot stand in for them.
        const std::vector<u8>& image = set.regions.*info.member;
        std::string error;
        if (!write_file(out / info.file, image, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 3;
        }
        std::printf("%s: %zu bytes\n", info.file, image.size());
    }
    return 0;
}
