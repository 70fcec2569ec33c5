// The finder's texts in English, for hosts without the message table.
#include <string>
#include <utility>
#include <vector>

#include "core/romset/rom_finder.h"

namespace {

// The words in braces are the names find_rom_set passes in args. A name changed on one side must
// change on the other, or the placeholder is shown as it stands.
const char* english(rom_text id) {
    switch (id) {
    case rom_text::zip_filter: return "Arcade ROM sets (zip)";
    case rom_text::choose: return "Choose your copy of Ringfall: the arcade \"qk\" set (qk.zip).\n\n{where}";
    case rom_text::copied_into: return "It's copied into {folder}, so you only do this once.";
    case rom_text::no_picker:
        return "There's no file picker here. Put your qk.zip in this folder, then start the game again:\n\n{folder}";
    case rom_text::not_a_set: return "{file} isn't the Ringfall arcade set.\n\nChoose your qk.zip.\n\n{where}";
    case rom_text::no_copy: return "Couldn't copy it into {folder}: {why}\n\nChoose your qk.zip.";
    case rom_text::bad_set: return "{why}\n\nChoose the arcade \"qk\" set (qk.zip).";
    }
    // Reached only for a value outside the enumerators; the message is then empty.
    return "";
}

} // namespace

std::string rom_text_english(rom_text id, const std::vector<std::pair<std::string, std::string>>& args) {
    // One pass over the template: an inserted value is never searched again.
    const std::string tpl = english(id);
    std::string out;
    for (std::size_t i = 0; i < tpl.size();) {
        bool replaced = false;
        if (tpl[i] == '{') {
            for (const auto& [name, value] : args) {
                // Matches a whole name with its closing brace, so "file" doesn't match
                // "{filename}". For "{folder}" the 6 letters put the brace at i + 7, and i moves
                // on by 8.
                if (tpl.compare(i + 1, name.size(), name) == 0 && i + 1 + name.size() < tpl.size() &&
                    tpl[i + 1 + name.size()] == '}') {
                    out += value;
                    i += name.size() + 2;
                    replaced = true;
                    break;
                }
            }
        }
        // Plain characters, and a brace that no argument matches, are copied as they are.
        if (!replaced) out += tpl[i++];
    }
    return out;
}
