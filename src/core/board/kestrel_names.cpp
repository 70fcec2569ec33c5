// The players' names on the fighters' plates during online matches. The host
// sets them on the main thread while a frame may be drawn on the game thread,
// so every touch of them holds names_mutex.

#include "core/board/kestrel.h"

namespace {

/// A player's name is at most this long (as the players' names are cleaned):
/// every picture lays the plates out again, so a longer one is cut here, once.
constexpr std::size_t plate_name_most = 10;

} // namespace

void kestrel::set_player_names(const std::array<std::string, 2>& names, const std::array<bool, 2>* flags,
                               const std::array<std::string, 2>* texts) {
    const std::lock_guard lock(names_mutex);
    for (int p = 0; p < 2; ++p) {
        plate_names[p] = names[p].substr(0, plate_name_most);
        plate_flags[p] = flags ? (*flags)[p] : false;
        // A changed name is drawn on the next frame: the writer looks for the plate again.
        plate_pos[p].x.store(-1);
        plate_texts[p] = texts ? (*texts)[p] : std::string{};
    }
}

void kestrel::clear_player_names() {
    const std::lock_guard lock(names_mutex);
    plate_names = {};
    plate_texts = {};
    plate_flags = {};
    plate_banner = false;
    for (kestrel_looks::plate_mark& m : plate_pos) m.x.store(-1);
}
