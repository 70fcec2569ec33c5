#pragma once
// Finding the player's ROM set at start-up: qk.zip (with kestrelio.zip beside
// it) in the named ROM folder, the data folder's "roms" and the keep folder,
// else picked by the player. A copy is kept so the zip is asked for once. A
// ROM folder without a zip may hold the images tools/romset.py made there.

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/types.h"
#include "core/romset/regions.h"

/// Shared with the file picker's completion callback, which may run on
/// another thread: it fills files (or sets failed) and sets done last.
struct picker_state {
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};
    std::vector<std::string> files;
};

/// One queued window-system event, as far as the finder cares.
struct rom_finder_event {
    bool drop_file = false;   ///< a file or text dropped onto the program
    bool has_text = false;    ///< the drop carried a text
    std::string text;
};

/// The texts the finder shows (their English forms are in rom_finder_texts.cpp).
enum class rom_text : u8 { zip_filter, choose, copied_into, no_picker, not_a_set, no_copy, bad_set };

/// What the finder needs of the platform: message boxes, the file picker,
/// the event queue, the player's language. The host implements it on SDL;
/// tests drive a scripted one.
class rom_finder_ui {
public:
    virtual ~rom_finder_ui() = default;
    /// Readies the window system for the picker (errors are not reported).
    virtual void init_video() = 0;
    /// An information box titled "Ringfall"; false when it could not be shown.
    virtual bool show_message_box(const std::string& text) = 0;
    /// Opens the picker for one "zip" file; the callback fills state.
    virtual void open_picker(const std::string& filter_name, picker_state& state) = 0;
    /// Takes the next queued event; false when the queue is empty.
    virtual bool poll_event(rom_finder_event& event) = 0;
    virtual void delay_ms(u32 ms) = 0;
    /// The text in the player's language with its placeholders filled.
    virtual std::string text(rom_text id, const std::vector<std::pair<std::string, std::string>>& args);
};

/// The places handed to keep_rom_copy.
struct rom_search {
    std::string keep;    ///< K: where a copy of the set is kept
    std::string folder;  ///< R: the ROM folder searched first
    std::string named;   ///< the ROM folder the player named (empty: none)
};

/// What the finder is given.
struct rom_finder_inputs {
    std::string data_folder;
    std::string preference_folder; ///< empty: none, or the data folder itself
    std::string named_folder;      ///< the ROM folder the player named; empty: none
    bool hidden = false;           ///< no dialogs (QK_HIDDEN)
};

// rom_finder.cpp

/// Folder / "qk.zip" and folder / "kestrelio.zip", each when a regular file.
std::vector<std::string> list_rom_zips(std::string_view folder);
/// Keeps the set found in the ROM folder in the keep folder, by size.
void keep_rom_copy(const rom_search& search);
/// Finds, or has the player pick, the set; fills regions and returns true, or
/// false when the player gave up or nothing could be asked. A link dropped
/// while the picker is open replaces pending_link.
bool find_rom_set(const rom_finder_inputs& in, kestrel_regions& regions, std::string& pending_link,
                  rom_finder_ui& ui);
/// The English text of a finder message with its placeholders filled.
std::string rom_text_english(rom_text id, const std::vector<std::pair<std::string, std::string>>& args);
