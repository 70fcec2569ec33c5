#include "host/picture/background_pictures.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>

#include "core/board/kestrel.h"

// stb_image from the system's headers, compiled here for this file alone.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

/// The largest picture taken: 2^27 pixels (half a gigabyte decoded), far
/// beyond any backdrop, well short of what ends a run for want of memory.
constexpr unsigned long long max_pixels = 1ull << 27;

/// The file's bytes; empty when it can't be read. Paths are UTF-8 everywhere.
std::vector<unsigned char> file_bytes(const std::string& path) {
    const std::filesystem::path p(std::u8string(path.begin(), path.end()));
    std::ifstream in(p, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct stbi_pixels {
    void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

/// The first of the name's three files that decodes.
std::optional<decoded_picture> first_decoded(const std::string& stem, std::string& path) {
    for (const char* ending : {".png", ".jpg", ".jpeg"}) {
        path = stem + ending;
        if (std::optional<decoded_picture> p = decode_picture(path)) return p;
    }
    return std::nullopt;
}

} // namespace

std::optional<decoded_picture> decode_picture(const std::string& path) {
    const std::vector<unsigned char> bytes = file_bytes(path);
    if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return std::nullopt;
    const int size = static_cast<int>(bytes.size());
    int w = 0, h = 0, channels = 0;
    // The size first: a picture too large to hold is skipped like a broken one.
    if (!stbi_info_from_memory(bytes.data(), size, &w, &h, &channels) || w < 1 || h < 1 ||
        static_cast<unsigned long long>(w) * static_cast<unsigned long long>(h) > max_pixels)
        return std::nullopt;
    std::unique_ptr<stbi_uc, stbi_pixels> rgba(stbi_load_from_memory(bytes.data(), size, &w, &h, &channels, 4));
    if (!rgba) return std::nullopt;
    decoded_picture out;
    try {
        out.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    const stbi_uc* p = rgba.get();
    for (u32& px : out.pixels) {
        px = static_cast<u32>(p[0]) << 16 | static_cast<u32>(p[1]) << 8 | p[2];  // alpha dropped
        p += 4;
    }
    out.width = w;
    out.height = h;
    return out;
}

void load_background_pictures(kestrel& board, const std::string& folder) {
    // Each name's first file that decodes is offered; what the board takes is logged.
    const auto offer = [&](const std::vector<std::string>& names, const std::string& prefix, auto take) {
        std::string path;
        for (const std::string& name : names) {
            std::optional<decoded_picture> p = first_decoded(folder + "/" + prefix + name, path);
            if (!p) continue;
            const int w = p->width, h = p->height;
            if (take(name, std::move(p->pixels), w, h)) std::fprintf(stderr, "background: %s (%dx%d)\n", path.c_str(), w, h);
        }
    };
    offer(kestrel::sky_names(), "stage_", [&](const std::string& name, std::vector<u32>&& px, int w, int h) {
        return board.set_sky_picture(name, std::move(px), w, h);
    });
    offer(kestrel::screen_art_names(), "", [&](const std::string& name, std::vector<u32>&& px, int w, int h) {
        return board.set_screen_art(name, std::move(px), w, h);
    });
}
