// The UI library's back end on SDL: colours and triangles for the software
// renderer, cursors, the scissor, textures from pixels and from files, large
// shapes kept as pictures on the software renderer, and one page drawn on the
// software renderer and on OpenGL (Mesa) agreeing.
#include <gtest/gtest.h>

#include <RmlUi/Core.h>

#include <cmath>

#include "host/menu/game_menu.h"
#include "host/menu/ui_backend.h"
#include "host/pages/root_page.h"
#include "host/files/settings_file.h"
#include "menu_rig.h"

namespace {

using menu_test::assets_folder;
using menu_test::font_set;
using menu_test::sdl_rig;

// Tests the drawing and window back end at two levels. The colour, winding and pixel helpers run
// on plain arrays against worked values; the rest open an sdl_rig, hand its window or renderer to
// the interface under test, and read back the cursor, clip or pixels. Direct SDL calls and the
// interface share that one renderer, so what either leaves set on it is seen by the other.
// Geometry goes through compile, draws and release in that order, and the picture tests compare
// the result with SDL's own triangles or with a second driver.
TEST(UiBackend, VertexColoursAreStraightOnlyOnTheSoftwareRenderer) {
    // Going to straight alpha divides each colour by the alpha: {40, 20, 10, 80} gives 40/80 =
    // 0.5, 20/80 = 0.25 and 10/80 = 0.125, while alpha itself stays 80/255. Zero alpha must give
    // zeros rather than a division by zero. Without the software flag the bytes are only scaled by
    // 1/255.
    const struct {
        Rml::ColourbPremultiplied in;
        bool software;
        SDL_FColor out;
    } cases[] = {
        {{128, 128, 128, 128}, true, {1.0f, 1.0f, 1.0f, 128 / 255.0f}},
        {{128, 128, 128, 128}, false, {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 128 / 255.0f}},
        {{0, 0, 0, 0}, true, {0, 0, 0, 0}},
        {{255, 0, 51, 255}, true, {1.0f, 0, 0.2f, 1.0f}},
        {{40, 20, 10, 80}, true, {0.5f, 0.25f, 0.125f, 80 / 255.0f}},
    };
    for (const auto& c : cases) {
        const SDL_FColor got = ui_vertex_colour(c.in, c.software);
        EXPECT_FLOAT_EQ(got.r, c.out.r);
        EXPECT_FLOAT_EQ(got.g, c.out.g);
        EXPECT_FLOAT_EQ(got.b, c.out.b);
        EXPECT_FLOAT_EQ(got.a, c.out.a);
    }
}

TEST(UiBackend, EveryTriangleIsTurnedTheSameWay) {
    const auto v = [](float x, float y) {
        SDL_Vertex vertex{};
        vertex.position = {x, y};
        return vertex;
    };
    const SDL_Vertex vertices[] = {v(0, 0), v(10, 0), v(0, 10), v(10, 10)};
    // One clockwise and one counter-clockwise triangle, and a leftover index.
    const int indices[] = {0, 1, 2, 3, 2, 1, 0};
    std::vector<int> out;
    rewind_triangles(vertices, indices, 7, out);
    // Seven indices hold two whole triangles, so at least six must come back; what becomes of the
    // seventh is left open. The check is fatal because the lines below read out[0] to out[5].
    ASSERT_GE(out.size(), 6u);
    for (int t = 0; t < 2; ++t) {
        const SDL_FPoint a = vertices[out[3 * t]].position, b = vertices[out[3 * t + 1]].position,
                         c = vertices[out[3 * t + 2]].position;
        // The cross product of the edges from a gives the turn's direction by its sign. For
        // indices 0, 1, 2 it is 10 * 10 - 0 * 0 = 100. Zero is let through, as a triangle without
        // area has no direction.
        EXPECT_GE((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y), 0) << t;
    }
    // A triangle can be turned by swapping its last two corners, so its first index need never
    // move.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[3], 3) << "the first index of each triangle stays first";
}

TEST(UiBackend, PixelsPremultiplyAndBack) {
    // Division truncates and is capped: 40 * 255 / 80 = 127.5 becomes 127, and 200 * 255 / 100 =
    // 510 becomes 255. With alpha 0 the colour can't be recovered, so the whole pixel becomes
    // zero; with alpha 255 nothing changes.
    const struct {
        std::array<Rml::byte, 4> premultiplied, straight;
    } cases[] = {
        {{40, 20, 10, 80}, {127, 63, 31, 80}},
        {{9, 9, 9, 0}, {0, 0, 0, 0}},
        {{200, 0, 0, 100}, {255, 0, 0, 100}},
        {{12, 34, 56, 255}, {12, 34, 56, 255}},
    };
    for (const auto& c : cases) {
        std::array<Rml::byte, 4> p = c.premultiplied;
        unpremultiply_pixels(p.data(), 1);
        EXPECT_EQ(p, c.straight);
    }
    std::array<Rml::byte, 8> two = {255, 128, 0, 128, 255, 255, 255, 0};
    // The count is in pixels, not bytes: 2 for these eight bytes. 128 * 128 / 255 = 64.25 becomes
    // 64, and the second pixel's alpha of 0 clears its colour.
    premultiply_pixels(two.data(), 2);
    EXPECT_EQ(two, (std::array<Rml::byte, 8>{128, 64, 0, 128, 0, 0, 0, 0}));
}

TEST(UiBackend, CursorsByName) {
    sdl_rig sdl;
    SystemInterface_SDL system(sdl.window);
    system.SetMouseCursor("move");
    SDL_Cursor* move = SDL_GetCursor();
    system.SetMouseCursor("pointer");
    SDL_Cursor* pointer = SDL_GetCursor();
    ASSERT_NE(move, nullptr) << "the X display makes system cursors";
    // The checks below tell cursors apart by pointer alone, so two names sharing one cursor would
    // make them pass without proving anything.
    ASSERT_NE(move, pointer);
    system.SetMouseCursor("rmlui-scroll-vertical");
    EXPECT_EQ(SDL_GetCursor(), move) << "the library's scroll cursors are the move cursor";
    // The move cursor is still set from the scroll name, so a lookup that ignored case would show
    // here as a change to the pointer.
    system.SetMouseCursor("Pointer");
    EXPECT_EQ(SDL_GetCursor(), move) << "names are exact: nothing changes";
    system.SetMouseCursor("no-such");
    EXPECT_EQ(SDL_GetCursor(), move);
    system.SetMouseCursor("");
    SDL_Cursor* arrow = SDL_GetCursor();
    EXPECT_NE(arrow, move);
    system.SetMouseCursor("arrow");
    EXPECT_EQ(SDL_GetCursor(), arrow);
    EXPECT_GE(system.GetElapsedTime(), 0.0);
}

TEST(UiBackend, TheScissorIsKeptUntilItIsEnabled) {
    sdl_rig sdl;
    RenderInterface_SDL render(sdl.renderer);
    EXPECT_TRUE(render.is_software());
    EXPECT_EQ(render.blend(), SDL_BLENDMODE_BLEND);
    render.EnableScissorRegion(false);
    // Given while the scissor is off, the region is only remembered. Corners (10, 20) and (110,
    // 70) become a clip of 110 - 10 = 100 by 70 - 20 = 50 once it is enabled.
    render.SetScissorRegion(Rml::Rectanglei::FromCorners({10, 20}, {110, 70}));
    EXPECT_FALSE(SDL_RenderClipEnabled(sdl.renderer));
    render.EnableScissorRegion(true);
    SDL_Rect clip{};
    SDL_GetRenderClipRect(sdl.renderer, &clip);
    EXPECT_EQ(clip.x, 10);
    EXPECT_EQ(clip.y, 20);
    EXPECT_EQ(clip.w, 100);
    EXPECT_EQ(clip.h, 50);
    render.SetScissorRegion(Rml::Rectanglei::FromCorners({0, 0}, {5, 6}));
    SDL_GetRenderClipRect(sdl.renderer, &clip);
    EXPECT_EQ(clip.w, 5) << "while enabled a new region applies at once";
    render.EnableScissorRegion(false);
    EXPECT_FALSE(SDL_RenderClipEnabled(sdl.renderer));
}

/// The texture's pixels, drawn without blending into a target of its size.
std::vector<u32> texture_pixels(sdl_rig& sdl, SDL_Texture* texture, int w, int h) {
    // With the target as large as the texture, the null rectangles below map one texel to one
    // pixel, so no scaling or filtering alters the values.
    sdl.resize(w, h);
    SDL_SetRenderDrawColor(sdl.renderer, 0, 0, 0, 0);
    SDL_RenderClear(sdl.renderer);
    // Without blending the texture's colour and alpha are copied as stored. The mode is set on the
    // texture itself and stays there after the call.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    SDL_RenderTexture(sdl.renderer, texture, nullptr, nullptr);
    return sdl.pixels();
}

TEST(UiBackend, TexturesFromPixelsCheckTheirSize) {
    sdl_rig sdl;
    RenderInterface_SDL render(sdl.renderer);
    const std::vector<Rml::byte> pixels = {40, 20, 10, 80, 0, 0, 0, 0};
    ::testing::internal::CaptureStderr();
    // A 2 x 1 texture needs 2 * 1 * 4 = 8 bytes, so 7 are too few; the next line offers 8 bytes
    // where 2 x 2 needs 16. Both must give the null handle, as must a null buffer and an empty
    // size.
    EXPECT_EQ(render.GenerateTexture({pixels.data(), 7}, {2, 1}), Rml::TextureHandle{}) << "a short buffer";
    EXPECT_EQ(render.GenerateTexture({pixels.data(), 8}, {2, 2}), Rml::TextureHandle{}) << "more pixels than bytes";
    EXPECT_EQ(render.GenerateTexture({nullptr, 0}, {2, 1}), Rml::TextureHandle{});
    EXPECT_EQ(render.GenerateTexture({nullptr, 0}, {0, 0}), Rml::TextureHandle{});
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("menu: a texture of 2 x 2 pixels came with 8 bytes: not made"), std::string::npos) << log;

