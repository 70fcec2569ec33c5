/*
 * Looks for a ROM set in a fixed order of folders and, failing that, asks the player until a set
 * loads, the player cancels or no dialog can be shown. find_rom_set runs it all: list_rom_zips
 * names the candidate zips, import_into or images_into fills regions, and keep_rom_copy duplicates
 * a good set. The dialog loop copies a picked zip into one of the searched folders and imports
 * that copy. The reason a folder failed travels in earlier to the first prompt.
 */
#include "core/romset/rom_finder.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/common/links.h"
#include "core/romset/host_paths.h"
#include "core/romset/rom_files.h"
#include "core/romset/rom_folder.h"
#include "core/romset/rom_import.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* set_zip = "qk.zip";
constexpr const char* io_zip = "kestrelio.zip";

std::string join(std::string_view folder, std::string_view name) {
    return std::string(folder) + "/" + std::string(name);
}

/// A path's normal form for comparing folders: "a/b/", "a/./b" and "a/b" are one folder.
fs::path comparable(std::string_view text) {
    fs::path p = make_path(text).lexically_normal();
    // "a/b/" normalises to itself with an empty file name, so its parent "a/b" is taken; a root
    // such as "/" has no relative part and stays. Only the text is compared: a link and its target
    // count as two folders.
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

bool same_folder(std::string_view a, std::string_view b) { return comparable(a) == comparable(b); }

std::string utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

std::string parent_of(std::string_view path) { return utf8(make_path(path).parent_path()); }

bool is_folder(std::string_view path) {
    std::error_code ec;
    return fs::is_directory(make_path(path), ec);
}

void make_folders(std::string_view path) {
    std::error_code ignored;
    fs::create_directories(make_path(path), ignored);
}

/// Imports the zips of a list; on success moves the images into regions.
bool import_into(const std::vector<std::string>& zips, kestrel_regions& regions, std::string& error) {
    // regions changes only on success, so the caller can go on to another list with it untouched.
    rom_import_result r = import_rom_set(zips);
    if (!r.ok) {
        error = std::move(r.error);
        return false;
    }
    regions = std::move(r.regions);
    return true;
}

/// The eight images tools/romset.py makes, in a folder that holds no zip:
/// true when they were read; a folder of images that fail puts its reason in
/// front of the question.
bool images_into(const std::string& folder, kestrel_regions& regions, std::string& earlier) {
    std::error_code ec;
    // maincpu.bin marks a folder of images; without it earlier keeps what it held.
    if (!fs::exists(make_path(join(folder, "maincpu.bin")), ec)) return false;
    rom_folder_result r = try_load_rom_folder(folder);
    if (!r.ok) {
        earlier = r.error + "\n\n";
        return false;
    }
    std::fprintf(stderr, "the game from the images in %s\n", folder.c_str());
    regions = std::move(r.regions);
    return true;
}

/// Waits for the picker, taking queued events meanwhile: a dropped link
/// becomes the pending link, everything else is dropped.
void pump_until_done(rom_finder_ui& ui, picker_state& state, std::string& pending_link) {
    // The picker sets done last, so once it reads true here, failed and files are complete and the
    // caller can read them without a lock.
    while (!state.done.load(std::memory_order_acquire)) {
        rom_finder_event ev;
        while (ui.poll_event(ev)) {
            if (ev.drop_file && ev.has_text && links::is_link(ev.text)) pending_link = ev.text;
            // Clears the flags and the text, so that nothing of this event is left when the next
            // is filled in.
            ev = {};
        }
        if (state.done.load(std::memory_order_acquire)) break;
        ui.delay_ms(10);
    }
}

} // namespace

std::string rom_finder_ui::text(rom_text id, const std::vector<std::pair<std::string, std::string>>& args) {
    return rom_text_english(id, args);
}

// qk.zip comes before kestrelio.zip. The second alone also makes the list non-empty, so a
// non-empty list doesn't prove that a set is there.
std::vector<std::string> list_rom_zips(std::string_view folder) {
    std::vector<std::string> zips;
    for (const char* name : {set_zip, io_zip}) {
        std::string path = join(folder, name);
        if (is_regular_file(path)) zips.push_back(std::move(path));
    }
    return zips;
}

void keep_rom_copy(const rom_search& search) {
    // A named folder's set stays where it is. Otherwise the copy goes from the data folder's roms
    // to the preference folder's, or nowhere when the two are one.
    if (same_folder(search.keep, search.folder) || !search.named.empty()) return;
    make_folders(search.keep);
    for (const char* name : {set_zip, io_zip}) {
        const std::string from = join(search.folder, name);
        const std::string to = join(search.keep, name);
        if (!is_regular_file(from)) continue;
        std::error_code ec1, ec2;
        // Equal sizes count as the same file, which spares a copy at each start. file_size returns
        // the same value for any failure, so without the checks of ec1 and ec2 two errors would
        // compare equal.
        if (is_regular_file(to) && fs::file_size(make_path(to), ec1) == fs::file_size(make_path(from), ec2) &&
            !ec1 && !ec2)
            continue;
        std::string error;
        if (!copy_file_via_tmp(from, to, error))
            std::fprintf(stderr, "couldn't keep a copy of %s: %s\n", name, error.c_str());
    }
}

