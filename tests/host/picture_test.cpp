// The picture on its way to the screen: the antialiasing reduction, the
// colour pass's uniforms and its drawing on SDL's GPU renderer (and plainly
// elsewhere), and the screen filter's overlay pixels.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>

#include "colour_formula.h"
#include "core/board/boot_program.h"
#include "core/media/png_writer.h"
#include "core/board/kestrel.h"
#include "host/files/settings_file.h"
#include "host/picture/colour_pass.h"
#include "host/picture/picture_upload.h"
#include "host/picture/screen_filter.h"
#include "host/picture/window_picture.h"
#include "host/window/render_scale.h"

namespace {

// Checks the path from a drawn bitmap to screen pixels by working out the expected values a second
// way: by hand, with formulas repeated in the tests, or with a plain reduction written here.
// Row-based work runs on the one shared pool returned here, unless a test builds its own to
// compare. The GPU tests draw through a small rig that owns its window and renderer, and the last
// tests share a fixture whose board draws at three times the picture's scale.
row_pool& pool() { return row_pool::instance(); }

// The factor is the drawing scale divided by the render scale, rounded down and never below 1: 8
// over 3 gives 2, and 5 over 6 gives 1 rather than 0. A render scale of 0 counts as 1, so 5 over 0
// gives 5 and nothing is divided by zero.
TEST(PictureUpload, TheSupersamplingFactor) {
    const struct {
        int drawing, render, f;
    } cases[] = {{6, 2, 3}, {4, 2, 2}, {2, 2, 1}, {1, 2, 1}, {5, 0, 5}, {8, 3, 2}, {5, 6, 1}};
    for (const auto& c : cases) EXPECT_EQ(supersampling(c.drawing, c.render), c.f) << c.drawing << "/" << c.render;
}

TEST(PictureUpload, ReductionAveragesEachBlock) {
    const struct {
        const char* why;
        int f;
        u32 fill;
        u32 want;
    } cases[] = {
        {"3x: nine of 255 give 255", 3, 0x00FFFFFF, 0xFFFFFF},
        {"3x: nine of 1 give 1", 3, 0x00010101, 0x010101},
        {"2x: the sum of four shifted", 2, 0x00FF0103, 0xFF0103},
        {"4x: an integer division", 4, 0x00808080, 0x808080},
        {"1x copies the colour without the tag", 1, 0xFD123456, 0x123456},
    };
    // Each factor here divides 12, so the last pixel of the first output row sits at 12 / f - 1.
    // The buffer starts as 0xDEAD, which no case expects, so a pixel left unwritten fails the
    // check.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        bitmap_rgb32 bm;
        bm.allocate(12, 12);
        std::fill(bm.pixels.begin(), bm.pixels.end(), c.fill);
        std::vector<u32> out(144, 0xDEAD);
        reduce_picture(bm, c.f, out.data(), 12, pool());
        EXPECT_EQ(out[0], c.want);
        EXPECT_EQ(out[static_cast<std::size_t>(12 / c.f - 1)], c.want);
    }
    // Mixed blocks: 2x rounds down, 3x by its fixed-point factor.
    bitmap_rgb32 bm;
    // The values sit in the blue channel, three to a row. The 2x block covers the first two
    // columns and rows, so it misses the 1 in the third column. The 3x block takes in the whole
    // bitmap.
    bm.allocate(3, 3);
    bm.pixels = {0x000000FF, 0x00000000, 0x00000001, 0x00000000, 0x00000002, 0x00000000, 0x000000FF, 0, 0};
    std::vector<u32> one(1);
    reduce_picture(bm, 2, one.data(), 1, pool());
    EXPECT_EQ(one[0], 0x40u) << "(255 + 0 + 0 + 2) >> 2";
    // 7282 is 65536 / 9 rounded up. Here the sum is 513, and 513 x 7282 >> 16 gives 57, the exact
    // mean. Rounded down to 7281, the factor would turn nine ones into 0, because 9 x 7281 is just
    // short of 65536.
    reduce_picture(bm, 3, one.data(), 1, pool());
    EXPECT_EQ(one[0], ((255u + 1 + 2 + 255) * 7282) >> 16);
}

