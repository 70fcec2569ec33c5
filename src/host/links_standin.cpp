/*
 * Recognises link text by its scheme; handing a link off just reports false, and the pid calls do
 * nothing.
 */
#include "host/links_standin.h"

#include <cctype>

namespace links {

bool is_link(std::string_view text) {
    // Keep this in lower case: only the text is lowered before comparing, so "QK1VAREDI:x"
    // matches.
    constexpr std::string_view scheme = "qk1varedi:";
    if (text.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != scheme[i]) return false;
    return true;
}

bool hand_off(const std::string& data_folder, const std::string& link) {
    static_cast<void>(data_folder);
    static_cast<void>(link);
    return false;
}

void write_pid(const std::string& data_folder) { static_cast<void>(data_folder); }

void forget_pid(const std::string& data_folder) { static_cast<void>(data_folder); }

} // namespace links