bool find_rom_set(const rom_finder_inputs& in, kestrel_regions& regions, std::string& pending_link,
                  rom_finder_ui& ui) {
    const bool named = !in.named_folder.empty();
    const std::string data_roms = join(in.data_folder, "roms");                      // D
    const std::string folder = named ? in.named_folder : data_roms;                  // R
    const std::string keep =
        !named && !in.preference_folder.empty() ? join(in.preference_folder, "roms") : data_roms; // K
    const rom_search search{keep, folder, in.named_folder};

    std::string earlier; // E
    std::vector<std::string> list = list_rom_zips(folder);
    if (list.empty() && images_into(folder, regions, earlier)) return true;
    if (named) {
        if (list.empty()) {
            std::fprintf(stderr, "ROM folder: no qk.zip in %s%s: looking in %s next\n", folder.c_str(),
                         is_folder(folder) ? "" : " (no such folder)", data_roms.c_str());
            list = list_rom_zips(data_roms);
            if (!list.empty()) std::fprintf(stderr, "the game from %s\n", data_roms.c_str());
            else if (images_into(data_roms, regions, earlier)) return true;
        } else {
            std::fprintf(stderr, "the game from the ROM folder %s\n", folder.c_str());
        }
    }

    // T is where a picked zip will be copied: at first the folder searched first, so the next
    // start finds it there at once.
    std::string target = folder; // T
    if (!list.empty()) {
        std::string error;
        if (import_into(list, regions, error)) {
            keep_rom_copy(search);
            return true;
        }
        earlier = error + "\n\n";
        // The list may have come from data_roms above, hence the look at its parent. When the
        // named folder's own zip failed, T moves to data_roms: the player's file isn't
        // overwritten, and the next start, failing on it again, reaches the picked set through the
        // import below.
        if (named && same_folder(parent_of(list.front()), folder)) {
            target = data_roms;
            const std::vector<std::string> data_list = list_rom_zips(data_roms);
            std::string data_error;
            if (!data_list.empty() && import_into(data_list, regions, data_error)) {
                std::fprintf(stderr, "the ROM folder's set: %s; the game from %s\n", error.c_str(),
                             data_roms.c_str());
                return true;
            }
        }
    } else if (!same_folder(keep, folder)) {
        // No zip turned up, so a copy kept by an earlier run may serve. If it fails too, its
        // reason goes to stderr only and not into the prompt.
        const std::vector<std::string> kept = list_rom_zips(keep);
        if (!kept.empty()) {
            std::string error;
            if (import_into(kept, regions, error)) {
                std::fprintf(stderr, "the game from %s\n", keep.c_str());
                return true;
            }
            std::fprintf(stderr, "the game kept in %s: %s\n", keep.c_str(), error.c_str());
        }
    }

    if (in.hidden) {
        std::fprintf(stderr, "%sno game found in %s (hidden: no picker)\n", earlier.c_str(), folder.c_str());
        return false;
    }

    ui.init_video();
    std::fprintf(stderr, "%sno game found in %s: asking for it\n", earlier.c_str(), folder.c_str());
    const std::string where = ui.text(rom_text::copied_into, {{"folder", target}});
    std::string prompt = earlier + ui.text(rom_text::choose, {{"where", where}});
    for (;;) {
        if (!ui.show_message_box(prompt)) return false;

        // A new state for each question. The picker's callback writes to it, so nothing may leave
        // this scope before pump_until_done returns.
        picker_state state;
        ui.open_picker(ui.text(rom_text::zip_filter, {}), state);
        pump_until_done(ui, state, pending_link);

        // Tested before files, since an empty list would pass for a cancel. The folder is made so
        // that the one named in the message exists.
        if (state.failed.load(std::memory_order_acquire)) {
            const std::string text = ui.text(rom_text::no_picker, {{"folder", target}});
            make_folders(target);
            ui.show_message_box(text);
            return false;
        }
        if (state.files.empty()) return false; // the player cancelled

        const std::string picked = state.files.front();
        // Checked before the copy, so that a zip without the set doesn't replace a qk.zip in T.
        if (!zip_has_rom_set(picked)) {
            prompt = ui.text(rom_text::not_a_set, {{"file", utf8(make_path(picked).filename())}, {"where", where}});
            continue;
        }
        make_folders(target);
        std::string error;
        if (!copy_file_via_tmp(picked, join(target, set_zip), error)) {
            prompt = ui.text(rom_text::no_copy, {{"folder", target}, {"why", error}});
            continue;
        }
        const std::string io_beside = join(parent_of(picked), io_zip);
        std::error_code ec;
        if (fs::exists(make_path(io_beside), ec)) {
            std::string ignored;
            copy_file_via_tmp(io_beside, join(target, io_zip), ignored);
        }
        // Imports the copies rather than the picked file, which proves what a later start will
        // read.
        if (import_into(list_rom_zips(target), regions, error)) {
            keep_rom_copy(search);
            return true;
        }
        prompt = ui.text(rom_text::bad_set, {{"why", error}});
    }
}