    const Rml::TextureHandle handle = render.GenerateTexture({pixels.data(), 8}, {2, 1});
    ASSERT_NE(handle, Rml::TextureHandle{});
    // The handle is the SDL_Texture pointer itself, which lets the test draw it without going
    // through the interface.
    SDL_Texture* texture = reinterpret_cast<SDL_Texture*>(handle);
    // Pixels read back as alpha, red, green, blue from the top byte down: 0x50 is alpha 80, and
    // 7F, 3F, 1F are 127, 63, 31, the truncated straight values of 40, 20, 10.
    EXPECT_EQ(texture_pixels(sdl, texture, 2, 1), (std::vector<u32>{0x507F3F1Fu, 0u})) << "straight on software";
    render.ReleaseTexture(handle);
}

TEST(UiBackend, FilesAreLoadedPremultipliedExceptOnTheSoftwareRenderer) {
    romset_test::temp_folder folder("qk_menu_png");
    const std::string path = folder / "straight.png";
    SDL_Surface* s = SDL_CreateSurface(1, 1, SDL_PIXELFORMAT_ABGR8888);
    // The surface is written byte by byte as red, green, blue, alpha. The colour is straight, as
    // PNG stores it, so any premultiplying seen later was done by the loader.
    static_cast<u8*>(s->pixels)[0] = 200;
    static_cast<u8*>(s->pixels)[1] = 100;
    static_cast<u8*>(s->pixels)[2] = 50;
    static_cast<u8*>(s->pixels)[3] = 128;
    ASSERT_TRUE(SDL_SavePNG(s, path.c_str())) << SDL_GetError();
    SDL_DestroySurface(s);
    for (const char* driver : {"software", "opengl"}) {
        SCOPED_TRACE(driver);
        sdl_rig sdl(driver, 4, 4);
        auto render = std::make_unique<RenderInterface_SDL>(sdl.renderer);
        // The library keeps this bare pointer, so the interface is set before Initialise and must
        // outlive the Shutdown at the end of the loop's body.
        Rml::SetRenderInterface(render.get());
        ASSERT_TRUE(Rml::Initialise());
        Rml::Vector2i size;
        EXPECT_EQ(render->LoadTexture(size, folder / "missing.png"), Rml::TextureHandle{});
        EXPECT_EQ(render->LoadTexture(size, path + ".not"), Rml::TextureHandle{});
        const Rml::TextureHandle handle = render->LoadTexture(size, path);
        ASSERT_NE(handle, Rml::TextureHandle{});
        EXPECT_EQ(size, Rml::Vector2i(1, 1));
        const std::vector<u32> got = texture_pixels(sdl, reinterpret_cast<SDL_Texture*>(handle), 1, 1);
        // Software keeps 200, 100, 50 as C8, 64, 32. OpenGL gets them times 128/255: 100, 50, 25,
        // which are 64, 32, 19 in hex. Alpha is 0x80 in both.
        const u32 expected = std::string(driver) == "software" ? 0x80C86432u : 0x80643219u;
        ASSERT_EQ(got.size(), 1u);
        // Each channel is compared on its own, as drivers may round by one; a tolerance on the
        // whole word would cover only the lowest channel.
        for (int shift : {24, 16, 8, 0})
            EXPECT_NEAR(static_cast<int>(got[0] >> shift & 0xFF), static_cast<int>(expected >> shift & 0xFF), 1) << shift;
        render->ReleaseTexture(handle);
        Rml::Shutdown();
    }
}

