#pragma once
// Which pictures a scripted test run leaves behind, and under which names:
// the numbered captures of the test script's recorded range, the free
// camera's shots, and the window's pictures at the last or a chosen pass.

#include <cstddef>
#include <string>
#include <vector>

#include "core/common/types.h"
#include "host/startup/start_switches.h"
#include "host/testrun/test_script.h"

// shots.cpp

/// The script's next entry lies in the range: this pass's picture is captured.
bool capture_due(std::size_t entry, const script_marks& range);
/// The script reached a set end of the range: the capture run ends.
bool capture_over(std::size_t entry, const script_marks& range);
/// "<folder>/00042.png".
std::string capture_name(const std::string& folder, int number);
/// "build/freecam_<n>.png" for each "shot" entry of the free camera's list at this pass.
std::vector<std::string> freecam_shot_names(const std::vector<freecam_event>& events, u64 pass);
/// The window's picture of this pass: "build/host_window_at.png" at the pass
/// before shot_at (also when the last pass of a quit_after run falls there),
/// "build/host_window.png" in that last pass; null in every other pass.
const char* window_shot_name(u64 pass, int quit_after, int shot_at);

/// The test run's picture files (captures, window and free camera shots, the
/// board's last picture): each written whole or not at all. The first failure
/// is logged with its reason, every one is counted, and a run that lost any
/// ends with a line and a failure.
class test_picture_files {
public:
    /// Writes one picture; false when it couldn't be.
    bool write(const std::string& path, const u32* pixels, int width, int height);
    /// Counts a picture that couldn't even be read back, as lost.
    void lost(const std::string& path, const char* why);
    /// At the run's end: one line when pictures were lost; true when none was.
    bool finish() const;
    int failures() const { return m_failures; }

private:
    int m_written = 0;
    int m_failures = 0;
};
