// The player's background pictures: which file of a name is read, the data
// folder's over the assets folder's, the log line of each picture taken, and
// files that can't be read, decoded or held, all made with ImageMagick.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/board/boot_program.h"
#include "core/board/kestrel.h"
#include "core/romset/romset_test_support.h"
#include "core/video/sky_support.h"
#include "host/picture/background_pictures.h"
#include "core/media/png_check.h"
#include "qk1_process.h"

namespace {

namespace fs = std::filesystem;
using romset_test::temp_folder;

/// Runs ImageMagick's convert with the arguments; the test fails when it does.
void convert(const std::string& args) {
    const std::string line = std::string(QK_CONVERT) + " " + args;
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

struct folders {
    temp_folder root{"qk_backgrounds"};
    fs::path assets = root.path() / "assets" / "backgrounds";
    fs::path data = root.path() / "data" / "backgrounds";
    folders() {
        fs::create_directories(assets);
        fs::create_directories(data);
    }
};

/// A board whose ROM holds one stage backdrop, lake_mountain.
std::unique_ptr<kestrel> lake_board() {
    return std::make_unique<kestrel>(boot_program::regions(sky_test::backdrop_image({{3, sky_test::numbered(4)}})));
}

std::string load_logged(kestrel& b, const fs::path& folder) {
    testing::internal::CaptureStderr();
    load_background_pictures(b, folder.string());
    return testing::internal::GetCapturedStderr();
}

const kestrel_video::sky_art& lake(const kestrel& b) { return b.sky.registry.at(0); }

TEST(BackgroundPictures, PngBeforeJpgBeforeJpegAndTheDataFoldersLast) {
    folders f;
    convert("-size 64x32 gradient:red-blue '" + (f.assets / "stage_lake_mountain.png").string() + "'");
    convert("-size 80x40 xc:green '" + (f.assets / "stage_lake_mountain.jpg").string() + "'");
    convert("-size 300x100 gradient:yellow-black '" + (f.assets / "title.jpeg").string() + "'");
    convert("-size 100x50 xc:white '" + (f.data / "stage_lake_mountain.jpeg").string() + "'");
    const auto b = lake_board();

    const std::string assets_log = load_logged(*b, f.assets);
    EXPECT_EQ(assets_log, "background: " + (f.assets / "stage_lake_mountain.png").string() + " (64x32)\n" +
                              "background: " + (f.assets / "title.jpeg").string() + " (300x100)\n");
    EXPECT_EQ(lake(*b).width, 64);
    EXPECT_FALSE(lake(*b).from_tiles);
    EXPECT_EQ(lake(*b).pixels[0] >> 16, 255u) << "red at the top, alpha dropped";
    EXPECT_EQ(lake(*b).pixels[0] >> 24, 0u);
    ASSERT_EQ(b->screen_arts.size(), 1u);
    EXPECT_EQ(b->screen_arts[0].width, 300);

    const std::string data_log = load_logged(*b, f.data);
    EXPECT_EQ(data_log, "background: " + (f.data / "stage_lake_mountain.jpeg").string() + " (100x50)\n");
    EXPECT_EQ(lake(*b).width, 100) << "the data folder's picture replaces the assets folder's";
    EXPECT_EQ(b->screen_arts.size(), 1u) << "the title stays";
}

TEST(BackgroundPictures, BrokenRefusedAndHugePicturesAreSkippedSilently) {
    folders f;
    // A PNG cut short: the JPG after it is taken.
    convert("-size 64x32 gradient:red-blue '" + (f.assets / "stage_lake_mountain.png").string() + "'");
    const fs::path png = f.assets / "stage_lake_mountain.png";
    fs::resize_file(png, fs::file_size(png) / 2);
    convert("-size 40x20 xc:blue '" + (f.assets / "stage_lake_mountain.jpg").string() + "'");
    // A stage the ROM has no backdrop for, and a screen picture cut to its header.
    convert("-size 20x20 xc:red '" + (f.assets / "stage_beach_clouds.png").string() + "'");
    convert("-size 300x100 xc:red '" + (f.assets / "select.png").string() + "'");
    fs::resize_file(f.assets / "select.png", 40);
    // A PNG whose header claims 30000 x 30000 pixels: never decoded.
    std::vector<u8> huge = romset_test::read_file(f.assets / "stage_beach_clouds.png");
    for (int i = 0; i < 2; ++i) {
        huge[16 + 4 * static_cast<std::size_t>(i)] = 0;
        huge[17 + 4 * static_cast<std::size_t>(i)] = 0;
        huge[18 + 4 * static_cast<std::size_t>(i)] = 0x75;
        huge[19 + 4 * static_cast<std::size_t>(i)] = 0x30;
    }
    romset_test::write_file(f.assets / "title.png", huge);
    EXPECT_FALSE(decode_picture((f.assets / "title.png").string()));

    const auto b = lake_board();
    const std::string log = load_logged(*b, f.assets);
    EXPECT_EQ(log, "background: " + (f.assets / "stage_lake_mountain.jpg").string() + " (40x20)\n");
    EXPECT_EQ(lake(*b).width, 40);
    EXPECT_TRUE(b->screen_arts.empty());
    EXPECT_EQ(load_logged(*b, f.root.path() / "no_such_folder"), "");
}

TEST(BackgroundPictures, SixteenBitAndGreyWithAlphaComeOutAsEightBitColour) {
    folders f;
    const fs::path deep = f.assets / "deep.png", grey = f.assets / "grey.png";
    convert("-size 16x8 gradient:'#ff0000'-'#0000ff' -depth 16 PNG48:'" + deep.string() + "'");
    convert("-size 16x8 xc:'rgba(128,128,128,0.25)' -colorspace Gray PNG:'" + grey.string() + "'");
    const std::optional<decoded_picture> d = decode_picture(deep.string());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->width, 16);
    EXPECT_EQ(d->height, 8);
    EXPECT_EQ(d->pixels.front(), 0xFF0000u);
    EXPECT_EQ(d->pixels.back(), 0x0000FFu);
    const std::optional<decoded_picture> g = decode_picture(grey.string());
    ASSERT_TRUE(g);
    for (const u32 p : g->pixels) {
        EXPECT_EQ(p >> 24, 0u) << "alpha dropped";
        EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);
        EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF);
    }
    EXPECT_FALSE(decode_picture((f.assets / "missing.png").string()));
}

