// The players' flags over the picture: read back from SDL's software renderer
// with the picture's logical presentation letterboxed and wide, the atlas
// missing, unreadable or short; and the atlas the set-up draws.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/romset/temp_folder.h"
#include "host/menu/menu_hud.h"
#include "host/online/player_flags.h"
#include "menu_rig.h"

namespace {

namespace fs = std::filesystem;

/// The pixel at (x, y) of an ABGR8888 surface as 0xAARRGGBB.
u32 pixel(const SDL_Surface* s, int x, int y) {
    // A surface is read through a non-const pointer in SDL's API, hence the cast. The channels
    // start at 0, so a read that fails gives 0 unless SDL wrote to them.
    u8 r = 0, g = 0, b = 0, a = 0;
    SDL_ReadSurfacePixel(const_cast<SDL_Surface*>(s), x, y, &r, &g, &b, &a);
    // Each byte is widened before its shift: a u8 would promote to int, and 255 << 24 does not fit
    // in one. Red 0xbc, green 0, blue 0x2d and alpha 0xff give 0xffbc002d.
    return (u32{a} << 24) | (u32{r} << 16) | (u32{g} << 8) | b;
}

/// Whether two colours differ by at most `tolerance` in every channel.
bool close(u32 a, u32 b, int tolerance) {
    // Shifts 0, 8, 16 and 24 take blue, green, red and alpha in turn. Both channels become int
    // before the subtraction, since an unsigned difference below zero would wrap to a huge value.
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)) > tolerance) return false;
    return true;
}

