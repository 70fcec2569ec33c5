// The GPU's picture is the CPU's: random frames drawn by the rasteriser flush by
// flush and through the submission and the reference renderer must agree bit
// for bit, in every mode, before and after the shadow resolve; no span the
// submission or the rows arithmetic makes leaves the picture.

#include <gtest/gtest.h>

#include "gpu3d_reference.h"
#include "gpu3d_scenes.h"
#include "video_support.h"

namespace {

using namespace video_test;

TEST(Gpu3dScenes, TheReferenceDrawsTheRasterisersPictureInEveryMode) {
    gpu3d_reference reference;
    for (const scene_mode& mode : scene_modes()) {
        const s32 w = 100 * mode.scale + 7, h = 75 * mode.scale + 3;
        scene_pictures p;  // kept across seeds: the stamps and their base live on, as in a run
        for (u32 seed = 1; seed <= 40; ++seed) {
            for (const bool game_like : {true, false}) {
                const random_scene scene(seed * 7919u + (game_like ? 0u : 1u), w, h, game_like);
                // Tags on solid colour words (not the game's) may differ after the
                // resolve: the GPU hands the resolve its shadows' whole rows.
                const std::string failure = draw_both_ways(scene, mode, reference, p, game_like);
                ASSERT_TRUE(failure.empty()) << mode.name << ", seed " << seed << (game_like ? "" : " (any tags)")
                                             << ", " << scene.quad_count() << " quads: " << failure;
            }
        }
    }
}

TEST(Gpu3dScenes, PicturesToLookAt) {
    gpu3d_reference reference;
    for (const scene_mode& mode : {scene_modes()[0], scene_modes()[3], scene_modes()[4]}) {
        scene_pictures p;
        const random_scene scene(20240601u, 100 * mode.scale + 7, 75 * mode.scale + 3, true);
        ASSERT_EQ(draw_both_ways(scene, mode, reference, p, true), "");
        std::string name = std::string("gpu3d_scene_") + mode.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        write_png(p.gpu, name);
    }
}

} // namespace