TEST(BackgroundPictures, StartUpTakesTheDataFoldersPictures) {
    // A ROM folder (the data folder) whose program image holds one stage backdrop.
    temp_folder work("qk_background_run");
    const fs::path roms = work.path() / "roms";
    std::vector<u8> image = boot_program::main_image(0x1200000);
    std::fill(image.begin() + 0x1100000, image.end(), u8{0});
    sky_test::put_backdrop(image, 3, sky_test::numbered(4));
    boot_program::write_folder(roms, image);
    fs::create_directories(roms / "backgrounds");
    convert("-size 64x32 gradient:red-blue '" + (roms / "backgrounds" / "stage_lake_mountain.png").string() + "'");
    convert("-size 64x32 gradient:red-blue '" + (roms / "backgrounds" / "stage_night_city.png").string() + "'");
    std::vector<std::string> env = qk1_process::quiet_env();
    env.insert(env.end(), {"QK_STEP_HZ=57.52416014726185", qk1_process::cpu_3d, "QK_QUIT_AFTER=2"});
    const qk1_process::result r = qk1_process::run(work.path(), {roms.string()}, env);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.count_lines("background: " + (roms / "backgrounds" / "stage_lake_mountain.png").string() + " (64x32)"), 1)
        << r.output;
    EXPECT_FALSE(r.says("night_city")) << "a stage the ROM has no backdrop for: dropped silently";
}

/// A program of its own for the board: it copies a panorama's first 64
/// columns into tile map 2 (rows 6 on) and the palette its colours use, as a
/// game copies a backdrop, writes the stage's scene word and waits.
struct backdrop_run {
    static constexpr u32 map_table = 0xFF0000;
    static constexpr u32 palette_table = 0xFF8000;
    sky_test::panorama p = sky_test::numbered(12);
    std::vector<u8> image = boot_program::main_image(0x1200000);

    /// The colour of palette block b (pattern pixels are 0: a block's entry 0 shows).
    static u16 block_colour(u32 b) { return static_cast<u16>((b * 3 % 31) | (31 - b) << 5 | (b * 7 % 31) << 10); }

