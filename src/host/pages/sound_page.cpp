// The Sound page: the overall volume of the audio output, and the music and
// effects volumes of the sound board inside it.

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "core/board/kestrel.h"
#include "host/files/settings_file.h"
#include "host/pages/page_context.h"
#include "host/pages/page_rows.h"
#include "host/pages/root_page.h"

using namespace page_rows;

namespace {

/// Ten percent a step; an odd value from settings.ini keeps its remainder.
void step_volume(user_settings& s, int user_settings::*field, int d) {
    s.*field = std::clamp(s.*field + 10 * d, 0, 100);
    s.changed = true;
}

/// The sound board's two volumes, for the board's own and for a match's.
void apply_board_volumes(page_context& c) {
    const user_settings& s = c.settings;
    c.board.set_volumes(static_cast<float>(s.music_volume) / 100.0f, static_cast<float>(s.effects_volume) / 100.0f);
    if (c.publish_match_volumes)
        c.publish_match_volumes(static_cast<u32>(s.music_volume) + 256u * static_cast<u32>(s.effects_volume));
}

menu_item volume_row(page_context& c, tr::text label, tr::text help, int user_settings::*field,
                     std::function<void(int)> change) {
    user_settings& s = c.settings;
    return value_row(label, help, [&s, field] { return tr::format(tr::N_PERCENT, {{"n", std::to_string(s.*field)}}); },
                     std::move(change));
}

} // namespace

menu_page sound_page(page_context& c) {
    menu_page page = titled_page(tr::P_SOUND);
    page.rows.push_back(volume_row(c, tr::S_VOLUME, tr::S_VOLUME_HELP, &user_settings::volume, [&c](int d) {
        step_volume(c.settings, &user_settings::volume, d);
        // A hidden test run stays silent whatever the setting says.
        if (c.audio && !std::getenv("QK_HIDDEN"))
            SDL_SetAudioStreamGain(c.audio, static_cast<float>(c.settings.volume) / 100.0f);
    }));
    for (const auto& [label, help, field] : {std::tuple{tr::S_MUSIC, tr::S_MUSIC_HELP, &user_settings::music_volume},
                                             std::tuple{tr::S_EFFECTS, tr::S_EFFECTS_HELP, &user_settings::effects_volume}})
        page.rows.push_back(volume_row(c, label, help, field, [&c, field](int d) {
            step_volume(c.settings, field, d);
            apply_board_volumes(c);
        }));
    page.rows.push_back(back_row(c.menu));
    return page;
}
