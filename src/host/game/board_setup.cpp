// The board as start-up builds it: drawn at the scale and shape the player
// chose, with the fight settings and corrections laid into it.

#include "host/game/saved_looks.h"
#include "host/host_program.h"
#include "host/window/picture_shapes.h"
#include "host/window/render_scale.h"

void host_program::build_board(kestrel::regions&& images) {
    board = std::make_unique<kestrel>(std::move(images));
    board->make_sound_board();
    board->set_scale(pass_pic.wanted_drawing_scale(*board, settings));
    // "Low" antialiasing smooths the 3D's edges instead of drawing larger.
    board->video.edge_smoothing = settings.antialiasing == 0;
    board->enable_captures(true);
    board->whole_frames_only = !settings.smooth_motion;
    board->set_sky_smooth(settings.background_filter);
    board->set_arcade_shadows(settings.arcade_shadows);
    // A picture that takes the window's shape starts wide; the window corrects it.
    const float aspect = picture_shape_aspect(settings.picture_shape);
    board->set_aspect(aspect > 0 ? aspect : fallback_aspect);
}

void host_program::set_fight_options() {
    board->set_ring_size(settings.ring_cheat == 1 ? 600 : settings.ring_cheat == 2 ? 5000 : settings.ring_size);
    board->set_nuvo_unmasked(settings.nuvo_unmasked);
    board->boss_colour = settings.vexel_colour;
    apply_saved_looks(*board, settings);
    set_looks_switches(*board, settings);
    board->set_tile_patch(nullptr);
}
