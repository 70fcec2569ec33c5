// The board as start-up builds it: drawn at the scale and shape the player
// chose, with the fight settings and corrections laid into it.

#include "host/game/board_setup.h"
#include "host/game/saved_looks.h"
#include "host/files/settings_file.h"
#include "host/render/pass_picture.h"
#include "host/window/picture_shapes.h"
#include "host/window/render_scale.h"

std::unique_ptr<kestrel> make_board(kestrel::regions&& images, const user_settings& s, const pass_picture& pass) {
    auto board = std::make_unique<kestrel>(std::move(images));
    board->make_sound_board();
    board->set_scale(pass.wanted_drawing_scale(*board, s));
    // "Low" antialiasing smooths the 3D's edges instead of drawing larger.
    board->video.edge_smoothing = s.antialiasing == 0;
    board->enable_captures(true);
    board->whole_frames_only = !s.smooth_motion;
    board->set_sky_smooth(s.background_filter);
    board->set_arcade_shadows(s.arcade_shadows);
    // A picture that takes the window's shape starts wide; the window corrects it.
    const float aspect = picture_shape_aspect(s.picture_shape);
    board->set_aspect(aspect > 0 ? aspect : fallback_aspect);
    return board;
}

void set_fight_options(kestrel& board, user_settings& settings) {
    board.set_ring_size(settings.ring_cheat == 1 ? 600 : settings.ring_cheat == 2 ? 5000 : settings.ring_size);
    board.set_nuvo_unmasked(settings.nuvo_unmasked);
    board.boss_colour = settings.vexel_colour;
    apply_saved_looks(board, settings);
    set_looks_switches(board, settings);
    board.set_tile_patch(nullptr);
}