// Draws both flags on a 1280 x 720 software renderer and finds them again by their lit pixels. A
// test changes `countries`, `spots` or `added` in place and calls draw(), which is expected to
// follow the new values without a new player_flags.
class PlayerFlags : public ::testing::Test {
protected:
    // The renderer must exist before the flags that take it. Both callbacks capture the fixture
    // and look up its members when called, so a spot or width set after SetUp still counts.
    void SetUp() override {
        sdl = std::make_unique<menu_test::sdl_rig>("software", 1280, 720);
        flags = std::make_unique<player_flags>(sdl->renderer, menu_test::build_assets().string(), countries);
        flags->spot = [this](int player) { return spots[player]; };
        flags->added_width = [this] { return added; };
    }
    /// Black, the picture's presentation, then the flags.
    void draw(int logical_w) {
        // The previous draw's presentation is dropped first, so every picture starts from the same
        // state. The logical height stays 384; only the width varies, and 0 stands for no
        // presentation.
        SDL_SetRenderLogicalPresentation(sdl->renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
        SDL_SetRenderDrawColor(sdl->renderer, 0, 0, 0, 255);
        SDL_RenderClear(sdl->renderer);
        SDL_SetRenderLogicalPresentation(sdl->renderer, logical_w, 384, SDL_LOGICAL_PRESENTATION_LETTERBOX);
        draw_player_flags(*flags);
        SDL_SetRenderLogicalPresentation(sdl->renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    }
    /// The flag's box in output pixels, found by reading back: the lit pixels' bounds.
    struct box {
        // The bounds start inside out, so the first lit pixel sets all four. Right and bottom are
        // one past the last lit pixel, which makes right - left the width, and right stays -1 when
        // nothing was lit.
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
        bool empty() const { return right < 0; }
    };
    // Looks at the columns from from_x up to but not including to_x, over the full height. Alpha
    // is masked off because the cleared background is opaque black; a black pixel within a flag
    // would not count as lit either.
    box lit(int from_x, int to_x) {
        const std::vector<u32> px = sdl->pixels();
        box b;
        for (int y = 0; y < sdl->height; ++y)
            for (int x = from_x; x < to_x; ++x)
                if ((px[static_cast<std::size_t>(y) * sdl->width + x] & 0xffffffu) != 0) {
                    b.left = std::min(b.left, x);
                    b.top = std::min(b.top, y);
                    b.right = std::max(b.right, x + 1);
                    b.bottom = std::max(b.bottom, y + 1);
                }
        return b;
    }

    // Members are destroyed in reverse order, so `flags`, declared last, goes before the renderer
    // and the arrays it works with.
    std::unique_ptr<menu_test::sdl_rig> sdl;
    std::array<std::string, 2> countries{"JP", "fi"};
    std::array<flag_spot, 2> spots{flag_spot{40, 20}, flag_spot{400, 30}};
    s32 added = 0;
    std::unique_ptr<player_flags> flags;
};

TEST_F(PlayerFlags, EachFlagCoversItsTwelveByNineGamePixelsOnWholeOutputPixels) {
    struct Case {
        const char* what;
        int added, logical_w;
    };
    // The wide picture adds 32 game pixels on each side: 496 + 2 * 32 = 560.
    for (const Case c : {Case{"letterboxed 4:3 at 1280 x 720", 0, 496}, Case{"a wide picture", 32, 560}}) {
        added = c.added;
        draw(c.logical_w);
        // The presentation's scale and place, as SDL letterboxes it.
        const double scale = std::min(1280.0 / c.logical_w, 720.0 / 384);
        // At 496 wide the height limits the scale to 720 / 384 = 1.875, so the picture is 930
        // pixels across and 175 remain on each side. Nothing remains above or below.
        const double rx = (1280 - c.logical_w * scale) / 2;
        const double gx = c.logical_w / (496.0 + 2 * c.added);
        for (int player = 0; player < 2; ++player) {
            const flag_spot at = spots[player];
            // Each edge is rounded by itself, not the size. For x = 40 in the 496 picture, left is
            // 42 * 1.875 + 175 = 253.75, so 254, and right is 276.25, so 276: 22 pixels, though 12
            // * 1.875 is 22.5.
            const int left = static_cast<int>(std::lround((at.x + 2) * gx * scale + rx));
            const int right = static_cast<int>(std::lround((at.x + 14) * gx * scale + rx));
            const int top = static_cast<int>(std::lround((at.y + 3.5) * scale));
            const int bottom = static_cast<int>(std::lround((at.y + 12.5) * scale));
            const box b = player == 0 ? lit(0, 640) : lit(640, 1280);
            EXPECT_EQ(b.left, left) << c.what << ", player " << player + 1;
            EXPECT_EQ(b.right, right) << c.what << ", player " << player + 1;
            EXPECT_EQ(b.top, top) << c.what << ", player " << player + 1;
            EXPECT_EQ(b.bottom, bottom) << c.what << ", player " << player + 1;
        }
    }
    // The Japanese flag is white round a red disc; the Finnish one has a blue cross.
    const std::vector<u32> px = sdl->pixels();
    // The picture read here is the last case's, the wide one. The white is sampled two pixels in
    // from the corner, and the disc's red gets a wider tolerance than the white.
    const box jp = lit(0, 640);
    EXPECT_TRUE(close(px[static_cast<std::size_t>(jp.top + 2) * 1280 + jp.left + 2], 0xffffffff, 8));
    EXPECT_TRUE(close(px[static_cast<std::size_t>((jp.top + jp.bottom) / 2) * 1280 + (jp.left + jp.right) / 2],
                      0xffbc002d, 40));
    sdl->keep("flags_on_wide_picture");
}

TEST_F(PlayerFlags, NothingIsDrawnWithoutACountryAPlaceOrAUsablePresentation) {
    struct Case {
        const char* what;
        std::array<std::string, 2> countries;
        std::array<flag_spot, 2> spots;
        int logical_w;
        int lit_players;
    };
    const Case cases[] = {
        {"both countries", {"jp", "FI"}, {flag_spot{40, 20}, flag_spot{400, 30}}, 496, 2},
        {"no countries", {"", ""}, {flag_spot{40, 20}, flag_spot{400, 30}}, 496, 0},
        {"unlisted and three-letter codes", {"zz", "fin"}, {flag_spot{40, 20}, flag_spot{400, 30}}, 496, 0},
        {"names just changed: no place", {"jp", "fi"}, {flag_spot{-1, 20}, flag_spot{400, 30}}, 496, 1},
        {"no logical presentation", {"jp", "fi"}, {flag_spot{40, 20}, flag_spot{400, 30}}, 0, 0},
    };
    for (const Case& c : cases) {
        countries = c.countries;
        spots = c.spots;
        draw(c.logical_w);
        // Each half of the output counts as 1 if anything in it is lit, so the sum is the number
        // of players with a flag.
        EXPECT_EQ(!lit(0, 640).empty() + !lit(640, 1280).empty(), c.lit_players) << c.what;
    }
    // A minimised window: an output of one pixel divides by nothing.
    countries = {"jp", "fi"};
    // This comes last because lit()'s columns assume an output 1280 wide. There is nothing to
    // compare: the draw only has to return.
    sdl->resize(1, 1);
    draw(496);
}

TEST_F(PlayerFlags, AMissingOrShortAtlasDrawsNoFlagAndIsTriedAgain) {
    romset_test::temp_folder folder("qk_flags_assets");
    fs::create_directories(folder.path() / "ui");
    // The countries and spots are still good, so the atlas alone can keep the flags away. A failed
    // load leaves `atlas` null, and the next draw tries again.
    flags->assets = folder.path().string();
    draw(496);
    EXPECT_TRUE(lit(0, 1280).empty()) << "no atlas";
    EXPECT_EQ(flags->atlas, nullptr);

    std::FILE* junk = std::fopen((folder.path() / "ui" / "flags.png").c_str(), "wb");
    std::fputs("not a picture", junk);
    std::fclose(junk);
    draw(496);
    EXPECT_TRUE(lit(0, 1280).empty()) << "an unreadable atlas";

    // A short atlas: the first row only, which holds "ad" but not "jp".
    SDL_Surface* row = SDL_CreateSurface(1000, 38, SDL_PIXELFORMAT_ABGR8888);
    // Opaque green in ABGR8888, which lit() can tell from the black background. At 50 x 38 a cell,
    // this surface holds one row of 20 cells.
    SDL_FillSurfaceRect(row, nullptr, 0xff00ff00);
    ASSERT_TRUE(SDL_SavePNG(row, (folder.path() / "ui" / "flags.png").c_str()));
    SDL_DestroySurface(row);
    countries = {"jp", "ad"};
    draw(496);
    EXPECT_TRUE(lit(0, 640).empty()) << "a cell past the atlas is skipped";
    EXPECT_FALSE(lit(640, 1280).empty()) << "the atlas was tried again and a cell within it drawn";
    EXPECT_EQ(flags->cut_for[1], "ad");

    // A change of country cuts the flag again.
    countries[1] = "AE";
    draw(496);
    EXPECT_EQ(flags->cut_for[1], "AE");
}

TEST(FlagAtlas, TheSetUpsAtlasHoldsEachFlagInItsCell) {
    const std::string atlas = QK_FLAG_ATLAS;
    EXPECT_EQ(std::system((std::string(QK_PNGCHECK) + " -q '" + atlas + "' >/dev/null").c_str()), 0) << "pngcheck";
    SDL_Surface* loaded = SDL_LoadSurface(atlas.c_str());
    ASSERT_NE(loaded, nullptr) << SDL_GetError();
    // Converting makes a second surface, so the loaded one is freed separately and the pointer
    // frees only the converted one.
    std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> a(SDL_ConvertSurface(loaded, SDL_PIXELFORMAT_ABGR8888),
                                                          SDL_DestroySurface);
    SDL_DestroySurface(loaded);
    // 20 cells of 50 pixels across and 13 rows of 38 down.
    EXPECT_EQ(a->w, 1000);
    EXPECT_EQ(a->h, 494);

    romset_test::temp_folder folder("qk_flags_render");
    for (const char* code : {"us", "xx"}) {
        const std::string png = (folder.path() / (std::string(code) + ".png")).string();
        // A flag of 48 x 36 with a frame of one pixel fills a cell of 50 x 38.
        const std::string command = std::string(QK_RSVG_CONVERT) + " -w 48 -h 36 -o '" + png + "' '" + QK_FLAG_SVGS +
                                    "/" + code + ".svg'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        SDL_Surface* own = SDL_LoadSurface(png.c_str());
        ASSERT_NE(own, nullptr) << SDL_GetError();
        const int i = country_index(code);
        // Cells run left to right, then down: index 23 would be column 3 of row 1, at (150, 38).
        const int cx = (i % 20) * 50, cy = (i / 20) * 38;
        // Counted rather than checked one by one, so a wrong cell gives one failure instead of up
        // to 1728.
        int differing = 0;
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 48; ++x)
                if (!close(pixel(a.get(), cx + 1 + x, cy + 1 + y), pixel(own, x, y), 2)) ++differing;
        EXPECT_EQ(differing, 0) << code;
        // The cell's one-pixel frame is transparent.
        for (int x = 0; x < 50; ++x) {
            EXPECT_EQ(pixel(a.get(), cx + x, cy) >> 24, 0u) << code;
            EXPECT_EQ(pixel(a.get(), cx + x, cy + 37) >> 24, 0u) << code;
        }
        SDL_DestroySurface(own);
    }
}

} // namespace
