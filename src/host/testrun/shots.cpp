/*
 * Decides which pictures a test run writes, builds their names and counts the ones that fail. The
 * free functions work from their arguments alone; test_picture_files holds the state, two counts
 * that write and lost raise and finish turns into the run's result.
 */
#include "host/testrun/shots.h"

#include <cstdio>

#include "host/files/picture_files.h"

bool capture_due(std::size_t entry, const script_marks& range) {
    // The range is half-open: from 10 to 12 captures entries 10 and 11, and at 12 capture_over
    // ends the run.
    return range.rec_from != script_marks::unset && entry >= range.rec_from && entry < range.rec_to;
}

bool capture_over(std::size_t entry, const script_marks& range) {
    return range.rec_to != script_marks::unset && entry >= range.rec_to;
}

std::string capture_name(const std::string& folder, int number) {
    // Sixteen bytes fit even the longest int: 11 characters, ".png" and the terminator.
    char name[16];
    std::snprintf(name, sizeof name, "%05d.png", number);
    return folder + "/" + name;
}

std::vector<std::string> freecam_shot_names(const std::vector<freecam_event>& events, u64 pass) {
    std::vector<std::string> names;
    for (const freecam_event& e : events)
        if (e.name == "shot" && e.frame >= 0 && static_cast<u64>(e.frame) == pass)
            names.push_back("build/freecam_" + std::to_string(e.frame) + ".png");
    return names;
}

const char* window_shot_name(u64 pass, int quit_after, int shot_at) {
    // n is a number of passes, so 100 means pass 99; 0 or less matches no pass.
    const auto last_pass_of = [pass](int n) { return n > 0 && pass == static_cast<u64>(n) - 1; };
    if (last_pass_of(shot_at)) return "build/host_window_at.png";
    if (last_pass_of(quit_after)) return "build/host_window.png";
    return nullptr;
}

bool test_picture_files::write(const std::string& path, const u32* pixels, int width, int height) {
    // Test pictures are read back as soon as the run ends: no wait for the disk.
    std::string error;
    if (save_png_file(path, pixels, width, height, false, error)) {
        ++m_written;
        return true;
    }
    lost(path, error.c_str());
    return false;
}

void test_picture_files::lost(const std::string& path, const char* why) {
    if (m_failures++ == 0) std::fprintf(stderr, "test: couldn't write %s (%s)\n", path.c_str(), why);
}

bool test_picture_files::finish() const {
    if (m_failures == 0) return true;
    std::fprintf(stderr, "test: %d of %d pictures couldn't be written\n", m_failures, m_failures + m_written);
    return false;
}