    backdrop_run() {
        using namespace v60asm;
        std::fill(image.begin() + 0xFF0000, image.end(), u8{0});
        sky_test::put_backdrop(image, 3, p);
        for (s32 r = 0; r < p.rows; ++r)
            for (s32 c = 0; c < 64; ++c)
                sky_test::put16(image, map_table + 2 * (64 * static_cast<u32>(r) + static_cast<u32>(c)), p.at(r, c));
        for (u32 i = 0; i < 256; ++i) sky_test::put16(image, palette_table + 2 * i, block_colour(i / 16));
        program reset(0xFFFFF0);
        reset.b16(op::br16, 0xFFF000);
        program m(0xFFF000);
        m.f2(op::mov_w, imm32(map_table), reg(1))
            .f2(op::mov_w, imm32(0x704000 + 6 * 128), reg(2))  // tile map 2, row 6
            .f2(op::mov_w, imm32(static_cast<u32>(p.rows) * 32), reg(3));
        const u32 copy_map = m.here();
        m.f2(op::mov_w, inc(1), inc(2)).f3(op::dec_w, reg(3)).b8(op::bne8, copy_map);
        m.f2(op::mov_w, imm32(palette_table), reg(1)).f2(op::mov_w, imm32(0x900000), reg(2)).f2(op::mov_w, imm32(128), reg(3));
        const u32 copy_palette = m.here();
        m.f2(op::mov_w, inc(1), inc(2)).f3(op::dec_w, reg(3)).b8(op::bne8, copy_palette);
        m.f2(op::mov_w, imm32(0x5020F0), direct(0x5017F0));
        const u32 idle = m.here();
        m.b16(op::br16, idle);
        for (const program* piece : {&reset, &m})
            std::copy(piece->bytes.begin(), piece->bytes.end(), image.begin() + piece->origin);
    }
};

TEST(BackgroundPictures, EndToEndThePanoramaFillsTheWidePicturesSides) {
    for (const bool picture : {true, false}) {
        SCOPED_TRACE(picture ? "the player's picture" : "rendered from tiles");
        temp_folder work("qk_backdrop_run");
        const fs::path roms = work.path() / "roms";
        backdrop_run run;
        boot_program::write_folder(roms, run.image);
        if (picture) {
            fs::create_directories(roms / "backgrounds");
            // Left red, right blue, across the whole panorama.
            convert("-size 96x4096 gradient:blue-red -rotate 90 '" + (roms / "backgrounds" / "stage_lake_mountain.png").string() + "'");
        }
        std::vector<std::string> env = qk1_process::quiet_env();
        env.insert(env.end(), {"QK_STEP_HZ=57.52416014726185", qk1_process::cpu_3d, "QK_QUIT_AFTER=24"});
        const qk1_process::result r = qk1_process::run(work.path(), {roms.string(), "--scale", "2", "--aspect", "16:9"}, env);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(r.says("background: "), picture) << r.output;
        const png_check::picture shot = png_check::read((work.path() / "build" / "host_last.png").string());
        ASSERT_TRUE(shot.ok) << shot.error;
        ASSERT_EQ(shot.width, 2 * (496 + 2 * 83));
        ASSERT_EQ(shot.height, 768);
        const auto at = [&](s32 x, s32 y) { return shot.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(shot.width) + static_cast<std::size_t>(x)]; };
        // Frame row 200 shows picture row 52 (the panorama starts 48 rows down): tile row 6.
        if (picture) {
            // The left band shows the picture's right end (blue), the screen its left end (red).
            EXPECT_GT(at(10, 200) & 0xFF, at(10, 200) >> 16) << std::hex << at(10, 200);
            EXPECT_GT(at(170, 200) >> 16, at(170, 200) & 0xFF) << std::hex << at(170, 200);
            EXPECT_GT(at(10, 200) >> 16, at(150, 200) >> 16) << "a gradient across the band";
        } else {
            // Frame column 10 shows panorama column 2048 - 83 + 5 (tile column 246):
            // palette block 8 + 246 / 64 + 6 % 3.
            kestrel reference(boot_program::regions(run.image));
            const u32 block = 8 + 246 / 64 + 6 % 3;
            reference.palette_write(16 * block, backdrop_run::block_colour(block), 0xFFFF);
            EXPECT_EQ(at(10, 200), reference.palette_rgb[16 * block]) << std::hex << at(10, 200);
        }
    }
}

} // namespace