TEST(PictureUpload, APictureOfAnOddSizeLosesItsLastRowsAndColumns) {
    // 3x over 8 x 7: a 2 x 2 picture from the first 6 x 6; the storage ends
    // right after the picture, so reading past it would be caught.
    bitmap_rgb32 bm;
    bm.allocate(8, 7);
    // Columns 6 and 7 and row 6 are white, so a leftover pixel mixed into a block would push its
    // average far off. Inside the first 6 x 6 each block holds one value, ten times its column
    // plus its row.
    for (s32 y = 0; y < 7; ++y)
        for (s32 x = 0; x < 8; ++x) bm.row(y)[x] = x >= 6 || y >= 6 ? 0x00FFFFFF : static_cast<u32>(10 * (x / 3) + (y / 3));
    std::vector<u32> out(4);
    reduce_picture(bm, 3, out.data(), 2, pool());
    // Nine equal pixels through the same fixed-point step as the 3x reduction; for 11 that is 99 x
    // 7282 >> 16 = 11, so the four expected pixels are 0, 10, 1 and 11.
    const auto avg = [](u32 v) { return (9 * v * 7282) >> 16; };
    EXPECT_EQ(out, (std::vector<u32>{avg(0), avg(10), avg(1), avg(11)}));
}

TEST(ColourPass, UniformsFollowTheProfileBrightnessAndGamma) {
    const struct {
        const char* why;
        int profile, brightness, gamma;
        float m11, m12, g;
    } cases[] = {
        {"Off at 100 / 100: identity and the sRGB curve", 0, 100, 100, 1.0f, 0.0f, 0.0f},
        {"Off with gamma 90 decodes with 2.2 / 0.9", 0, 100, 90, 1.0f, 0.0f, 2.2f / 0.9f},
        {"the arcade profile keeps its own exponent at gamma 100", 1, 100, 100, 1.32721281f, -0.380210906f, 2.5f},
        {"its exponent divided at gamma 90", 1, 100, 90, 1.32721281f, -0.380210906f, 2.5f / 0.9f},
        {"brightness 50 scales the matrix by 0.5 ^ 2.2", 4, 50, 100, 0.939542115f * std::pow(0.5f, 2.2f),
         0.0501814f * std::pow(0.5f, 2.2f), 0.0f},
        {"a profile beyond the table is Off", 9, 100, 100, 1.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Twelve floats, read as three rows of four: matrix values start each row and the fourth
        // slot of the first row holds the decoding exponent, where 0 selects the sRGB curve. The
        // fourth slots of the other two rows must stay 0.
        const std::array<float, 12> u = colour_uniforms(c.profile, c.brightness, c.gamma);
        // Brightness reaches the shader only through the matrix: at 50 each checked coefficient is
        // multiplied by 0.5 ^ 2.2, about 0.218, while the exponent slot stays as the profile set
        // it.
        EXPECT_FLOAT_EQ(u[0], c.m11);
        EXPECT_FLOAT_EQ(u[1], c.m12);
        EXPECT_FLOAT_EQ(u[3], c.g);
        EXPECT_EQ(u[7], 0.0f);
        EXPECT_EQ(u[11], 0.0f);
    }
    EXPECT_STREQ(colour_pass_profiles::by_setting(5).name, "BT.601 PAL (6500 K, Europe, Australia)");
}

/// A hidden window with a renderer of the given driver, drawing into a 64 x 64 target.
struct render_rig {
    // Raw pointers owned by the rig and freed in its destructor. They start null so that a
    // constructor which stops early leaves nothing invalid to destroy.
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* picture = nullptr;
    SDL_Texture* target = nullptr;

    // A failed expectation doesn't stop a constructor, so without a renderer it returns early and
    // leaves both textures null. Tests must assert the renderer before they call draw.
    explicit render_rig(const char* driver) {
        EXPECT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        window = SDL_CreateWindow("colour pass", 64, 64, SDL_WINDOW_HIDDEN);
        EXPECT_NE(window, nullptr) << SDL_GetError();
        renderer = SDL_CreateRenderer(window, driver);
        EXPECT_NE(renderer, nullptr) << driver << ": " << SDL_GetError();
        if (!renderer) return;
        // Four flat blocks of 2 x 2 texels.
        picture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 4, 4);
        // Nearest sampling keeps each block flat when 4 texels are stretched over 64 pixels.
        // Linear filtering would blend neighbouring colours near the block edges.
        SDL_SetTextureScaleMode(picture, SDL_SCALEMODE_NEAREST);
        // Without blending the drawn pixels replace the black they land on, whatever their alpha.
        SDL_SetTextureBlendMode(picture, SDL_BLENDMODE_NONE);
        const u32 c[4] = {0xFFC03020, 0xFF20A0E0, 0xFF808080, 0xFFFFFFFF};
        u32 texels[16];
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) texels[y * 4 + x] = c[(y / 2) * 2 + x / 2];
        // The pitch is in bytes: 4 texels of 4 bytes make 16.
        SDL_UpdateTexture(picture, nullptr, texels, 16);
        target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 64, 64);
    }
    // Textures go before the renderer, because destroying an SDL renderer frees its textures too
    // and a later destroy would touch freed memory. The renderer goes before its window, and the
    // subsystem last, to balance the constructor's SDL_Init.
    ~render_rig() {
        if (picture) SDL_DestroyTexture(picture);
        if (target) SDL_DestroyTexture(target);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    /// Draws through the pass and reads back the centre of each block.
    std::array<u32, 4> draw(colour_pass_state& pass, int profile, int brightness, int gamma, bool* drawn = nullptr) {
        SDL_SetRenderTarget(renderer, target);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        // Clearing to black first keeps a draw that does nothing from showing the previous call's
        // colours.
        SDL_RenderClear(renderer);
        const bool ok = colour_pass(pass, renderer, picture, nullptr, profile, brightness, gamma);
        if (drawn) *drawn = ok;
        // SDL reads from the current render target, so the pixels must be read before the target
        // is set back to the window.
        std::unique_ptr<SDL_Surface, decltype(&SDL_DestroySurface)> s(SDL_RenderReadPixels(renderer, nullptr),
                                                                      SDL_DestroySurface);
        SDL_SetRenderTarget(renderer, nullptr);
        std::array<u32, 4> out{};
        // A failed read returns four zeros, which match none of the colours the callers expect.
        if (!s) return out;
        std::unique_ptr<SDL_Surface, decltype(&SDL_DestroySurface)> argb(
            SDL_ConvertSurface(s.get(), SDL_PIXELFORMAT_XRGB8888), SDL_DestroySurface);
        for (int i = 0; i < 4; ++i) {
            // Each block covers 32 x 32 pixels of the target, so its centre is 16 in from its
            // corner: block 3 is read at (48, 48).
            const int x = 16 + 32 * (i % 2), y = 16 + 32 * (i / 2);
            // The pitch counts bytes, hence the division by 4 to index 32-bit pixels. The mask
            // drops the unused top byte.
            out[static_cast<std::size_t>(i)] =
                static_cast<const u32*>(argb->pixels)[y * argb->pitch / 4 + x] & 0xFFFFFF;
        }
        return out;
    }
};

