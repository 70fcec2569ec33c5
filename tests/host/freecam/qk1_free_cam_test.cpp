// The free camera in the program, on the boot program's stage variant: eight
// fighter parts, the camera's object and a HUD tile on a stage. The test
// script switches it on, turns it and brings it back to the game's eye, and
// F4 switches it off and on; a path file flies round the fighters and ends
// the run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "core/board/boot_program.h"
#include "core/media/png_check.h"
#include "core/romset/temp_folder.h"
#include "host/qk1_process.h"

namespace {

namespace fs = std::filesystem;

struct stage_run {
    romset_test::temp_folder work{"qk_free_cam"};
    fs::path roms = work.path() / "roms";
    std::string kept_as;  ///< the prefix of the kept shots' names
    explicit stage_run(std::string prefix = "") : kept_as(std::move(prefix)) {
        boot_program::extras more;
        more.stage = true;
        more.marker = 0x5020F0;  // the stage's scene word
        boot_program::write_folder(roms, boot_program::main_image(0x1000000, more));
    }
    qk1_process::result run(std::vector<std::string> env) const {
        // The 3D on the CPU from the start (where Auto settles on this driver):
        // the camera's pictures are the CPU's either way.
        env.insert(env.end(), {qk1_process::step_hz, qk1_process::cpu_3d});
        return qk1_process::run(work.path(), {roms.string()}, qk1_process::env_with(std::move(env)));
    }
    /// A shot of the run, kept beside the test's pictures (its name prefixed).
    png_check::picture shot(const std::string& name) const {
        const fs::path from = work.path() / "build" / name;
        std::error_code ec;
        fs::create_directories(QK_FREECAM_PICTURES, ec);
        fs::copy_file(from, fs::path(QK_FREECAM_PICTURES) / (kept_as + name), fs::copy_options::overwrite_existing, ec);
        return png_check::read(from.string());
    }
};

u32 background_of(const png_check::picture& p) { return p.pixels[static_cast<std::size_t>(p.width / 2)]; }

u32 at(const png_check::picture& p, int x, int y) {
    return p.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)];
}

/// The runs [first, end) of part pixels (not the middle top's colour) along row y.
std::vector<std::pair<int, int>> row_runs(const png_check::picture& p, int y) {
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < p.width; ++x) {
        if (at(p, x, y) == background_of(p)) continue;
        if (runs.empty() || runs.back().second != x) runs.push_back({x, x});
        runs.back().second = x + 1;
    }
    return runs;
}

/// Part pixels in column x: neither the background nor the HUD.
int column_height(const png_check::picture& p, int x) {
    int n = 0;
    for (int y = 0; y < p.height; ++y) {
        const u32 c = at(p, x, y);
        n += c != background_of(p) && c != boot_program::hud_colour;
    }
    return n;
}

/// The shortest and tallest run of part pixels over the columns that show one.
std::pair<int, int> part_heights(const png_check::picture& p) {
    int low = 0, high = 0;
    for (int x = 0; x < p.width; ++x) {
        const int n = column_height(p, x);
        if (n == 0) continue;
        low = low == 0 ? n : std::min(low, n);
        high = std::max(high, n);
    }
    return {low, high};
}

/// Where the game's view puts the stage in a picture: the eight parts span
/// world x -195 .. 195 and y -20 .. 20 at depth 200, one unit a screen pixel.
struct stage_place {
    double centre_x = 0, centre_y = 0;  ///< the picture's pixel of the view's centre
    double scale_x = 0, scale_y = 0;    ///< picture pixels per screen pixel
    int row = 0;                        ///< the parts' middle row
};

stage_place place_of(const png_check::picture& game) {
    stage_place s;
    s.row = game.height / 2;
    const auto runs = row_runs(game, s.row);
    if (runs.size() != 8) return s;
    s.centre_x = (runs.front().first + runs.back().second) / 2.0;
    s.scale_x = (runs.back().second - runs.front().first) / 390.0;
    const int x = (runs.front().first + runs.front().second) / 2;
    int top = s.row, bottom = s.row;
    while (top > 0 && at(game, x, top - 1) != background_of(game)) --top;
    while (bottom + 1 < game.height && at(game, x, bottom + 1) != background_of(game)) ++bottom;
    s.centre_y = (top + bottom + 1) / 2.0;
    s.scale_y = (bottom + 1 - top) / 40.0;
    return s;
}

