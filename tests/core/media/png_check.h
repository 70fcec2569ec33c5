/*
 * Turns PNG bytes back into 0x00RRGGBB pixels for tests to compare with what they wrote. read
 * loads a file and hands it to decode, which walks the chunks, gathers the size and the IDAT
 * bytes, and inflates them once IEND is reached. The first fault ends the decoding with a message
 * in the picture's error, and ok turns true only at the very end. pngcheck stands apart from this
 * and asks the external tool.
 */
#pragma once
// Reads back the PNG files the program writes: every chunk's CRC checked, the
// image data inflated and its filter bytes undone (the writer uses none).
// pngcheck checks them as well.

#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/common/types.h"
#include "core/romset/temp_folder.h"

namespace png_check {

struct picture {
    bool ok = false;
    std::string error;
    int width = 0;
    int height = 0;
    std::vector<u32> pixels;  ///< 0x00RRGGBB
};

// PNG numbers are big-endian. There is no bounds check, so the caller makes sure that four bytes
// follow.
inline u32 be32(const std::vector<u8>& b, std::size_t at) {
    return static_cast<u32>(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
}

inline picture decode(const std::vector<u8>& file) {
    picture p;
    const u8 signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (file.size() < 8 || !std::equal(signature, signature + 8, file.begin())) return p.error = "no PNG signature", p;
    std::vector<u8> packed;
    bool ended = false;
    for (std::size_t at = 8; at < file.size() && !ended;) {
        // Length, type and CRC take four bytes each, so even an empty chunk needs 12.
        if (at + 12 > file.size()) return p.error = "a cut chunk", p;
        const u32 length = be32(file, at);
        if (at + 12 + length > file.size()) return p.error = "a chunk past the end", p;
        const std::string type(file.begin() + static_cast<long>(at) + 4, file.begin() + static_cast<long>(at) + 8);
        // The CRC covers the type and the data but not the length field.
        const u32 crc = static_cast<u32>(crc32(0, file.data() + at + 4, 4 + length));
        if (crc != be32(file, at + 8 + length)) return p.error = "bad CRC in " + type, p;
        const std::size_t data = at + 8;
        if (type == "IHDR") {
            if (length != 13) return p.error = "IHDR length", p;
            p.width = static_cast<int>(be32(file, data));
            p.height = static_cast<int>(be32(file, data + 4));
            if (file[data + 8] != 8 || file[data + 9] != 2 || file[data + 12] != 0) return p.error = "not 8-bit RGB", p;
        } else if (type == "IDAT") {
            // IDAT chunks are pieces of one zlib stream and can only be inflated once joined.
            packed.insert(packed.end(), file.begin() + static_cast<long>(data),
                          file.begin() + static_cast<long>(data + length));
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + length;
    }
    if (!ended) return p.error = "no IEND", p;
    // Three bytes a pixel and one filter byte: a width of 7 gives 22.
    const std::size_t row = 3 * static_cast<std::size_t>(p.width) + 1;
    std::vector<u8> raw(row * static_cast<std::size_t>(p.height));
    uLongf raw_size = static_cast<uLongf>(raw.size());
    // raw_size goes in as the room available and comes out as the bytes produced, so too much and
    // too little data both fail.
    if (uncompress(raw.data(), &raw_size, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
        raw_size != raw.size())
        return p.error = "the image data does not inflate to its size", p;
    for (int y = 0; y < p.height; ++y) {
        const u8* r = raw.data() + static_cast<std::size_t>(y) * row;
        if (r[0] != 0) return p.error = "a filtered row", p;
        for (int x = 0; x < p.width; ++x)
            p.pixels.push_back(static_cast<u32>(r[1 + 3 * x] << 16 | r[2 + 3 * x] << 8 | r[3 + 3 * x]));
    }
    p.ok = true;
    return p;
}

inline picture read(const std::string& path) { return decode(romset_test::read_file(path)); }

/// pngcheck's verdict: 0 good (a missing pngcheck is the shell's 127).
inline int pngcheck(const std::string& path) {
    const int status = std::system(("pngcheck -q '" + path + "' >/dev/null 2>&1").c_str());
    return WEXITSTATUS(status);
}

} // namespace png_check