// Compares red, green and blue in turn, allowing 2 levels out of 255 for the rounding and
// precision of the GPU's floating-point work.
void expect_near(u32 got, const std::array<double, 3>& want, const char* what) {
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(static_cast<double>((got >> (16 - 8 * c)) & 0xFF), want[static_cast<std::size_t>(c)], 2.0)
            << what << " channel " << c << " of " << std::hex << got;
}

TEST(ColourPass, TheGpuRendererDrawsThroughTheProfile) {
    render_rig rig("gpu");
    ASSERT_NE(rig.renderer, nullptr);
    // One state serves all the settings in turn, so each draw must take up its new profile,
    // brightness and gamma rather than keep those of the draw before.
    colour_pass_state pass;
    const struct {
        int profile, brightness, gamma;
    } settings[] = {{1, 100, 90}, {3, 100, 100}, {0, 80, 120}, {2, 100, 100}};
    const u32 colours[4] = {0xC03020, 0x20A0E0, 0x808080, 0xFFFFFF};
    for (const auto& s : settings) {
        SCOPED_TRACE(s.profile);
        bool drawn = false;
        const std::array<u32, 4> got = rig.draw(pass, s.profile, s.brightness, s.gamma, &drawn);
        EXPECT_TRUE(drawn);
        EXPECT_FALSE(pass.failed);
        const std::array<float, 12> u = colour_uniforms(s.profile, s.brightness, s.gamma);
        for (int i = 0; i < 4; ++i) {
            const std::array<double, 3> want = colour_formula::expected_colour(colours[i], s.profile, s.brightness, s.gamma);
            expect_near(got[static_cast<std::size_t>(i)], want, "block");
            // The program's own formula, which its GPU check compares with, says the same.
            expect_near(colour_pass_pixel(colours[i], u), want, "the CPU's formula");
        }
    }
    // Off with 100 / 100 draws the texture as it is.
    const std::array<u32, 4> plain = rig.draw(pass, 0, 100, 100);
    // Compared exactly, without the tolerance used above: with nothing to correct, even a rounding
    // difference of one level would be a fault.
    EXPECT_EQ(plain, (std::array<u32, 4>{0xC03020, 0x20A0E0, 0x808080, 0xFFFFFF}));
    // Released while the renderer it drew with still exists; the rig destroys that renderer when
    // the test ends.
    pass.release();
}

