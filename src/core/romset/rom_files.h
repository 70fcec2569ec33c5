#pragma once
// Whole-file copies and replacements for the ROM set's files: a new file is
// written beside its target under a ".tmp" name, committed to disk, then
// renamed over the target, so a target is either the old file or the new one.

#include <string>
#include <string_view>

// rom_files.cpp

/// Renames the temporary over the target (UTF-8 paths). On failure the
/// temporary is removed and false returned.
bool replace_file(std::string_view target, std::string_view temporary);

/// Copies source to destination through destination + ".tmp" in 1 MiB blocks.
/// On failure error says what failed and no temporary is left behind.
bool copy_file_via_tmp(std::string_view source, std::string_view destination, std::string& error);

/// Forces a written file's data to disk; false when the system refuses.
bool sync_file(std::string_view path);

/// Whether the path names a regular file (links followed); false on any error.
bool is_regular_file(std::string_view path);
