/*
 * Builds a host message from the id's English text, with the reason put in place of its {why}
 * mark.
 */
#include "host/host_texts.h"

#include <array>

namespace {

// Indexed by host_text, so the order must follow the enum; an entry left out at the end would be
// empty.
constexpr std::array<std::string_view, static_cast<std::size_t>(host_text::count)> texts{
    "Couldn't start the video: {why}",
    "Couldn't open the window: {why}",
    "Couldn't start the graphics: {why}",
    "the game's code stopped at {why}: the ROM set may be damaged or of another version",
    "No ROM set found ({why}). Make a ROM folder from your qk.zip with tools/romset.py and start "
    "the program with it: qk1 --roms FOLDER",
};

} // namespace

std::string host_message(host_text id, std::string_view why) {
    std::string text(texts.at(static_cast<std::size_t>(id)));
    constexpr std::string_view mark = "{why}";
    if (const std::size_t at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), why);
    return text;
}