TEST(ColourPass, OtherRenderersDrawPlainlyAndSayItOnce) {
    render_rig rig("software");
    ASSERT_NE(rig.renderer, nullptr);
    colour_pass_state pass;
    ::testing::internal::CaptureStderr();
    // Two draws with different settings, both of which ask for a correction. The colours must come
    // back untouched each time, and the log must hold the line a single time for the pair.
    const std::array<u32, 4> first = rig.draw(pass, 1, 100, 90);
    const std::array<u32, 4> second = rig.draw(pass, 2, 90, 100);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(pass.failed);
    EXPECT_EQ(first, (std::array<u32, 4>{0xC03020, 0x20A0E0, 0x808080, 0xFFFFFF}));
    EXPECT_EQ(second, first);
    const std::string line = "CRT colours, brightness and gamma: not on this renderer (SDL's GPU renderer only)\n";
    EXPECT_EQ(log, line);
}

TEST(ScreenFilter, OverlayPixelsAtThreePresentationHeights) {
    // The first buffer is reused for pictures of different sizes, so each call must set its length
    // as well as its contents. The second starts empty, and the final comparison covers both.
    std::vector<u32> a, b;
    // 576 (1.5 x 384): no lines; the level keeps the brightness: half of 255 doubled.
    screen_filter_pixels(1, 40, 576, true, a, pool());
    for (const u32 p : a) ASSERT_EQ(p, 0xFF808080u);
    // 768: n = 2, a dark and a full row in turn; strength 0.6 / 3.
    screen_filter_pixels(1, 40, 768, true, a, pool());
    const double level = 255.0 * (1.0 / 0.9) * 0.5;  // rows 0, 3, 6 ... alternate: mean 0.9
    // With the mean of 0.8 and 1.0 being 0.9, the level is about 141.7, giving 113 for a dark row
    // and 142 for a full one. Multiplying by 0x010101 copies the value into the three colour
    // channels.
    const u32 dark = static_cast<u32>(std::trunc(0.8 * level + 0.5)), full = static_cast<u32>(std::trunc(level + 0.5));
    // The overlay is 40 pixels wide, so indexes 0, 40 and 80 are the first pixels of rows 0, 1 and
    // 2.
    EXPECT_EQ(a[0], 0xFF000000u | dark * 0x010101u);
    EXPECT_EQ(a[40], 0xFF000000u | full * 0x010101u);
    EXPECT_EQ(a[80], a[0]);
    // 1152: n = 3 at full strength: 0.7, 1.0, 0.7.
    screen_filter_pixels(1, 40, 1152, false, a, pool());
    // The sine of a sixth of pi is 0.5, so the side rows come to 1 - 0.5 x 0.6 = 0.7. The level
    // argument is false here, so the full row stays at 255 instead of being halved.
    const double side = 1.0 - (1.0 - std::sin(0.5 / 3.0 * std::numbers::pi)) * 0.6;
    EXPECT_EQ(a[0], 0xFF000000u | static_cast<u32>(std::trunc(side * 255 + 0.5)) * 0x010101u);
    EXPECT_EQ(a[40], 0xFFFFFFFFu);
    EXPECT_EQ(a[80], a[0]);
    // Mode 2: the grille keeps one channel per column; the vignette darkens the corners.
    screen_filter_pixels(2, 300, 1152, false, a, pool());
    // Row 577 leaves 1 when divided by 3, the middle row of its group. Column 150 is both the
    // centre of the 300 and a multiple of 3, where the red stripe falls.
    const u32 centre_row = 1152 / 2 + 1;  // a full row (phase 1/2)
    const u32 c0 = a[centre_row * 300 + 150], c1 = a[centre_row * 300 + 151], c2 = a[centre_row * 300 + 152];
    EXPECT_GT((c0 >> 16) & 0xFF, c0 & 0xFF) << "column 150: red lit";
    EXPECT_GT((c1 >> 8) & 0xFF, (c1 >> 16) & 0xFF) << "column 151: green lit";
    EXPECT_GT(c2 & 0xFF, (c2 >> 8) & 0xFF) << "column 152: blue lit";
    // Row 1 is also a full row and column 0 also a red one, so lines and grille treat both pixels
    // alike and the vignette alone makes the difference.
    EXPECT_LT((a[1 * 300 + 0] >> 16) & 0xFF, (c0 >> 16) & 0xFF) << "the corner is darker";
    // The same pixels on a pool of any size.
    row_pool one(0);
    screen_filter_pixels(2, 300, 1152, true, a, pool());
    screen_filter_pixels(2, 300, 1152, true, b, one);
    EXPECT_EQ(a, b);
}

