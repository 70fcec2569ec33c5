// The free camera's test paths: reading files (running times, orbits, events,
// numbers, bad lines, long lines, binary bytes) and playing them (key curves,
// angle unwrapping, orbits, the aim, the smoothed centre, the path's clock and
// events through the control).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include <unistd.h>

#include "core/board/board_fixture.h"
#include "host/freecam/free_cam_control.h"
#include "host/freecam/free_cam_path.h"

namespace {

constexpr f64 deg = std::numbers::pi / 180.0;

// A path file for one load. ctest runs these tests side by side, so each test
// and process writes its own file; it goes when the load is done.
struct path_file {
    std::string path;
    path_file(const std::string& name, const std::string& text) {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        path = (std::filesystem::temp_directory_path() /
                ("qk_free_cam_" + name + "_" + test + "_" + std::to_string(::getpid())))
                   .string();
        std::ofstream(path, std::ios::binary) << text;
    }
    path_file(const path_file&) = delete;
    path_file& operator=(const path_file&) = delete;
    ~path_file() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    operator const std::string&() const { return path; }
};

path_file write_path(const std::string& name, const std::string& text) { return {name, text}; }

TEST(FreeCamPathLoad, LinesGiveKeysOrbitsAndEventsOrARefusal) {
    struct row {
        const char* name;
        std::string text;
        bool ok;
        std::string error;  // after the file name
        std::vector<f64> key_times;
        std::vector<std::array<f64, 2>> orbit_spans;
        std::vector<std::pair<f64, std::string>> events;
    };
    const std::string key100 = "key 100 rel 300 0 60 lookat fighters\n";
    const row rows[] = {
        {"relative times", key100 + "key +30 rel 300 180 60 lookat fighters\nat +0 quit\n", true, "", {100, 130}, {},
         {{130, "quit"}}},
        {"an orbit moves the running time to its end",
         key100 + "key +30 game lookat game\norbit +0 +240 through 360\nat +5 done\n", true, "", {100, 130},
         {{{130, 370}}}, {{375, "done"}}},
        {"an orbit that ends before it starts", "orbit 100 50 through 90\n", false, " line 1: not understood"},
        {"an orbit's unknown option", "orbit 0 10 through 90 size 3\n", false, " line 1: not understood"},
        {"an orbit without through", "orbit 0 10 round 90\n", false, " line 1: not understood"},
        {"comments, blank lines and words after a key",
         "# a path\n\n \t \r\nkey 5 game lookat game # the game's view\nkey 6 pos 1 2 3 look 10 20 and more\n", true,
         "", {5, 6}},
        {"a key without its look", "key 5 game look 10\n", false, " line 1: not understood"},
        {"a key too short", "key 5 rel 1 2 3 lookat\n", false, " line 1: not understood"},
        {"a look that is neither", "key 5 game lookat sky\n", false, " line 1: not understood"},
        {"aim takes one number", "aim 20\naim 1 2\n", false, " line 2: not understood"},
        {"at takes a time and a name", "at 5\n", false, " line 1: not understood"},
        {"an unknown first word", "key 1 game lookat game\nfly 2\n", false, " line 2: not understood", {1}},
        {"binary bytes", std::string("key 1 game lookat game\n\x01\x02\x00\xff\n", 28), false,
         " line 2: not understood", {1}},
        {"a line longer than 511 characters is cut, its rest skipped",
         "aim 5" + std::string(600, ' ') + "6\nat 3 x\n", true, "", {}, {}, {{3, "x"}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const path_file file = write_path("load", r.text);
        free_cam_path p;
        EXPECT_EQ(p.load(file), r.ok);
        EXPECT_EQ(p.loaded, r.ok);
        EXPECT_EQ(p.error, r.ok ? "" : file.path + r.error);
        std::vector<f64> times;
        for (const auto& k : p.keys) times.push_back(k.time);
        EXPECT_EQ(times, r.key_times);
        std::vector<std::array<f64, 2>> spans;
        for (const auto& o : p.orbits) spans.push_back({o.start, o.end});
        EXPECT_EQ(spans, r.orbit_spans);
        std::vector<std::pair<f64, std::string>> events;
        for (const auto& e : p.events) events.emplace_back(e.time, e.name);
        EXPECT_EQ(events, r.events);
    }
    free_cam_path missing;
    EXPECT_FALSE(missing.load("/nonexistent/path.txt"));
    EXPECT_EQ(missing.error, "can't open /nonexistent/path.txt");
}

TEST(FreeCamPathLoad, NumbersAreDecimalOnlyAndAnglesDegrees) {
    free_cam_path p;
    ASSERT_TRUE(p.load(write_path("numbers", "notoast at all\naim -2.5e1\nkey nan pos inf 0x10 1e2 look 90 -45\n"
                                             "key 7 rel 10 180 +3 lookat game\norbit 0 10 through 90 radius\n"
                                             "orbit 10 +5 through -30 height 4 radius 50\n")));
    EXPECT_TRUE(p.no_toasts);
    EXPECT_EQ(p.aim, -25.0f);
    ASSERT_EQ(p.keys.size(), 2u);
    EXPECT_EQ(p.keys[0].time, 0);
    EXPECT_EQ(p.keys[0].position, free_cam_path::position_pos);
    EXPECT_EQ(p.keys[0].p, (free_cam_path::vec3{0, 0, 100}));
    EXPECT_EQ(p.keys[0].look, free_cam_path::look_angles);
    EXPECT_FLOAT_EQ(p.keys[0].look_yaw, 90 * 0.017453292f);
    EXPECT_FLOAT_EQ(p.keys[0].look_pitch, -45 * 0.017453292f);
    EXPECT_EQ(p.keys[1].p[2], 3.0f);
    ASSERT_EQ(p.orbits.size(), 2u);
    EXPECT_FALSE(p.orbits[0].radius_given);
    EXPECT_TRUE(p.orbits[1].radius_given && p.orbits[1].height_given);
    EXPECT_EQ(p.orbits[1].end, 15);
    EXPECT_EQ(p.orbits[1].radius, 50.0f);
    EXPECT_FLOAT_EQ(p.orbits[1].turn, -30 * 0.017453292f);
}

/// A loaded path played about a centre at the origin, in the frame of base yaw 0.
struct player {
    free_cam_path p;
    free_cam_path::state s = free_cam_path::state::turned(0);
    free_cam_path::vec3 centre{0, 0, 0};
    free_cam_path::vec3 game_eye{0, 50, -200};

    explicit player(const std::string& text) { EXPECT_TRUE(p.load(write_path("play", text))) << p.error; }
    void at(f64 t, bool fighters = true) { p.play(s, game_eye, 0.1f, -0.05f, fighters ? &centre : nullptr, t); }
    /// The eye's rel coordinates about the centre, angle in degrees.
    std::array<f64, 3> rel() const {
        const free_cam_path::vec3 r = s.rel_of(s.eye, p.centre);
        return {r[0], r[1] / deg, r[2]};
    }
};

TEST(FreeCamPathPlay, KeysAnglesOrbitsAndLooksOverTime) {
    struct row {
        const char* what;
        std::string text;
        f64 t;
        std::array<f64, 3> rel;  // distance, angle (degrees), height
        f64 yaw, pitch;          // degrees
    };
    const f64 aim_pitch = std::atan2(20.0, 100.0) / deg;
    const row rows[] = {
        {"a rel key behind the centre looking at it", "key 0 rel 100 0 0 lookat fighters\n", 50, {100, 0, 0}, 0, 0},
        {"aim 20 looks above the centre", "aim 20\nkey 0 rel 100 0 0 lookat fighters\n", 5, {100, 0, 0}, 0,
         aim_pitch},
        {"170 then -170 turns by -340", "key 0 rel 100 170 0 look 0 0\nkey 10 rel 100 -170 0 look 0 0\n", 5,
         {100, 0, 0}, 0, 0},
        {"pos then rel turns the shorter way",
         "key 0 pos 17.3648178 0 98.4807753 look 0 0\nkey 10 rel 100 -170 0 look 0 0\n", 5, {100, 180, 0}, 0, 0},
        {"after the last key the look still follows the game", "key 0 rel 50 90 10 lookat game\n", 99, {50, 90, 10},
         0.1 / deg, -0.05 / deg},
        {"a game key takes the game's eye",
         "key 0 game lookat game\n", 1, {std::hypot(0, 200), 0, 50}, 0.1 / deg, -0.05 / deg},
        {"half-way through an orbit", "key 0 rel 100 0 0 lookat fighters\norbit 10 30 through 90 radius 200\n", 20,
         {150, 45, 0}, -45, 0},
        {"after an orbit with no key after it", "key 0 rel 100 0 0 lookat fighters\norbit 10 30 through 90\n", 40,
         {100, 90, 0}, -90, 0},
        {"a key inside an orbit is not used, one after it is",
         "key 0 rel 100 0 0 lookat fighters\norbit 10 30 through 90\nkey 20 rel 400 0 0 look 0 0\n"
         "key 40 rel 100 180 0 lookat fighters\n",
         40, {100, 180, 0}, 180, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        player pl(r.text);
        // Orbits take their start state from the picture in which they begin.
        for (f64 t = 0; t < r.t; t += 1) pl.at(t);
        pl.at(r.t);
        const std::array<f64, 3> rel = pl.rel();
        EXPECT_NEAR(rel[0], r.rel[0], 1e-2);
        EXPECT_NEAR(std::remainder(rel[1] - r.rel[1], 360.0), 0, 1e-2);
        EXPECT_NEAR(rel[2], r.rel[2], 1e-2);
        EXPECT_NEAR(std::remainder(pl.s.yaw / deg - r.yaw, 360.0), 0, 1e-2);
        EXPECT_NEAR(pl.s.pitch / deg, r.pitch, 1e-2);
    }
}

TEST(FreeCamPathPlay, TheEyeWaitsForAKeyAndForTheFighters) {
    player pl("key 10 rel 100 0 0 lookat fighters\n");
    pl.s.eye = {5, 6, 7};
    pl.s.yaw = 0.3f;
    pl.at(5);  // before the first key: left alone
    EXPECT_EQ(pl.s.eye, (free_cam_path::vec3{5, 6, 7}));
    EXPECT_EQ(pl.s.yaw, 0.3f);
    player blind("key 0 rel 100 0 0 lookat fighters\n");
    blind.s.eye = {5, 6, 7};
    blind.at(5, false);  // never saw the fighters: the eye stays
    EXPECT_EQ(blind.s.eye, (free_cam_path::vec3{5, 6, 7}));
    EXPECT_FALSE(blind.p.centre_known);
    // The centre is taken at once, then followed with a time constant of 14.
    blind.at(6);
    EXPECT_EQ(blind.p.centre, (free_cam_path::vec3{0, 0, 0}));
    blind.centre = {14, 0, 0};
    blind.at(20);
    EXPECT_NEAR(blind.p.centre[0], 14 * (1 - std::exp(-1.0)), 1e-4);
    blind.at(20, false);  // no centre this time: the smoothed one is kept
    EXPECT_NEAR(blind.p.centre[0], 14 * (1 - std::exp(-1.0)), 1e-4);
}

TEST(FreeCamPathPlay, TheControlRunsThePathsClockEventsAndHook) {
    std::unique_ptr<kestrel> board = board_test::make_board();
    u64 frames = 0, pass = 1;
    bool paused = false, running = true, present = false, menu = false;
    std::array<player_input_state, 2> pads{};
    free_cam_control fc(free_cam_host{*board, frames, pass, paused, running, present, pads, true, [&] { return menu; },
                                      [] { return 0; }, [](const std::string&, double) {}, [] {}});
    auto path = std::make_unique<free_cam_path>();
    ASSERT_TRUE(path->load(write_path("events", "notoast\nkey 0 rel 100 90 0 lookat fighters\nat 5 on\nat +5 pause\n"
                                                 "at +2 unpause\nat +0 hello\nat 20 quit\n")));
    fc.set_path(std::move(path));
    ASSERT_TRUE(board->free_cam_hook);
    std::string log;
    for (int i = 0; i < 40 && running; ++i) {
        testing::internal::CaptureStderr();
        fc.poll({});
        log += testing::internal::GetCapturedStderr();
        if (!paused) ++frames;  // a frame a pass unless paused
    }
    EXPECT_FALSE(running);
    EXPECT_EQ(fc.idle_count(), 2u);
    EXPECT_EQ(log,
              "(test) the free camera's path: on at 5 (frame 5)\nfree camera: on\n"
              "(test) the free camera's path: pause at 10 (frame 10)\n"
              "(test) the free camera's path: unpause at 12 (frame 10)\n"
              "(test) the free camera's path: hello at 12 (frame 10)\n"
              "(test) the free camera's path: quit at 20 (frame 18)\n");
    // The hook: base yaw from the game at the first call, positions about the fighters.
    kestrel::free_cam_pose pose{};
    kestrel::free_cam_scene scene;
    scene.game_yaw = std::numbers::pi / 2;
    scene.fighters_found = true;
    scene.centre_x = 10;
    board->free_cam_hook(pose, scene);
    // Angle 90 in a frame turned to yaw 90: right of the centre is world -z; looking back along +z.
    EXPECT_NEAR(pose.x, 10, 1e-3);
    EXPECT_NEAR(pose.z, -100, 1e-3);
    EXPECT_NEAR(pose.yaw, 0, 1e-5);
}

} // namespace
