#include "host/seams/links_standin.h"

#include <cctype>

namespace links {

bool hand_off(const std::string& data_folder, const std::string& link) {
    static_cast<void>(data_folder);
    static_cast<void>(link);
    return false;
}

void write_pid(const std::string& data_folder) { static_cast<void>(data_folder); }

void forget_pid(const std::string& data_folder) { static_cast<void>(data_folder); }

std::string register_scheme() { return {}; }

} // namespace links
