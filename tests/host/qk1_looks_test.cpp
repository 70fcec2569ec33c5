// The looks' code patches through the program: a ROM folder with the boot
// program and the looks' tables and code sites as the game has them. Giving
// player 1 a Random fighter on the Cheats page puts the patches in, and the
// restart makes the game's native code again; a Random fighter from the
// start patches before the first build, so the code is made once.
//
// The boot program's looks variant through the program: the players' parts
// drawn from their records in their fighters' colours, the looks' names on
// the plates, the model dump, one seed's picture byte for byte, and Vexel's
// colour on the reference looks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/board/boot_program.h"
#include "core/looks/looks_boot.h"
#include "core/media/png_check.h"
#include "core/romset/temp_folder.h"
#include "net/json.h"
#include "qk1_process.h"

namespace {

namespace fs = std::filesystem;
using romset_test::temp_folder;

struct looks_folder {
    temp_folder work{"qk_looks"};
    fs::path roms = work.path() / "roms";
    looks_folder() {
        boot_program::write_folder(roms, looks_fixture::boot_tables({}, looks_fixture::game_order()).b.img.rom);
    }
    /// Runs the passes: the keys fall from pass 29 on, one every 6 passes.
    qk1_process::result run(const std::string& keys, int passes) const {
        std::vector<std::string> env =
            qk1_process::env_with({qk1_process::step_hz, "QK_QUIT_AFTER=" + std::to_string(passes)});
        if (!keys.empty()) env.push_back("QK_MENU_KEYS=" + keys);
        return qk1_process::run(work.path(), {roms.string()}, env);
    }
};

int builds(const qk1_process::result& r) {
    int n = 0;
    for (std::size_t at = r.output.find("varediiled "); at != std::string::npos; at = r.output.find("varediiled ", at + 1))
        if (at == 0 || r.output[at - 1] == '\n') ++n;
    return n;
}

TEST(Qk1Looks, ARandomFighterPatchesTheCodeAndTheRestartMakesItAgain) {
    {
        looks_folder f;
        // Cheats is the eighth root row and opens on player 1's fighter: Right
        // makes it Random; closing the menu restarts the game.
        const qk1_process::result r = f.run("esc,down,down,down,down,down,down,down,enter,right,esc,esc", 29 + 6 * 12 + 30);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_TRUE(r.says("the game restarts")) << r.output;
        EXPECT_EQ(builds(r), 2) << r.output;
    }
    {
        looks_folder f;
        const std::string ini = "random_p1 = *\n";
        romset_test::write_file(f.roms / "settings.ini", {ini.begin(), ini.end()});
        const qk1_process::result r = f.run("", 30);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(builds(r), 1) << r.output;
    }
}

/// The looks variant's folder (its polygon ROM with it): the players' parts
/// drawn from their records, each fighter's in a colour of its own.
struct variant_folder {
    temp_folder work{"qk_looks_variant"};
    fs::path roms = work.path() / "roms";
    variant_folder() {
        const looks_fixture::table_set f = looks_fixture::looks_tables();
        boot_program::write_folder(roms, f.b.img.rom, f.b.img.polygons);
    }
    /// Runs 120 passes with the settings and the seed; the window's picture, kept as keep_as.
    png_check::picture run(const std::string& settings, int seed, const std::string& keep_as,
                           const std::vector<std::string>& more = {}) const {
        std::ofstream(roms / "settings.ini", std::ios::trunc) << settings;
        std::vector<std::string> env = qk1_process::env_with(
            {qk1_process::step_hz, qk1_process::cpu_3d, "QK_QUIT_AFTER=120", "QK_SEED=" + std::to_string(seed)});
        env.insert(env.end(), more.begin(), more.end());
        const fs::path png = work.path() / "build" / "host_window.png";
        fs::remove(png);
        const qk1_process::result r = qk1_process::run(work.path(), {roms.string()}, env);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        png_check::picture window = png_check::read(png.string());
        EXPECT_TRUE(window.ok) << window.error << "\n" << r.output;
        fs::create_directories(QK_HOST_PICTURES);
        if (window.ok) fs::copy_file(png, fs::path(QK_HOST_PICTURES) / keep_as, fs::copy_options::overwrite_existing);
        return window;
    }
};

/// What a window's picture shows: the plates' letters (white) on the left
/// and the right of its top quarter; below it, per half (0 upper, player 1's
/// row of parts; 1 lower, player 2's), the pixels of each fighter's colour,
/// of chrome (near grey, bluish) and of gold (near grey, warm).
struct shown {
    std::array<std::map<int, long>, 2> fighters;
    std::array<long, 2> chrome{}, gold{};
    std::array<long, 2> letters{};

