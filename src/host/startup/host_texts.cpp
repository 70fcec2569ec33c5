/*
 * Looks a text up by its id and puts the reason in place of its {why} mark.
 */
#include "host/startup/host_texts.h"

#include <array>

namespace {

constexpr std::array<std::string_view, static_cast<std::size_t>(host_text::count)> texts{
    "the game's code stopped at {why}: the ROM set may be damaged or of another version",
};

} // namespace

std::string host_message(host_text id, std::string_view why) {
    // at() throws std::out_of_range for an id past the table, such as count.
    std::string text(texts.at(static_cast<std::size_t>(id)));
    constexpr std::string_view mark = "{why}";
    if (const std::size_t at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), why);
    return text;
}
