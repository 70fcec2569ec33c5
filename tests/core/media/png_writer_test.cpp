// The PNG writer against the file layout, read back by our own decoder (CRCs,
// zlib stream, filter bytes) and by pngcheck.
#include <gtest/gtest.h>

#include "core/media/png_check.h"
#include "core/media/png_writer.h"

namespace {

TEST(PngWriter, PicturesReadBackPixelForPixel) {
    struct case_ {
        const char* name;
        int width, height;
    };
    const case_ cases[] = {{"one pixel", 1, 1}, {"one row", 7, 1}, {"one column", 1, 5}, {"the board's size", 496, 384}};
    romset_test::temp_folder dir("qk_png");
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u32> pixels(static_cast<std::size_t>(c.width) * c.height);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<u32>(i * 0x010203u + 0x0A0B0C) & 0xFFFFFF;
        pixels[0] |= 0xFF000000;  // the tag byte never reaches the file
        const std::string path = dir / "p.png";
        write_png(path, pixels.data(), c.width, c.height);
        const png_check::picture back = png_check::read(path);
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(back.width, c.width);
        EXPECT_EQ(back.height, c.height);
        pixels[0] &= 0xFFFFFF;
        EXPECT_EQ(back.pixels, pixels);
        EXPECT_EQ(png_check::pngcheck(path), 0) << "pngcheck refuses " << path;
    }
}

TEST(PngWriter, TheFileStartsWithTheSignatureAndHeader) {
    const u32 black = 0;
    const std::vector<u8> bytes = png_bytes(&black, 1, 1);
    ASSERT_GE(bytes.size(), 45u);
    const std::vector<u8> head(bytes.begin(), bytes.begin() + 29);
    const std::vector<u8> expected = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                      0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0};
    EXPECT_EQ(head, expected);
    // A 1 x 1 black picture is 4 bytes of image data before compression: the filter byte and R, G, B.
    const png_check::picture p = png_check::decode(bytes);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.pixels, std::vector<u32>{0});
    const std::vector<u8> tail(bytes.end() - 12, bytes.end());
    EXPECT_EQ(tail, (std::vector<u8>{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
}

TEST(PngWriter, AnUnopenablePathWritesNothingAndDoesNotFail) {
    romset_test::temp_folder dir("qk_png");
    const u32 px = 0x123456;
    write_png(dir / "no_such_folder/p.png", &px, 1, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "no_such_folder"));
}

} // namespace
