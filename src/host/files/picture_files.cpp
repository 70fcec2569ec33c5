/*
 * Encodes the whole picture in memory before the atomic writer is called, so a picture that yields
 * no bytes is refused without touching the disk.
 */
#include "host/files/picture_files.h"

#include <cstring>
#include <vector>

#include "core/media/png_writer.h"
#include "host/files/bg_saver.h"

bool save_png_file(std::string_view path, const u32* pixels, int width, int height, bool commit, std::string& error) {
    const std::vector<u8> bytes = png_bytes(pixels, width, height);
    if (bytes.empty()) {
        error = "the picture has no size";
        return false;
    }
    const atomic_write_outcome done = write_file_atomic_outcome(path, bytes.data(), bytes.size(), commit);
    // The text is set on failure only; a success leaves the caller's error as it was.
    if (!done.ok) error = done.error != 0 ? std::strerror(done.error) : "the file couldn't be written";
    return done.ok;
}