    explicit shown(const png_check::picture& p) {
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const u32 rgb = p.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) +
                                         static_cast<std::size_t>(x)] & 0xFFFFFF;
                const int r = static_cast<int>(rgb >> 16), g = static_cast<int>(rgb >> 8 & 0xFF),
                          b = static_cast<int>(rgb & 0xFF);
                if (4 * y < p.height) {
                    if (rgb == 0xFFFFFF) ++letters[2 * x < p.width ? 0 : 1];
                    continue;
                }
                const std::size_t half = 2 * y < p.height ? 0 : 1;
                const int high = std::max({r, g, b}), low = std::min({r, g, b});
                if (const int f = looks_fixture::fighter_of_pixel(rgb); f >= 0) ++fighters[half][f];
                else if (high > 60 && high - low < 40 && b > r + 8) ++chrome[half];
                else if (high > 60 && high - low < 40 && r > b + 8) ++gold[half];
            }
    }
    std::set<int> fighters_of(std::size_t half) const {
        std::set<int> out;
        for (const auto& [f, n] : fighters[half]) out.insert(f);
        return out;
    }
};

TEST(Qk1LooksVariant, TheLooksShowThroughTheProgram) {
    variant_folder f;
    const int orvek = looks_fixture::fighter_index("ORVEK");
    // A random look for player 1: its parts from several fighters, its name on player 1's plate alone.
    const png_check::picture a = f.run("random_p1 = *\n", 77, "looks_variant_77.png", {"QK_DUMP_ZIRAVED=60:dump.txt"});
    const shown sa(a);
    EXPECT_EQ(sa.fighters_of(1), std::set<int>{orvek}) << "player 2 plays Orvek's own record";
    EXPECT_GT(sa.letters[0], 0);
    EXPECT_EQ(sa.letters[1], 0);

    // One JSON line per model player 1's record draws at frame 60, every line
    // parsed; each model's polygons step to its fighter's colour (0x1011 on).
    std::ifstream dump(f.work.path() / "dump.txt");
    std::set<std::string> tags;
    std::set<int> dumped_fighters;
    int lines = 0;
    for (std::string line; std::getline(dump, line); ++lines) {
        qknet::json::Value v;
        ASSERT_TRUE(qknet::json::parse(line, v)) << line;
        EXPECT_TRUE(tags.insert(v.get("tag").string()).second) << "one line per model: " << line;
        const auto& polygons = v.get("q").items;
        ASSERT_FALSE(polygons.empty()) << line;
        const int colour = static_cast<int>(polygons.back().items.at(4).number);
        EXPECT_TRUE(colour >= 0x1011 && colour <= 0x101F) << line;
        dumped_fighters.insert(colour - 0x1011);
    }
    EXPECT_EQ(lines, static_cast<int>(boot_program::looks_parts));
    EXPECT_GT(dumped_fighters.size(), 1u) << "the look's parts come from several fighters";

    // The same seed, the same picture, byte for byte; another seed, another look.
    const fs::path kept = fs::path(QK_HOST_PICTURES);
    const png_check::picture again = f.run("random_p1 = *\n", 77, "looks_variant_77_again.png");
    EXPECT_EQ(romset_test::read_file((kept / "looks_variant_77.png").string()),
              romset_test::read_file((kept / "looks_variant_77_again.png").string()));
    // Without the outfit's recolouring (its own switch) the look's parts show
    // in their source fighters' colours.
    const png_check::picture other = f.run("random_p1 = *\n", 78, "looks_variant_78.png", {"QK_OUTFIT=off"});
    EXPECT_NE(other.pixels, a.pixels);
    const shown so(other);
    EXPECT_GT(so.fighters_of(0).size(), 1u);
    EXPECT_EQ(so.chrome[0] + so.gold[0], 0);
    EXPECT_GT(so.letters[0], 0);
}

TEST(Qk1LooksVariant, VexelsColourOnTheReferenceLooks) {
    variant_folder f;
    // Both players on Vexel's record (preset 7): chrome, player 2 gold, both gold.
    const struct {
        int vexel_colour;
        std::array<bool, 2> gold;
    } cases[] = {{0, {false, false}}, {1, {false, true}}, {2, {true, true}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vexel_colour);
        const png_check::picture p =
            f.run("random_p1 = #7\nrandom_p2 = #7\nvexel_colour = " + std::to_string(c.vexel_colour) + "\n", 77,
                  "looks_vexel_" + std::to_string(c.vexel_colour) + ".png");
        const shown s(p);
        for (std::size_t half = 0; half < 2; ++half) {
            SCOPED_TRACE(half);
            EXPECT_TRUE(s.fighters[half].empty()) << "no part in its fighter's own colour";
            EXPECT_GT(c.gold[half] ? s.gold[half] : s.chrome[half], 0);
            EXPECT_EQ(c.gold[half] ? s.chrome[half] : s.gold[half], 0);
        }
        EXPECT_GT(s.letters[0], 0);
        EXPECT_GT(s.letters[1], 0);
    }
}

} // namespace
