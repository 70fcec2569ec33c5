#include "host/files/screenshots.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/romset/host_paths.h"
#include "host/files/host_files.h"
#include "host/files/picture_files.h"

screenshot_status screenshot_file_status(const std::string& path) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(make_path(path), ec);
    if (ec && st.type() != std::filesystem::file_type::not_found) return screenshot_status::unknown;
    return st.type() == std::filesystem::file_type::not_found ? screenshot_status::absent : screenshot_status::present;
}

std::string next_screenshot_name(const std::string& folder, int& counter,
                                 screenshot_status (*status)(const std::string&)) {
    for (;;) {
        ++counter;
        char name[32];
        std::snprintf(name, sizeof name, "/qk_%04d.png", counter);
        const std::string path = folder + name;
        // A name whose file can't be looked at, or the last number, is taken as it is.
        if (status(path) != screenshot_status::present || counter > 9998) return path;
    }
}

void screenshots::take(const std::string& data_folder, const u32* pixels, int w, int h) {
    const std::string folder = data_folder + "/Screenshots";
    make_folders(folder);
    const std::string path = next_screenshot_name(folder, m_counter, screenshot_file_status);
    // A full disk leaves no cut picture under the name: the file appears whole or not at all.
    std::string error;
    if (!save_png_file(path, pixels, w, h, true, error))
        std::fprintf(stderr, "screenshot: couldn't save %s (%s)\n", path.c_str(), error.c_str());
}
