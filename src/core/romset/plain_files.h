#pragma once
// The program's own small files (running.pid, link.txt, room2.txt and the
// like): read only as regular files and only their first bytes, written
// without following a link. The data folder is the player's own, but a FIFO
// there would hold the reader, a device would never end, and a link would
// send a write elsewhere.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// plain_files.cpp

/// The first `most` bytes of the regular file at path (all of a shorter one),
/// links followed; nothing for a missing file, a folder, a FIFO, a device or a
/// read error. Never waits for a writer.
std::optional<std::string> read_plain_file(const std::filesystem::path& path, std::size_t most);

/// Writes text to the file at path, made or emptied, with exactly the mode
/// given (0600, 0644: the umask aside); committed to disk when sync. A link
/// at path is refused, not followed, and so is anything but a regular file.
/// False on any failure.
bool write_plain_file(const std::filesystem::path& path, std::string_view text, unsigned mode, bool sync);