/// The test's own reduction: each channel the mean of the f x f block, rounded down.
std::vector<u32> mean_blocks(const bitmap_rgb32& bm, int f) {
    // Integer division drops leftover rows and columns, as reduce_picture does.
    const int w = bm.width / f, h = bm.height / f;
    std::vector<u32> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            u32 sum[3] = {0, 0, 0};
            for (int j = 0; j < f; ++j)
                for (int i = 0; i < f; ++i)
                    for (int c = 0; c < 3; ++c) sum[c] += (bm.row(y * f + j)[x * f + i] >> (16 - 8 * c)) & 0xFF;
            u32 p = 0;
            // The division happens before the shift, so each mean is rounded down before it moves
            // to its channel. At 3x this matches the fixed-point factor exactly: for the largest
            // sum, 9 x 255 = 2295, that factor is off by less than 0.01, too little to reach the
            // next whole number.
            for (int c = 0; c < 3; ++c) p |= sum[c] / static_cast<u32>(f * f) << (16 - 8 * c);
            out[static_cast<std::size_t>(y * w + x)] = p;
        }
    return out;
}

/// The window's picture at render scale 2 of a board drawing at 6x
/// (antialiasing 3x), with a hidden window and SDL's software renderer.
struct six_times_picture : ::testing::Test {
    std::unique_ptr<kestrel> board;
    user_settings settings;
    // A raw pointer that the destructor frees by hand, after the renderer that draws into it.
    SDL_Window* window = nullptr;
    sdl_ptr<SDL_Renderer> renderer;
    window_picture picture;

