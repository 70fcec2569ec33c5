// qk_romset_tool: imports the ROM set from zips and writes the eight ROM
// folder files (maincpu.bin ...) that the program loads from a folder.
//   qk_romset_tool OUT_FOLDER QK_ZIP [KESTRELIO_ZIP]
// Exit codes: 0 written, 1 the set did not import, 2 usage, 3 a file not written.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/romset/host_paths.h"
#include "core/romset/regions.h"
#include "core/romset/rom_files.h"
#include "core/romset/rom_import.h"

namespace {

/// Writes a whole file and commits it to disk.
bool write_file(const std::filesystem::path& path, const std::vector<u8>& bytes, std::string& error) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            error = "couldn't write " + path.string();
            return false;
        }
    }
    const std::u8string text = path.u8string();
    if (!sync_file(std::string(text.begin(), text.end()))) {
        error = "couldn't write " + path.string() + " to the disk";
        return false;
    }
    return true;
}

/// The images are staged in a folder of their own inside the target and
/// renamed into place only when all eight are on disk: a run that fails
/// (disk full, say) leaves the folder's older set whole.
class staging_folder {
public:
    explicit staging_folder(std::filesystem::path path) : m_path(std::move(path)) {}
    ~staging_folder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    staging_folder(const staging_folder&) = delete;
    staging_folder& operator=(const staging_folder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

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
    const staging_folder stage(out / ".romset.tmp");
    std::filesystem::remove_all(stage.path(), ec);
    std::filesystem::create_directories(stage.path(), ec);
    if (ec) {
        std::fprintf(stderr, "couldn't make the folder %s: %s\n", stage.path().string().c_str(),
                     ec.message().c_str());
        return 3;
    }
    for (const rom_region_info& info : rom_region_table) {
        // Empty optional images are written too, so that an older file of a
        // previous run cannot stand in for them.
        std::string error;
        if (!write_file(stage.path() / info.file, set.regions.*info.member, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 3;
        }
    }
    for (const rom_region_info& info : rom_region_table) {
        std::filesystem::rename(stage.path() / info.file, out / info.file, ec);
        if (ec) {
            std::fprintf(stderr, "couldn't write %s: %s\n", (out / info.file).string().c_str(),
                         ec.message().c_str());
            return 3;
        }
        std::printf("%s: %zu bytes\n", info.file, (set.regions.*info.member).size());
    }
    return 0;
}