/// A picture with something in every pixel for a shape to blend over.
void striped(SDL_Renderer* r, int w, int h) {
    // Repainting the full width also wipes the previous draw, so each picture starts from the same
    // background. The casts wrap, as at x = 28 where 28 * 11 = 308 becomes 52, which only adds
    // variety.
    for (int x = 0; x < w; x += 7) {
        SDL_SetRenderDrawColor(r, static_cast<Uint8>(x * 3), static_cast<Uint8>(255 - x), static_cast<Uint8>(x * 11),
                               255);
        const SDL_FRect band{static_cast<float>(x), 0, 7, static_cast<float>(h)};
        SDL_RenderFillRect(r, &band);
    }
}

TEST(UiBackend, ALargeShapeKeptOnTheSoftwareRendererBlendsTheSamePixelsAsItsTriangles) {
    constexpr int w = 320, h = 200;
    sdl_rig sdl("software", w, h);
    RenderInterface_SDL render(sdl.renderer);
    render.begin_frame();
    // The integer division truncates: 250 at alpha 200 becomes 250 * 200 / 255 = 196.
    const auto premultiplied = [](int r, int g, int b, int a) {
        return Rml::ColourbPremultiplied(static_cast<Rml::byte>(r * a / 255), static_cast<Rml::byte>(g * a / 255),
                                         static_cast<Rml::byte>(b * a / 255), static_cast<Rml::byte>(a));
    };
    const auto vertex = [](float x, float y, Rml::ColourbPremultiplied c) {
        Rml::Vertex v;
        v.position = {x, y};
        v.colour = c;
        v.tex_coord = {0, 0};
        return v;
    };
    struct Shape {
        const char* what;
        std::vector<Rml::Vertex> vertices;
        std::vector<int> indices;
    };
    std::vector<Shape> shapes;
    // A half-clear gradient, as a page's backdrop.
    shapes.push_back({"a gradient",
                      {vertex(0.5f, 0.25f, premultiplied(250, 20, 10, 200)), vertex(300.75f, 0.25f, premultiplied(10, 30, 240, 90)),
                       vertex(300.75f, 180.5f, premultiplied(20, 220, 40, 160)), vertex(0.5f, 180.5f, premultiplied(240, 240, 0, 30))},
                      {0, 1, 2, 0, 2, 3}});
    // One dimming colour, with its triangles in both windings.
    shapes.push_back({"a dimmed box",
                      {vertex(10, 12, premultiplied(0, 0, 0, 150)), vertex(290, 12, premultiplied(0, 0, 0, 150)),
                       vertex(290, 170, premultiplied(0, 0, 0, 150)), vertex(10, 170, premultiplied(0, 0, 0, 150))},
                      {0, 1, 2, 0, 3, 2}});
    // A fan of many triangles, as a box with round corners.
    Shape fan{"a fan", {vertex(150, 95, premultiplied(90, 200, 255, 220))}, {}};
    for (int k = 0; k < 24; ++k) {
        const float a = static_cast<float>(k) * 2 * 3.14159265f / 24;
        fan.vertices.push_back(vertex(150 + 140 * std::cos(a), 95 + 90 * std::sin(a), premultiplied(255, 255 - 10 * k, 40, 255)));
        // Vertex 0 is the centre and the rim is 1 to 24. The remainder closes the ring: for k = 23
        // the triangle is 0, 24, 1.
        fan.indices.insert(fan.indices.end(), {0, 1 + k, 1 + (k + 1) % 24});
    }
    shapes.push_back(fan);

    // What SDL draws of the same triangles when given them directly.
    const auto reference = [&](const Shape& s, Rml::Vector2f at, const SDL_Rect* clip) {
        striped(sdl.renderer, w, h);
        std::vector<SDL_Vertex> v;
        for (const Rml::Vertex& in : s.vertices)
            v.push_back({{in.position.x + at.x, in.position.y + at.y}, ui_vertex_colour(in.colour, true), {0, 0}});
        std::vector<int> turned;
        // Colours and windings come from the same helpers tested above, so a mismatch here points
        // at how the interface keeps or places the shape.
        rewind_triangles(v.data(), s.indices.data(), static_cast<int>(s.indices.size()), turned);
        SDL_SetRenderClipRect(sdl.renderer, clip);
        SDL_SetRenderDrawBlendMode(sdl.renderer, SDL_BLENDMODE_BLEND);
        SDL_RenderGeometry(sdl.renderer, nullptr, v.data(), static_cast<int>(v.size()), turned.data(),
                           static_cast<int>(turned.size()));
        // The clip is lifted again so that the next striped background covers the whole target.
        SDL_SetRenderClipRect(sdl.renderer, nullptr);
        return sdl.pixels();
    };
    const auto drawn = [&](Rml::CompiledGeometryHandle g, Rml::Vector2f at, const SDL_Rect* clip) {
        striped(sdl.renderer, w, h);
        // The region is set before the scissor is enabled, and disabled again after the draw for
        // the same reason as in the reference.
        if (clip) render.SetScissorRegion(Rml::Rectanglei::FromPositionSize({clip->x, clip->y}, {clip->w, clip->h}));
        render.EnableScissorRegion(clip != nullptr);
        render.RenderGeometry(g, at, {});
        render.EnableScissorRegion(false);
        return sdl.pixels();
    };
    const SDL_Rect clip{40, 30, 200, 100};
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.what);
        const Rml::CompiledGeometryHandle g = render.CompileGeometry(s.vertices, s.indices);
        // A null clip means the draw is not clipped.
        struct Step {
            Rml::Vector2f at;
            const SDL_Rect* clip;
        };
        // The first draw at a place is of triangles, the second keeps them, the third
        // draws what was kept; a move starts again, a clip applies to what was kept.
        const Step steps[] = {{{3, 4}, nullptr},     {{3, 4}, nullptr},     {{3, 4}, nullptr},   {{3, 4}, &clip},
                              {{7.5f, 2.25f}, nullptr}, {{7.5f, 2.25f}, nullptr}, {{7.5f, 2.25f}, &clip},
                              {{-6, 5}, nullptr},     {{-6, 5}, nullptr},     {{-6, 5}, nullptr}};
        for (const Step& step : steps)
            EXPECT_EQ(drawn(g, step.at, step.clip), reference(s, step.at, step.clip))
                << "at " << step.at.x << ", " << step.at.y << (step.clip ? " clipped" : "");
        render.ReleaseGeometry(g);
    }

    // A kept shape is drawn from its picture: the lists it came from are not read again
    // (the library never changes a compiled shape's lists).
    Shape moved = shapes[1];
    const Rml::CompiledGeometryHandle g = render.CompileGeometry(moved.vertices, moved.indices);
    // Two draws at one place are needed before the shape is kept; the second one's pixels serve as
    // the yardstick.
    drawn(g, {0, 0}, nullptr);
    const std::vector<u32> kept = drawn(g, {0, 0}, nullptr);
    // The vertices are changed in place without resizing the vector, so lists that the handle
    // refers to stay at the same address.
    for (Rml::Vertex& v : moved.vertices) v.position.x += 50;
    EXPECT_EQ(drawn(g, {0, 0}, nullptr), kept) << "drawn from the kept picture";
    EXPECT_NE(drawn(g, {1, 0}, nullptr), kept) << "a move draws the triangles again";
    render.ReleaseGeometry(g);

    // A small shape is not worth a picture: drawn as triangles each time.
    Shape small{"small", {vertex(5, 5, premultiplied(255, 0, 0, 255)), vertex(25, 5, premultiplied(255, 0, 0, 255)),
                          vertex(25, 25, premultiplied(255, 0, 0, 255))}, {0, 1, 2}};
    const Rml::CompiledGeometryHandle tiny = render.CompileGeometry(small.vertices, small.indices);
    // Drawn twice like the large shape, so a picture would exist by the third draw if one were
    // made. The changed vertices showing there proves that none was.
    drawn(tiny, {0, 0}, nullptr);
    const std::vector<u32> first = drawn(tiny, {0, 0}, nullptr);
    for (Rml::Vertex& v : small.vertices) v.position.x += 50;
    EXPECT_NE(drawn(tiny, {0, 0}, nullptr), first) << "read again";
    render.ReleaseGeometry(tiny);
}

