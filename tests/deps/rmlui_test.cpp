// RmlUi, built by the set-up from third_party/ with Debian's FreeType, lays
// out and draws text in a font from a Debian package.
#include <gtest/gtest.h>

#include <RmlUi/Core.h>

namespace {
// Takes RmlUi through a whole run without a window: interfaces, start-up, font, document, one
// update and render, shutdown. The stub renderer only counts calls, so the counts show whether
// glyphs were rasterised and geometry was submitted. The font must be installed at this path.
constexpr const char* debian_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct quiet_system : Rml::SystemInterface {
    // True tells RmlUi to carry on after the message.
    bool LogMessage(Rml::Log::Type, const Rml::String&) override { return true; }
};

// Counts what RmlUi asks of a renderer; draws nothing.
struct counting_render : Rml::RenderInterface {
    int geometries = 0, textures = 0, draws = 0;
    Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex>, Rml::Span<const int>) override {
        // Counting before returning keeps the handle from being 0, which RmlUi takes as a failure.
        return ++geometries;
    }
    void RenderGeometry(Rml::CompiledGeometryHandle, Rml::Vector2f, Rml::TextureHandle) override { ++draws; }
    void ReleaseGeometry(Rml::CompiledGeometryHandle) override {}
    // No picture files are loaded; glyph textures come through GenerateTexture instead.
    Rml::TextureHandle LoadTexture(Rml::Vector2i&, const Rml::String&) override { return 0; }
    Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte>, Rml::Vector2i) override { return ++textures; }
    void ReleaseTexture(Rml::TextureHandle) override {}
    void EnableScissorRegion(bool) override {}
    void SetScissorRegion(Rml::Rectanglei) override {}
};
} // namespace

TEST(Deps, RmlUiLoadsADebianFontAndDrawsText) {
    quiet_system system;
    counting_render render;
    // Both interfaces must be set before Initialise and outlive Shutdown, which still releases
    // resources through the renderer.
    Rml::SetSystemInterface(&system);
    Rml::SetRenderInterface(&render);
    ASSERT_TRUE(Rml::Initialise());
    EXPECT_FALSE(Rml::LoadFontFace("/nonexistent/font.ttf"));
    ASSERT_TRUE(Rml::LoadFontFace(debian_font)) << debian_font;

    Rml::Context* context = Rml::CreateContext("deps", Rml::Vector2i(320, 200));
    ASSERT_NE(context, nullptr);
    Rml::ElementDocument* document = context->LoadDocumentFromMemory(
        "<rml><head><style>body { font-family: \"DejaVu Sans\"; font-size: 24px; color: #fff; }</style></head>"
        "<body>Text</body></rml>");
    ASSERT_NE(document, nullptr);
    document->Show();
    // Update does the layout that Render then draws.
    context->Update();
    context->Render();
    EXPECT_GT(render.textures, 0) << "a glyph atlas from FreeType";
    EXPECT_GT(render.draws, 0);
    Rml::Shutdown();
}