/// Pixels of `shot` that differ from `game` away from the game picture's edges
/// (no neighbour within a pixel of another colour), the HUD tile's aside.
int differences_off_edges(const png_check::picture& game, const png_check::picture& shot) {
    if (game.width != shot.width || game.height != shot.height) return -1;
    int n = 0;
    for (int y = 0; y < game.height; ++y)
        for (int x = 0; x < game.width; ++x) {
            const u32 c = at(game, x, y);
            if (at(shot, x, y) == c || c == boot_program::hud_colour) continue;
            bool edge = false;
            for (int v = std::max(y - 1, 0); v <= std::min(y + 1, game.height - 1); ++v)
                for (int u = std::max(x - 1, 0); u <= std::min(x + 1, game.width - 1); ++u) edge |= at(game, u, v) != c;
            n += !edge;
        }
    return n;
}

/// The HUD tile's pixels, and their box [x0, x1) x [y0, y1).
struct hud_pixels {
    int count = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

hud_pixels hud_of(const png_check::picture& p) {
    hud_pixels h{0, p.width, p.height, 0, 0};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (at(p, x, y) == boot_program::hud_colour) {
                ++h.count;
                h.x0 = std::min(h.x0, x);
                h.y0 = std::min(h.y0, y);
                h.x1 = std::max(h.x1, x + 1);
                h.y1 = std::max(h.y1, y + 1);
            }
    return h;
}

/// The test's own projection of the game's eye (0, 0, -200) turned to the
/// right: the picture column of world x on the parts' plane (z 0), and the
/// depth there.
struct turned_eye {
    double s, c;
    explicit turned_eye(double yaw_degrees)
        : s(std::sin(yaw_degrees * std::numbers::pi / 180)), c(std::cos(yaw_degrees * std::numbers::pi / 180)) {}
    double depth(double x) const { return x * s + 200 * c; }
    double column(const stage_place& p, double x) const {
        return p.centre_x + p.scale_x * 200 * (x * c - 200 * s) / depth(x);
    }
};

TEST(Qk1FreeCam, TheScriptHidesTheHudTurnsAndComesBackAndF4FindsTheGamesEye) {
    const stage_run f;
    // The scene is still, so the shot at 36 is the run without the camera. The
    // script switches it on, turns 10 degrees and goes back to the game's eye;
    // F4 switches it off at 64 and on again at 68.
    const qk1_process::result keys = f.run(
        {"QK_QUIT_AFTER=76", "QK_EVENTS_AT=64:f4,68:f4",
         "QK_TEST_FREECAM=shot@36,on@40,shot@44,yaw@48=10,shot@52,reset@56,shot@60,shot@66,shot@72",
         "QK_LOG_FREECAM=1"});
    ASSERT_EQ(keys.exit_code, 0) << keys.output;
    for (const char* line : {"test: pass 40: free camera on\nfree camera: on\n", "test: pass 44: free camera shot\n",
                             "test: pass 48: free camera yaw\n", "test: pass 56: free camera reset\n",
                             "test: pass 64: f4\n", "free camera: off\n", "test: pass 68: f4\n"})
        EXPECT_TRUE(keys.says(line)) << line << keys.output;
    EXPECT_EQ(keys.count_lines("free camera: on"), 2) << keys.output;
    EXPECT_TRUE(keys.says("anchor 000300 game eye 0.000 0.000 -200.000 yaw 0.00 pitch 0.00, free eye 0.000 0.000 "
                          "-200.000 yaw 0.00 pitch 0.00, zoom 200, free 200"))
        << keys.output;
    EXPECT_TRUE(keys.says("free eye 0.000 0.000 -200.000 yaw 10.00 pitch 0.00")) << keys.output;

    const png_check::picture game = f.shot("freecam_36.png");
    ASSERT_TRUE(game.ok) << game.error;
    const stage_place place = place_of(game);
    ASSERT_GT(place.scale_x, 0) << "eight parts in the game's view";
    EXPECT_NEAR(place.scale_y, place.scale_x, 0.01);
    // The HUD tile shows in the game's view: 8 x 8 screen pixels, whole, at its column.
    const hud_pixels hud = hud_of(game);
    ASSERT_GT(hud.count, 0);
    EXPECT_EQ(hud.count, (hud.x1 - hud.x0) * (hud.y1 - hud.y0));
    EXPECT_NEAR(hud.x1 - hud.x0, 8 * place.scale_x, 0.5);
    EXPECT_NEAR(hud.y1 - hud.y0, 8 * place.scale_y, 0.5);
    EXPECT_NEAR(hud.x0, place.centre_x + place.scale_x * (8 * boot_program::hud_column - 248), 1.0);

    // From the game's eye (the script's, its reset, and F4's) the picture is
    // the game's within a pixel along edges, without the HUD; off, it is the game's.
    for (const char* name : {"freecam_44.png", "freecam_60.png", "freecam_72.png"}) {
        const png_check::picture shot = f.shot(name);
        ASSERT_TRUE(shot.ok) << name << shot.error;
        EXPECT_EQ(differences_off_edges(game, shot), 0) << name;
        EXPECT_EQ(hud_of(shot).count, 0) << name;
        for (int y = hud.y0; y < hud.y1; ++y)
            for (int x = hud.x0; x < hud.x1; ++x) ASSERT_EQ(at(shot, x, y), background_of(game)) << name;
        EXPECT_EQ(row_runs(shot, place.row).size(), 8u) << name;
    }
    const png_check::picture off = f.shot("freecam_66.png");
    ASSERT_TRUE(off.ok) << off.error;
    EXPECT_EQ(off.pixels, game.pixels);

    // Turned 10 degrees, each part seen whole stands where the projection puts
    // it: its columns along the middle row, and its height near both sides.
    const png_check::picture turned = f.shot("freecam_52.png");
    ASSERT_TRUE(turned.ok) << turned.error;
    EXPECT_EQ(hud_of(turned).count, 0);
    const turned_eye eye(10);
    const auto runs = row_runs(turned, place.row);
    int checked = 0;
    for (int i = 0; i < 8; ++i) {
        const double x = -175.0 + 50.0 * i;
        const double first = eye.column(place, x - 20), end = eye.column(place, x + 20);
        if (first < 1 || end > turned.width - 1) continue;
        ++checked;
        const auto run = std::find_if(runs.begin(), runs.end(), [&](const auto& r) {
            return std::abs(r.first - first) <= 2 && std::abs(r.second - end) <= 2;
        });
        ASSERT_TRUE(run != runs.end()) << "part " << i << " at " << first << " .. " << end;
        for (const int column : {run->first + 1, run->second - 2}) {
            const double world_x = x - 20 + 40.0 * (column + 0.5 - first) / (end - first);
            EXPECT_NEAR(column_height(turned, column), place.scale_y * 40 * 200 / eye.depth(world_x), 2.5)
                << "part " << i << " column " << column;
        }
    }
    EXPECT_GE(checked, 6);
    // Nothing else shows on the row: every run is some part's.
    for (const auto& r : runs) {
        bool part = false;
        for (int i = 0; i < 8; ++i) {
            const double x = -175.0 + 50.0 * i;
            part |= r.first < eye.column(place, x + 20) && r.second > eye.column(place, x - 20);
        }
        EXPECT_TRUE(part) << r.first << " .. " << r.second;
    }
}

TEST(Qk1FreeCam, APathFliesRoundTheFighters) {
    const stage_run f("path_");
    // The path: on at 30, round the fighters from 40 to 80, quit at 90.
    const fs::path path = f.work.path() / "path.txt";
    std::ofstream(path) << "notoast\nkey 0 game lookat game\nkey 35 game lookat fighters\n"
                           "orbit 40 80 through 60\nat 30 on\nat 90 quit\n";
    const qk1_process::result flown = f.run({"QK_QUIT_AFTER=400", "QK_TEST_FREECAM_PATH=" + path.string(),
                                             "QK_TEST_FREECAM_PATH_LOG=1", "QK_TEST_FREECAM=shot@20,shot@60"});
    ASSERT_EQ(flown.exit_code, 0) << flown.output;
    EXPECT_TRUE(flown.says("(test) the free camera's path: 2 keys, 1 orbits, 2 events\n")) << flown.output;
    EXPECT_TRUE(flown.says("(test) the free camera's path: on at 30 (frame ")) << flown.output;
    EXPECT_TRUE(flown.says("(test) the free camera's path: quit at 90 (frame ")) << flown.output;
    EXPECT_TRUE(flown.says("; 2 fighters found\n")) << flown.output;
    EXPECT_FALSE(flown.says("test: pass 399")) << "the path ended the run";
    const png_check::picture before = f.shot("freecam_20.png"), side = f.shot("freecam_60.png");
    ASSERT_TRUE(before.ok && side.ok) << before.error << side.error;
    // Seen from the side, the near parts stand taller than the far ones; from the game's eye all are alike.
    const auto [low, high] = part_heights(side);
    EXPECT_GT(low, 0);
    EXPECT_GT(high, low * 3 / 2);
    const auto [game_low, game_high] = part_heights(before);
    EXPECT_GT(game_low, 0);
    EXPECT_EQ(game_low, game_high);
}

} // namespace