TEST(UiBackend, OnePageDrawnOnSoftwareAndOnOpenGLAgrees) {
    const auto draw = [](const char* driver) {
        sdl_rig sdl(driver, 1280, 720);
        assets_folder assets(font_set::latin);
        ::testing::internal::CaptureStderr();
        game_menu menu;
        // A fatal assertion can't be used in a lambda that returns a value, so a failed load is
        // recorded and the drawing goes on.
        EXPECT_TRUE(menu.load(sdl.window, sdl.renderer, assets.path()));
        ::testing::internal::GetCapturedStderr();
        user_settings settings;
        bool running = true, match = false;
        int phase = 0, online_row = 5;
        pause_menu_host host{menu, settings, running, match, phase, online_row};
        open_pause_menu(host);
        menu.move(1);
        menu.toast("A toast over the page", 5);
        SDL_SetRenderDrawColor(sdl.renderer, 30, 90, 160, 255);
        SDL_RenderClear(sdl.renderer);
        menu.render(true);
        sdl.keep(std::string("backend_") + driver);
        return sdl.pixels();
    };
    const std::vector<u32> software = draw("software");
    const std::vector<u32> opengl = draw("opengl");
    // The loop below indexes both pictures by the first one's size, so a difference must stop the
    // test here.
    ASSERT_EQ(software.size(), opengl.size());
    // Edges of glyphs and rounded corners are rasterised a little differently;
    // colours and blending must agree.
    std::size_t far = 0;
    long long total = 0;
    for (std::size_t i = 0; i < software.size(); ++i) {
        int worst = 0;
        // Alpha is left out; a pixel's difference is that of its worst colour channel.
        for (int shift : {16, 8, 0})
            worst = std::max(worst, std::abs(static_cast<int>(software[i] >> shift & 0xFF) - static_cast<int>(opengl[i] >> shift & 0xFF)));
        total += worst;
        far += worst > 24;
    }
    // At 1280 x 720 this allows fewer than 921600 / 200 = 4608 pixels to differ by more than 24.
    // The mean below catches a slight shift of colour over the whole page, which this count would
    // miss.
    EXPECT_LT(far, software.size() / 200) << "pixels far apart";
    EXPECT_LT(static_cast<double>(total) / static_cast<double>(software.size()), 1.5) << "mean difference";
}

} // namespace