    six_times_picture() {
        // The boot program's scene: three flat polygons whose edges the reduction blends.
        board = std::make_unique<kestrel>(boot_program::regions());
        board->reset();
        // The board is set to 6 directly while the settings keep the render scale of 2; the factor
        // of 3 comes from these two numbers. At 2x the board's 496 x 384 picture is 992 x 768.
        settings.scale = 2;
        board->set_scale(6);
        for (int f = 0; f < 3; ++f) board->run_frame();
        EXPECT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        window = SDL_CreateWindow("picture", 992, 768, SDL_WINDOW_HIDDEN);
        renderer.reset(SDL_CreateRenderer(window, "software"));
    }
    // Whatever belongs to the renderer is let go first, then the renderer, then its window. Left
    // to the members' own destructors, this would happen after the window and the video subsystem
    // were already gone.
    ~six_times_picture() override {
        picture.texture.reset();
        picture.output.release();
        renderer.reset();
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

TEST_F(six_times_picture, TheScreenshotIsTheSixTimesPictureReducedByThree) {
    EXPECT_EQ(window_picture::factor(*board, settings), 3);
    EXPECT_EQ(window_picture::size(*board, settings), (std::pair<int, int>{992, 768}));
    const std::vector<u32> want = mean_blocks(board->frame_bitmap, 3);
    const u32* got = picture.pixels(*board, settings);
    // The comparison covers the full 32 bits, so the returned pixels must be packed without row
    // padding and have a zero top byte.
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got));
    std::filesystem::create_directories(QK_HOST_PICTURES);
    write_png(std::string(QK_HOST_PICTURES) + "/six_times_reduced.png", got, 992, 768);
    // A frame bitmap that holds only the 3D of a parts frame is drawn whole again first.
    board->enable_captures(true);
    // The reference is taken from this whole frame before draw_parts runs, since that call leaves
    // the bitmap without the complete picture and sets redraw_needed.
    board->run_frame();
    const std::vector<u32> captured = mean_blocks(board->frame_bitmap, 3);
    kestrel::gpu_parts parts;
    ASSERT_EQ(board->draw_parts(static_cast<double>(board->frame_counter), &parts, true), 1);
    ASSERT_TRUE(board->redraw_needed);
    // Asking for the pixels is what triggers the full redraw: the result must equal the reference
    // taken before the parts were drawn, and the flag must be cleared so that the redraw isn't
    // repeated.
    const u32* again = picture.pixels(*board, settings);
    EXPECT_TRUE(std::equal(captured.begin(), captured.end(), again));
    EXPECT_FALSE(board->redraw_needed);
}

TEST_F(six_times_picture, ThePictureTextureHoldsTheReducedPicture) {
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    SDL_Renderer* r = renderer.get();
    picture.remake(r, *board, settings);
    ASSERT_NE(picture.texture, nullptr) << SDL_GetError();
    float tw = 0, th = 0;
    SDL_GetTextureSize(picture.texture.get(), &tw, &th);
    EXPECT_EQ(tw, 992.0f);
    EXPECT_EQ(th, 768.0f);
    EXPECT_EQ(picture.texture->format, SDL_PIXELFORMAT_ARGB8888);
    SDL_ScaleMode mode = SDL_SCALEMODE_NEAREST;
    SDL_GetTextureScaleMode(picture.texture.get(), &mode);
    EXPECT_EQ(mode, SDL_SCALEMODE_LINEAR) << "drawn larger than 1x: smoothed";
    // Set by hand so that the check after the upload proves the upload clears it.
    picture.composed = true;
    picture.upload(*board, settings, false);
    EXPECT_FALSE(picture.composed) << "the picture texture holds the picture now";
    // Drawn 1:1 into a target of its size and read back.
    SDL_Texture* target = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 992, 768);
    // A logical presentation would scale the draw. Without one, each texel lands on one pixel,
    // where even linear filtering returns the texel's own colour.
    SDL_SetRenderLogicalPresentation(r, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    SDL_SetRenderTarget(r, target);
    SDL_RenderTexture(r, picture.texture.get(), nullptr, nullptr);
    SDL_Surface* shot = SDL_RenderReadPixels(r, nullptr);
    SDL_SetRenderTarget(r, nullptr);
    ASSERT_NE(shot, nullptr) << SDL_GetError();
    SDL_Surface* xrgb = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_XRGB8888);
    const std::vector<u32> want = mean_blocks(board->frame_bitmap, 3);
    // Mismatches are counted and checked once, so a broken picture reports one number instead of
    // up to 761,856 failures.
    std::size_t differ = 0;
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 992; ++x)
            differ += (static_cast<const u32*>(xrgb->pixels)[y * xrgb->pitch / 4 + x] & 0xFFFFFF) !=
                      want[static_cast<std::size_t>(y * 992 + x)];
    EXPECT_EQ(differ, 0u);
    SDL_DestroySurface(xrgb);
    SDL_DestroySurface(shot);
    // Destroyed here, while the fixture's renderer still exists.
    SDL_DestroyTexture(target);
}

} // namespace
