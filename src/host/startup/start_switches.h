#pragma once
// The environment switches start-up reads, nearly all for scripted tests and
// diagnostics: one record, filled group by group at the start-up step that
// needs each, and the four lists the frame loop's test input and online tests
// use. A switch counts as set when it exists, whatever its value; numbers read
// as atoi and strtoll read them, so a value that does not start with a number
// is 0, and a number too large for its type saturates.

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/types.h"
#include "host/frame/frame_pacing.h"

/// One entry of the virtual test stick's list (QK_TEST_VJOY).
struct vjoy_entry {
    u8 action = 0;   ///< the piece's first character
    s32 number = 0;  ///< atoi of the text after it
    s64 frame = 0;   ///< strtoll of the text after the first '@'
    bool operator==(const vjoy_entry&) const = default;
};

/// One entry of the test events at passes (QK_EVENTS_AT).
struct timed_event {
    s64 pass = 0;
    std::string name;  ///< at most 31 characters
    bool operator==(const timed_event&) const = default;
};

/// The test resize (QK_TEST_RESIZE): a window size, and a place when given, set in one pass.
struct resize_switch {
    int w = 0;
    int h = 0;
    bool placed = false;
    int x = 0;
    int y = 0;
    s64 at = 0;  ///< the resize happens in the pass numbered at - 1
    bool operator==(const resize_switch&) const = default;
};

/// One entry of the free camera's test events (QK_TEST_FREECAM).
struct freecam_event {
    s64 frame = -1;
    std::string name;
    std::array<double, 3> numbers{};
    bool operator==(const freecam_event&) const = default;
};

/// One entry of the online tests' timed story (QK1_TEST_STORY_AT).
struct story_entry {
    u64 ms = 0;
    std::string text;
    bool operator==(const story_entry&) const = default;
};

/// A test window size (QK_WINDOW).
struct window_size_switch {
    int w = 0;
    int h = 0;
};

// start_switches.cpp

/// A switch's number as an int: leading blanks, a sign and digits, else 0;
/// out of range saturates to the int's limits.
int switch_int(const char* text);
/// The same as a 64-bit number (strtoll).
s64 switch_int64(const char* text);

/// QK_MENU_KEYS: the value cut at commas, every non-empty piece in order.
std::vector<std::string> parse_menu_keys(std::string_view value);
/// QK_TEST_VJOY: pieces of two or more characters holding '@'; others skipped.
std::vector<vjoy_entry> parse_vjoy_list(std::string_view value);
/// QK_EVENTS_AT: "pass:name" entries between commas; an entry that does not
/// read as a number, a colon and a name is skipped up to the next comma.
std::vector<timed_event> parse_events_at(std::string_view value);
/// QK_TEST_RESIZE: "WxH+X+Y@N" or "WxH@N"; none when neither form reads.
std::optional<resize_switch> parse_resize_switch(const char* value);
/// QK_TEST_FREECAM: "name@frame[=n[,n[,n]]]" entries; reading stops at the
/// first entry that does not match.
std::vector<freecam_event> parse_freecam_events(const std::string& value);
/// QK1_TEST_STORY_AT: "seconds:text" pieces; pieces without ':' skipped.
std::vector<story_entry> parse_story_list(std::string_view value);
/// QK_3D over the renderer_3d setting: "cpu" 0, "gpu" 1, anything else 2.
int renderer_3d_switch(std::string_view value);
/// QK_WINDOW's "%dx%d"; none unless both numbers read.
std::optional<window_size_switch> parse_window_switch(const char* value);

/// What start-up reads of the environment, each group at its step.
struct start_switches {
    // read_first: before the command line.
    bool hidden = false;  ///< QK_HIDDEN: no dialog, a hidden window, no sound
    std::string script;   ///< QK_SCRIPT: the scripted test's file

    // read_folders: the data folder's rules and the ROM folder's choice.
    std::optional<std::string> data;  ///< QK_DATA
    std::optional<std::string> keep;  ///< QK_KEEP
    std::string roms;                 ///< QK_ROMS

    // read_run: a test run, the handheld defaults, the update check's address,
    // the 3D renderer and the chime's test file.
    bool quit_after_set = false;  ///< QK_QUIT_AFTER exists: a test run
    int quit_after = -1;          ///< its number; -1 unset
    bool save = false;            ///< QK_SAVE: saves at exit even in a test run
    bool handheld = false;        ///< QK_HANDHELD: fullscreen and 16:10 before settings.ini
    std::optional<std::string> update_url;  ///< QK1_UPDATE_URL
    std::optional<int> renderer_3d;         ///< QK_3D's choice
    std::string chime_wav;                  ///< QK_TEST_CHIME_WAV

    // read_platform: the test stick and the test window size.
    bool vjoy_set = false;     ///< QK_TEST_VJOY exists
    bool attach_stick = false; ///< ... and holds no 'p'
    std::optional<window_size_switch> window;  ///< QK_WINDOW

    // read_after_window: the GPU check, statistics, test load, free camera path, Rooms.
    int gpu_check = 0;             ///< QK_GPU_CHECK; 0 off
    bool perf = false;             ///< QK_PERF
    std::array<double, 2> test_load{};  ///< QK_TEST_LOAD "%lf:%lf"
    std::string freecam_path;      ///< QK_TEST_FREECAM_PATH
    std::optional<std::string> room2_ready;  ///< QK1_ROOM2_READY
    std::optional<int> room2_regather_ms;    ///< QK1_ROOM2_REGATHER_S, at least 5 s
    std::optional<int> watch_over_ms;        ///< QK1_TEST_WATCH_OVER_S, at least 5 s

    // read_loop: the frame loop's test input.
    std::vector<std::string> menu_keys;   ///< QK_MENU_KEYS
    std::vector<vjoy_entry> vjoy_list;    ///< QK_TEST_VJOY
    std::vector<timed_event> events_at;   ///< QK_EVENTS_AT
    std::optional<resize_switch> resize;  ///< QK_TEST_RESIZE
    bool window_log = false;              ///< QK_TEST_WINDOW_LOG

    // read_late: just before the loop.
    pacing_switches pacing;          ///< the pacing's own, QK_TEST_SCREEN_HZ and _KEEP among them
    std::optional<std::string> record;  ///< QK_RECORD: the recording's folder
    s64 record_from = 0;             ///< QK_RECORD_FROM
    s64 record_to = std::numeric_limits<s64>::max();  ///< QK_RECORD_TO
    int record_hz = 60;              ///< QK_RECORD_HZ, 1..240
    std::string capture;             ///< QK_CAPTURE: the captures' folder; empty none
    int shot_at = -1;                ///< QK_SHOT_AT: the window's picture in the pass before; -1 unset
    bool room2_spam_start = false;   ///< QK1_ROOM2_SPAM_START
    std::vector<freecam_event> freecam;  ///< QK_TEST_FREECAM

    void read_first();
    void read_folders();
    void read_run();
    void read_platform();
    void read_after_window();
    void read_loop();
    void read_late();

    /// Shut-down's rule: a test run with a count of 0 or more saves nothing unless QK_SAVE.
    bool saves_at_exit() const { return quit_after < 0 || save; }
};

// Read once per process, on first use, behind a thread-safe static.

/// QK_TRACE: the trace file's path; empty when unset.
const std::string& trace_switch();
/// QK_NO_GAME_THREAD: frames are never posted to the game thread.
bool no_game_thread_switch();
/// QK1_TEST_STORY_AT's list.
const std::vector<story_entry>& story_switch();
