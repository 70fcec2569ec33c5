// The SDL GPU renderer on Mesa's software Vulkan: its device and name, texture
// targets on the device of SDL's GPU renderer, pictures equal to the reference
// renderer's and the rasteriser's, the self-test, its failures, and the
// validation layer's silence.

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "core/board/video_board.h"
#include "core/gpu3d_sdlgpu/gpu3d_sdlgpu.h"
#include "core/video/gpu3d_self_test.h"
#include "core/video/gpu3d_reference.h"
#include "core/video/gpu3d_scenes.h"
#include "core/video/video_support.h"
#include "scoped_env.h"
#include "sdl_gpu_support.h"

namespace {

using namespace video_test;
using namespace sdl_gpu_test;

::testing::Environment* const sdl = ::testing::AddGlobalTestEnvironment(new sdl_video);

// Makes a renderer with a device of its own on the driver SDL picks. The result may be null, so
// callers assert it; the log text is handed over only when asked for.
std::unique_ptr<gpu3d_sdlgpu> own_renderer(std::string* log = nullptr) {
    std::unique_ptr<gpu3d_sdlgpu> r;
    const std::string text = logged([&] { r = gpu3d_sdlgpu_create(nullptr); });
    if (log) *log = text;
    return r;
}

TEST(Gpu3dSdlgpuDevice, AnOwnDeviceOnTheSoftwareVulkan) {
    // The cast is needed: a bare nullptr beside a string literal would give the list no common
    // type.
    for (const char* driver : {static_cast<const char*>(nullptr), "vulkan"}) {
        SCOPED_TRACE(driver ? driver : "SDL's choice");
        std::unique_ptr<gpu3d_sdlgpu> r;
        // The creation log is both checked below and shown when no renderer comes back.
        const std::string log = logged([&] { r = gpu3d_sdlgpu_create(driver); });
        ASSERT_TRUE(r) << log;
        EXPECT_STREQ(r->name(), "vulkan (SPIR-V)");
        EXPECT_TRUE(r->is_software()) << "the device's name holds llvmpipe";
        EXPECT_NE(log.find("gpu3d sdl_gpu: vulkan (SPIR-V) on llvmpipe"), std::string::npos) << log;
        EXPECT_NE(log.find(", its pipelines ready in "), std::string::npos) << log;
        // An own device has no targets.
        EXPECT_FALSE(r->make_targets(64, 48, 2));
        EXPECT_EQ(r->target(0), nullptr);
        // The count starts at 0, and the refused make_targets above has not raised it.
        EXPECT_EQ(r->generation(), 0u);
        EXPECT_FALSE(r->draw_to_target(nullptr, 0, nullptr, 0, 0, 64, 48, 0, 47, 0));
    }
}

TEST(Gpu3dSdlgpuDevice, ADriverSdlCannotUseGivesNoRenderer) {
    std::unique_ptr<gpu3d_sdlgpu> r;
    const std::string log = logged([&] { r = gpu3d_sdlgpu_create("no-such-driver"); });
    EXPECT_FALSE(r);
    // Searching backwards from position 0 can match only at the start, so the log has to begin
    // with this text.
    EXPECT_EQ(log.rfind("gpu3d sdl_gpu: no device: ", 0), 0u) << log;
    // A null device gives no renderer either.
    EXPECT_FALSE(gpu3d_sdlgpu_on_device(nullptr));
    EXPECT_FALSE(has_hardware_adapter()) << "no DXGI here: SDL chooses the driver";
}

/// Reads a target back and compares it with the reference's bytes: exact where
/// alpha is 0 or 255, within 1 for shadows over nothing (the device's conversion).
std::string compare_texture(const std::vector<u8>& got, const std::vector<u8>& want, s32 w, u64& shadows) {
    // An empty result means equal; otherwise the text names the first pixel that differs.
    if (got.size() != want.size()) return "sizes differ";
    for (std::size_t i = 0; i < want.size(); i += 4) {
        // Alpha 128 in the reference marks a shadow over nothing. Only its three colour channels
        // get the tolerance of 1; its alpha has to be exact.
        const bool shadow = want[i + 3] == 128;
        // Added to the caller's total, so a test can show that its scenes reached the tolerant
        // case at all.
        shadows += shadow;
        for (std::size_t c = 0; c < 4; ++c) {
            const int d = std::abs(static_cast<int>(got[i + c]) - static_cast<int>(want[i + c]));
            // The byte index turns back into a position: with w 207, byte 832 is pixel 208, which
            // is 1,1.
            if (d > ((shadow && c < 3) ? 1 : 0))
                return "pixel " + std::to_string(i / 4 % static_cast<std::size_t>(w)) + "," +
                       std::to_string(i / 4 / static_cast<std::size_t>(w)) + " channel " + std::to_string(c) +
                       ": got " + std::to_string(got[i + c]) + ", want " + std::to_string(want[i + c]);
        }
    }
    return {};
}

TEST(Gpu3dSdlgpuTargets, OnTheRenderersDeviceTheTargetsHoldTheReferencesBytes) {
    // Declared before the renderer, so it is destroyed after it: the renderer works on this
    // window's device.
    gpu_window win;
    ASSERT_TRUE(win.renderer) << "SDL's gpu renderer on a hidden window: " << SDL_GetError();
    std::unique_ptr<gpu3d_sdlgpu> r;
    const std::string log = logged([&] { r = gpu3d_sdlgpu_on_device(win.device()); });
    ASSERT_TRUE(r) << log;
    // A row takes 828 bytes, not a multiple of 256, so a readback that kept row padding would
    // shift the rows and fail.
    constexpr s32 w = 207, h = 153;
    ASSERT_TRUE(r->make_targets(w, h, 2));
    EXPECT_EQ(r->generation(), 1u);
    EXPECT_TRUE(r->make_targets(w, h, 2));
    EXPECT_EQ(r->generation(), 1u) << "the same targets again keep the generation";
    EXPECT_NE(r->target(1), nullptr);
    // Two targets were asked for, so 1 is the last valid index.
    EXPECT_EQ(r->target(2), nullptr);

    u64 shadows = 0;
    for (const scene_mode& mode : {scene_modes()[1], scene_modes()[2]}) {
        for (u32 seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(std::string(mode.name) + ", seed " + std::to_string(seed));
            const random_scene scene(seed * 31u, w, h, true);
            raster_state raster;
            raster.mode = mode.mode;
            gpu3d_frame frame;
            bitmap_rgb32 bm = scene.under;
            ASSERT_TRUE(submit_scene(scene, raster, frame, bm));
            // The scenes take turns on the two targets, so each one is drawn over an earlier
            // picture whose leftovers would show.
            const s32 i = static_cast<s32>(seed & 1);
            ASSERT_TRUE(r->draw_to_target(frame.polys.data(), frame.polys.size(), frame.spans.data(),
                                          frame.spans.size(), frame.slots(), w, h, frame.span_rows.first,
                                          frame.span_rows.last, i));
            // The reference gets the same polygons, spans, slots and row range as the renderer, so
            // a difference comes from the drawing alone.
            const std::vector<u8> want =
                gpu3d_reference::rgba(frame.polys.data(), frame.polys.size(), frame.spans.data(), frame.spans.size(),
                                      frame.slots(), w, h, frame.span_rows.first, frame.span_rows.last);
            EXPECT_EQ(compare_texture(read_texture(r->device(), r->target(i), w, h), want, w, shadows), "");
        }
    }
    // Without this, scenes that hold no such shadow would pass and leave the tolerant case
    // untested.
    EXPECT_GT(shadows, 0u) << "the scenes hold shadows over nothing";
    for (const s32 i : {0, 1}) {
        // The last pictures of both targets to look at: nothing drawn grey, shadows over nothing as they are.
        const std::vector<u8> bytes = read_texture(r->device(), r->target(i), w, h);
        bitmap_rgb32 look;
        look.allocate(w, h);
        for (std::size_t k = 0; k < look.pixels.size(); ++k) {
            const u8* px = &bytes[4 * k];
            // Alpha 255 means nothing was drawn there. Otherwise the bytes 12 34 56 are packed
            // into 0x00123456. The result goes only into the image, not into a check.
            look.pixels[k] = px[3] == 255 ? 0x00404040u : (u32{px[0]} << 16 | u32{px[1]} << 8 | px[2]);
        }
        write_png(look, "sdlgpu_target" + std::to_string(i));
    }
    // An empty picture clears its target to nothing drawn.
    ASSERT_TRUE(r->draw_to_target(nullptr, 0, nullptr, 0, 0, w, h, 0, h - 1, 0));
    // Target 0 still held the picture of a scene, so a draw that did nothing would fail here.
    const std::vector<u8> cleared = read_texture(r->device(), r->target(0), w, h);
    ASSERT_EQ(cleared.size(), static_cast<std::size_t>(w * h * 4));
    for (std::size_t k = 0; k < cleared.size(); k += 4) {
        ASSERT_EQ(cleared[k], 0);
        ASSERT_EQ(cleared[k + 3], 255);
    }
    // Failures: a target index out of range, another size.
    EXPECT_FALSE(r->draw_to_target(nullptr, 0, nullptr, 0, 0, w, h, 0, h - 1, 2));
    // The size has to be the one the targets were made with, even one column more is refused.
    EXPECT_FALSE(r->draw_to_target(nullptr, 0, nullptr, 0, 0, w + 1, h, 0, h - 1, 0));
    // The generation goes up when targets are really made anew, which tells a holder of target
    // pointers that the old ones are out of date.
    ASSERT_TRUE(r->make_targets(w + 1, h, 2));
    EXPECT_EQ(r->generation(), 2u) << "another size makes them again";
}

TEST(Gpu3dSdlgpuDraw, RandomScenesGiveTheRasterisersPictureInEveryMode) {
    std::unique_ptr<gpu3d_sdlgpu> r = own_renderer();
    ASSERT_TRUE(r);
    // The picture has to be the same whatever repeat is; the higher count runs fewer seeds.
    for (const s32 repeat : {1, 3}) {
        r->repeat = repeat;
        for (const scene_mode& mode : scene_modes()) {
            // The size grows with the mode's scale and is never round: scale 3 gives 307 by 228.
            const s32 w = 100 * mode.scale + 7, h = 75 * mode.scale + 3;
            scene_pictures p;
            for (u32 seed = 1; seed <= (repeat == 1 ? 12u : 3u); ++seed) {
                for (const bool game_like : {true, false}) {
                    // Adding 1 for the second kind gives it a scene of its own instead of the same
                    // numbers drawn again.
                    const random_scene scene(seed * 7919u + (game_like ? 0u : 1u), w, h, game_like);
                    // Gives an empty text when both pictures agree. The pictures stay in p, which
                    // the image below is written from.
                    const std::string failure = draw_both_ways(scene, mode, *r, p, game_like);
                    ASSERT_TRUE(failure.empty()) << mode.name << ", repeat " << repeat << ", seed " << seed
                                                 << (game_like ? "" : " (any tags)") << ": " << failure;
                }
            }
            // By now p holds the mode's last pair, seed 12 with any tags.
            if (repeat == 1 && mode.scale == 3) {
                std::string name = std::string("sdlgpu_scene_") + mode.name;
                // Mode names may hold spaces, which become underscores in the file name.
                std::replace(name.begin(), name.end(), ' ', '_');
                write_png(p.gpu, name);
            }
        }
    }
}

TEST(Gpu3dSdlgpuDraw, OnlyRowsY0ToY1Change) {
    std::unique_ptr<gpu3d_sdlgpu> r = own_renderer();
    ASSERT_TRUE(r);
    gpu3d_reference reference;
    const random_scene scene(4242u, 307, 228, true);
    raster_state raster;
    raster.mode = scene_modes()[3].mode;
    gpu3d_frame frame;
    bitmap_rgb32 under = scene.under;
    ASSERT_TRUE(submit_scene(scene, raster, frame, under));
    // Cutting 7 rows off the top and 9 off the bottom must leave some: a difference of 21 still
    // leaves 6 rows.
    ASSERT_GT(frame.span_rows.last - frame.span_rows.first, 20);
    const s32 y0 = frame.span_rows.first + 7, y1 = frame.span_rows.last - 9;
    // Both start from the same picture, so rows that neither touches compare equal.
    bitmap_rgb32 gpu = under, ref = under;
    const u64 bytes = static_cast<u64>(under.pixels.size()) * 4;
    // Starts below zero, so the check after the draw shows that a time was written.
    f64 ms = -1;
    ASSERT_TRUE(r->draw(frame.polys.data(), frame.polys.size(), frame.spans.data(), frame.spans.size(), frame.slots(),
                        gpu.pixels.data(), bytes, gpu.width, gpu.height, y0, y1, &ms));
    EXPECT_GE(ms, 0);
    ASSERT_TRUE(reference.draw(frame.polys.data(), frame.polys.size(), frame.spans.data(), frame.spans.size(),
                               frame.slots(), ref.pixels.data(), bytes, ref.width, ref.height, y0, y1, nullptr));
    EXPECT_EQ(first_difference(ref, gpu), "");
    // The match with the reference can't prove this alone, as both might write outside the range
    // in the same way.
    for (s32 y = 0; y < under.height; ++y) {
        if (y >= y0 && y <= y1) continue;
        for (s32 x = 0; x < under.width; ++x) ASSERT_EQ(gpu.row(y)[x], under.row(y)[x]) << x << "," << y;
    }
    // No polygons, or y1 < y0: success, nothing changed.
    EXPECT_TRUE(r->draw(frame.polys.data(), 0, nullptr, 0, 0, gpu.pixels.data(), bytes, gpu.width, gpu.height, 0,
                        gpu.height - 1, &ms));
    // The time left from the draw above has to be replaced by 0, not merely kept.
    EXPECT_EQ(ms, 0);
    // y0 is 50 and y1 is 49, an empty range of rows.
    EXPECT_TRUE(r->draw(frame.polys.data(), frame.polys.size(), frame.spans.data(), frame.spans.size(), frame.slots(),
                        gpu.pixels.data(), bytes, gpu.width, gpu.height, 50, 49, nullptr));
    EXPECT_EQ(first_difference(ref, gpu), "");
    // One byte short of the picture's size, so the draw has to be refused.
    EXPECT_FALSE(r->draw(frame.polys.data(), frame.polys.size(), frame.spans.data(), frame.spans.size(), frame.slots(),
                         gpu.pixels.data(), bytes - 1, gpu.width, gpu.height, 0, gpu.height - 1, nullptr));
    // A width of 0 is refused too, although the row range and the buffer are fine.
    EXPECT_FALSE(r->draw(frame.polys.data(), frame.polys.size(), frame.spans.data(), frame.spans.size(), frame.slots(),
                         gpu.pixels.data(), bytes, 0, gpu.height, 0, gpu.height - 1, nullptr));
}

TEST(Gpu3dSdlgpuDraw, BuffersPastSdlsSizesFailWithTheBufferLine) {
    std::unique_ptr<gpu3d_sdlgpu> r = own_renderer();
    ASSERT_TRUE(r);
    gpu3d_poly poly{};
    poly.colour = 0x00FFFFFF;
    poly.flags = gpu3d_flag::owner_only;
    // One pixel at 0,0 of polygon 0, so the same span is valid again in the small picture below.
    const gpu3d_span span{0, 0, 0, 0};
    // Far smaller than the size claimed in the call. The draw has to fail before it writes
    // anything here.
    std::vector<u32> out(64, 0x00123456);
    constexpr s32 w = 40000, h = 40000;  // 6.4 GB a buffer: SDL's 32 bits would wrap it to 2.1 GB
    bool drawn = true;
    const std::string log = logged([&] {
        // The cast comes first, so the product is formed in 64 bits; 40000 * 40000 * 4 doesn't fit
        // in 32.
        drawn = r->draw(&poly, 1, &span, 1, 0, out.data(), static_cast<u64>(w) * h * 4, w, h, 0, 0, nullptr);
    });
    EXPECT_FALSE(drawn);
    EXPECT_NE(log.find("gpu3d sdl_gpu: a buffer of 6400000000 bytes: "), std::string::npos) << log;
    for (const u32 v : out) ASSERT_EQ(v, 0x00123456u) << "a failed picture leaves out alone";
    // The renderer goes on drawing pictures of a usual size.
    bitmap_rgb32 bm;
    bm.allocate(8, 8);
    poly.clip_max_x = 7;
    // 256 is 8 * 8 pixels of 4 bytes. The same renderer is used again, so the failure can't have
    // left it unusable.
    EXPECT_TRUE(r->draw(&poly, 1, &span, 1, 0, bm.pixels.data(), 256, 8, 8, 0, 0, nullptr));
    EXPECT_EQ(bm.pixels[0], 0x00FFFFFFu);
}

TEST(Gpu3dSdlgpuSelfTest, TheSceneDrawnByTheRendererIsTheCpus) {
    std::unique_ptr<gpu3d_sdlgpu> r = own_renderer();
    ASSERT_TRUE(r);
    constexpr s32 w = 992, h = 768;
    std::vector<kestrel_video::owned_quad> scene = kestrel_video::self_test_scene(w, h);
    std::vector<kestrel_video::quad_t*> list;
    // The list holds pointers that the quads hand out, so the scene has to outlive it and must not
    // grow from here on.
    for (kestrel_video::owned_quad& q : scene) list.push_back(q.link());
    bitmap_rgb32 cpu, gpu;
    cpu.allocate(w, h);
    std::fill(cpu.pixels.begin(), cpu.pixels.end(), pixel_empty);
    // Copied after the fill, so both pictures start out empty in the same way.
    gpu = cpu;
    // One state for each path, since drawing and shadow resolving both work on it.
    raster_state cpu_raster, gpu_raster;
    cpu_raster.mode = gpu_raster.mode = scene_modes()[1].mode;
    const view_t view = clip_view({0, w - 1, 0, h - 1});
    raster_quads(cpu_raster, cpu, view, list.data(), static_cast<s32>(list.size()));
    gpu3d_frame frame;
    gpu3d_begin_frame(frame, gpu);
    // The GPU path only collects here; draw_gpu3d makes the picture.
    ASSERT_TRUE(submit_gpu3d(frame, gpu_raster, view, list.data(), static_cast<s32>(list.size()), 0));
    gpu3d_drawing d;
    d.renderer = r.get();
    draw_gpu3d(d, frame, gpu_raster, gpu, {});
    // Asserted before the comparison, because a picture the GPU did not make could match the CPU's
    // just as well.
    ASSERT_TRUE(d.frame.by_gpu);
    EXPECT_GT(d.frame.gpu_ms, 0);
    EXPECT_EQ(first_difference(cpu, gpu), "");
    // Compared once before and once after this step. Both pictures have their shadows resolved
    // over the same pattern, so the second check covers the finished picture.
    resolve_shadows(cpu_raster, cpu, {0, w - 1, 0, h - 1}, under_pattern, nullptr);
    resolve_shadows(gpu_raster, gpu, {0, w - 1, 0, h - 1}, under_pattern, nullptr);
    EXPECT_EQ(first_difference(cpu, gpu), "");
    write_png(gpu, "sdlgpu_self_test_scene_2x");
}

TEST(Gpu3dSdlgpuSelfTest, TheBoardsSelfTestFindsNoDifference) {
    std::unique_ptr<gpu3d_sdlgpu> r = own_renderer();
    ASSERT_TRUE(r);
    for (const int scale : {1, 2, 3}) {
        for (const bool arcade : {false, true}) {
            SCOPED_TRACE(std::to_string(scale) + (arcade ? "x, checkerboard shadows" : "x"));
            // A new board for every combination, so settings don't carry over. It holds a plain
            // pointer to the renderer, which was made outside the loops and so outlives it.
            board_test::video_board v;
            v.b->set_arcade_shadows(arcade);
            v.b->set_scale(scale);
            v.b->gpu3d_state.renderer = r.get();
            v.b->gpu3d_on = true;
            // Starts at 99, so the 0 expected below has to come from the self-test.
            u64 count = 99;
            f64 cpu_ms = -1, gpu_ms = -1;
            EXPECT_TRUE(v.b->gpu3d_self_test(1, &cpu_ms, &gpu_ms, &count));
            EXPECT_EQ(count, 0u);
            EXPECT_GT(gpu_ms, 0);
        }
    }
}

/// The validation layer on SDL's devices for a scope (those made in it): what
/// SDL says of it and what the layer finds (it writes to the standard output).
class validation_layer {
public:
    // Has to exist before any device is made: the environment switch, the log function and the
    // hint are read when devices are created. The switch is a member, so it is set before this
    // body runs.
    validation_layer() : m_validate("GPU3D_VALIDATE", "1") {
        sdl_log().clear();
        // Lets SDL's informational messages through; finish() looks for the one saying that the
        // layer is on.
        SDL_SetLogPriority(SDL_LOG_CATEGORY_GPU, SDL_LOG_PRIORITY_INFO);
        SDL_SetLogOutputFunction(
            [](void*, int, SDL_LogPriority, const char* message) { sdl_log() += message, sdl_log() += '\n'; }, nullptr);
        SDL_SetHint(SDL_HINT_RENDER_GPU_DEBUG, "1");
        ::testing::internal::CaptureStdout();
    }
    // Covers a test that leaves early through a failed assertion: the capture still ends and the
    // log function is put back.
    ~validation_layer() { finish(); }
    validation_layer(const validation_layer&) = delete;
    validation_layer& operator=(const validation_layer&) = delete;

    /// Ends the capture (after the devices went) and checks that the layer was loaded and found nothing.
    void finish() {
        // Tests call this themselves and the destructor calls it again; a second pass would end a
        // capture that is no longer running.
        if (m_done) return;
        m_done = true;
        const std::string layer = ::testing::internal::GetCapturedStdout();
        // Puts SDL's own log output back before the checks, so a failing check leaves nothing
        // redirected.
        SDL_SetLogOutputFunction(SDL_GetDefaultLogOutputFunction(), nullptr);
        SDL_ResetHint(SDL_HINT_RENDER_GPU_DEBUG);
        // Finding no error means something only if the layer really ran, so its own start message
        // is required first.
        EXPECT_NE(sdl_log().find("Validation layers enabled"), std::string::npos) << "the layer is loaded\n" << sdl_log();
        EXPECT_EQ(layer.find("Validation Error"), std::string::npos) << layer;
        EXPECT_EQ(layer.find("VUID-"), std::string::npos) << layer;
        EXPECT_EQ(sdl_log().find("VUID-"), std::string::npos) << sdl_log();
    }

private:
    static std::string& sdl_log() {
        // Static, because the log function is a lambda without captures and has no object to write
        // to. The constructor clears it for each use.
        static std::string text;
        return text;
    }
    // Put back only when the object goes, after finish() has run.
    scoped_env m_validate;
    bool m_done = false;
};

TEST(Gpu3dSdlgpuValidation, TheValidationLayerFindsNothingToSay) {
    validation_layer layer;
    std::string errors;
    // Results are kept in flags and checked after finish(), so a failure inside the block doesn't
    // cut the run short.
    bool self_test = false, target = false;
    {
        std::unique_ptr<gpu3d_sdlgpu> own;
        errors += logged([&] { own = gpu3d_sdlgpu_create(nullptr); });
        if (own) {
            // Destroyed at the end of this block, before the renderer it points to.
            board_test::video_board v;
            v.b->set_scale(2);
            v.b->gpu3d_state.renderer = own.get();
            // Starts at 1, so the test passes only if the self-test writes a 0.
            u64 count = 1;
            self_test = v.b->gpu3d_self_test(1, nullptr, nullptr, &count) && count == 0;
        }
        gpu_window win;
        std::unique_ptr<gpu3d_sdlgpu> on;
        errors += logged([&] { on = gpu3d_sdlgpu_on_device(win.device()); });
        if (on && on->make_targets(120, 90, 2)) {
            const random_scene scene(77u, 120, 90, true);
            raster_state raster;
            raster.mode = scene_modes()[1].mode;
            gpu3d_frame frame;
            bitmap_rgb32 bm = scene.under;
            // Each step runs only if the one before it worked, so nothing is read from a target
            // that was not drawn.
            target = submit_scene(scene, raster, frame, bm) &&
                     on->draw_to_target(frame.polys.data(), frame.polys.size(), frame.spans.data(), frame.spans.size(),
                                        frame.slots(), 120, 90, frame.span_rows.first, frame.span_rows.last, 0) &&
                     !read_texture(on->device(), on->target(0), 120, 90).empty();
        }
    }
    // The block above has ended, so both devices are gone and what the layer says of their
    // teardown is in the capture too.
    layer.finish();
    EXPECT_TRUE(self_test) << errors;
    EXPECT_TRUE(target) << errors;
}

/// A scene's frame with its shadows, the picture under it, and the scene's
/// polygons that are not shadows (for spans of a valid polygon put where they must not be).
struct submitted_scene {
    bitmap_rgb32 under;
    gpu3d_frame frame;
    explicit submitted_scene(u32 seed, s32 w, s32 h) {
        const random_scene scene(seed, w, h, true);
        raster_state raster;
        raster.mode = scene_modes()[1].mode;
        under = scene.under;
        // A second copy goes to submit_scene, so under stays the picture as it was before any
        // drawing.
        bitmap_rgb32 bm = scene.under;
        // A constructor can't use the asserting form, so a failure is noted here and the test goes
        // on.
        EXPECT_TRUE(submit_scene(scene, raster, frame, bm));
    }
};

TEST(Gpu3dSdlgpuValidation, SpansOutsideThePictureOrOfNoPolygonDrawNothing) {
    constexpr s32 w = 160, h = 120;
    // Declared outside the block, so even an early return destroys the renderers first and ends
    // the capture after them.
    validation_layer layer;
    {
        std::unique_ptr<gpu3d_sdlgpu> own = own_renderer();
        ASSERT_TRUE(own);
        gpu_window win;
        std::unique_ptr<gpu3d_sdlgpu> on;
        logged([&] { on = gpu3d_sdlgpu_on_device(win.device()); });
        ASSERT_TRUE(on && on->make_targets(w, h, 2));

        const submitted_scene a(0x5EED1u, w, h);
        ASSERT_GT(a.frame.slots(), 0u) << "the scene has polygons whose spans the GPU makes";
        // The list the GPU gets has one polygon more: its row slots lie past the
        // slots given, so it makes no spans (and is no span's polygon).
        std::vector<gpu3d_poly> polys = a.frame.polys;
        gpu3d_poly stray = polys.front();
        stray.flags = gpu3d_flag::gpu_spans;
        stray.first_row = 10;
        stray.row_count = 40;
        // Forty rows starting two slots before the end reach 38 slots past it, and the slot count
        // handed to the draw is not raised.
        stray.first_slot = static_cast<u32>(a.frame.slots()) - 2;
        stray.clip_min_x = -50;  // its rows would start left of the picture
        stray.clip_max_x = w + 50;
        polys.push_back(stray);
        // Counts the added polygon as well, so n is the first index past the list.
        const u32 n = static_cast<u32>(polys.size());
        // Looks for the first polygon that is not a shadow. The bad spans use it, so they are
        // wrong only in their position.
        u32 solid = 0;
        while (solid < a.frame.polys.size() && (a.frame.polys[solid].flags & gpu3d_flag::shadow)) ++solid;
        ASSERT_LT(solid, a.frame.polys.size());
        // A scene may have no shadow; the index then ends at the list's size and the table takes
        // the solid polygon instead.
        u32 shadow = 0;
        while (shadow < a.frame.polys.size() && !(a.frame.polys[shadow].flags & gpu3d_flag::shadow)) ++shadow;

        const struct {
            const char* why;
            // Polygon, row, first and last column, the last one included. At 160 wide, row 40 from
            // -8 would begin at pixel 6392, which is column 152 of row 39. Row -0x40000000 times
            // 160 is 0 in 32 bits, so it would hit row 0.
            gpu3d_span span;
        } bad[] = {
            {"a polygon just past the list", {n, 30, 10, 120}},
            {"no polygon at all", {0xFFFFFFFFu, 31, 10, 120}},
            {"a shadow's index past the list", {n + 7, 32, 0, w - 1}},
            {"a row above the picture", {solid, -1, 10, 120}},
            {"a row far above (wraps to a row inside in 32 bits)", {solid, -static_cast<s32>(0x40000000), 0, w - 1}},
            {"a row below the picture", {solid, h, 10, 120}},
            {"a negative start: the end of the row above", {solid, 40, -8, 30}},
            {"the least start there is", {solid, 41, std::numeric_limits<s32>::min(), 5}},
            {"an end past the picture: the start of the row below", {solid, 42, w - 10, w + 3}},
            {"a shadow starting left of the picture", {shadow < a.frame.polys.size() ? shadow : solid, 43, -20, 60}},
        };
        std::vector<gpu3d_span> spans = a.frame.spans;
        // Added after the valid spans, so a bad one that did draw would come on top of the right
        // picture.
        for (const auto& b : bad) spans.push_back(b.span);

        // The CPU's picture of the valid spans alone.
        gpu3d_reference reference;
        // The expected picture comes from the scene's own lists, without the added polygon and
        // spans, so anything they draw is a difference.
        bitmap_rgb32 want = a.under;
        const u64 bytes = static_cast<u64>(want.pixels.size()) * 4;
        ASSERT_TRUE(reference.draw(a.frame.polys.data(), a.frame.polys.size(), a.frame.spans.data(), a.frame.spans.size(),
                                   a.frame.slots(), want.pixels.data(), bytes, w, h, 0, h - 1, nullptr));
        const std::vector<u8> want_rgba =
            gpu3d_reference::rgba(a.frame.polys.data(), a.frame.polys.size(), a.frame.spans.data(), a.frame.spans.size(),
                                  a.frame.slots(), w, h, 0, h - 1);

        bitmap_rgb32 got = a.under;
        ASSERT_TRUE(own->draw(polys.data(), polys.size(), spans.data(), spans.size(), a.frame.slots(), got.pixels.data(),
                              bytes, w, h, 0, h - 1, nullptr));
        EXPECT_EQ(first_difference(want, got), "") << "the CPU picture";
        write_png(got, "sdlgpu_bad_spans");
        // The same lists once more through the texture path, which has its own output and could
        // fail by itself.
        ASSERT_TRUE(on->draw_to_target(polys.data(), polys.size(), spans.data(), spans.size(), a.frame.slots(), w, h, 0,
                                       h - 1, 0));
        u64 shadows = 0;
        EXPECT_EQ(compare_texture(read_texture(on->device(), on->target(0), w, h), want_rgba, w, shadows), "")
            << "the texture";

        // Slots no row fills (more given than the rows make) keep nothing of an
        // earlier picture: a second scene after the first, with slots to spare.
        const submitted_scene b(0x5EED2u, w, h);
        // More than the first picture used in spans and slots together, so the second draw covers
        // every slot the first one could have filled.
        const u64 spare = a.frame.spans.size() + a.frame.slots() + 64;
        bitmap_rgb32 want_b = b.under;
        ASSERT_TRUE(reference.draw(b.frame.polys.data(), b.frame.polys.size(), b.frame.spans.data(), b.frame.spans.size(),
                                   b.frame.slots(), want_b.pixels.data(), bytes, w, h, 0, h - 1, nullptr));
        bitmap_rgb32 got_b = b.under;
        // Claims more slots than the rows fill. The unused ones must not bring back spans of the
        // first scene, which the reference, given the exact count, doesn't have.
        ASSERT_TRUE(own->draw(b.frame.polys.data(), b.frame.polys.size(), b.frame.spans.data(), b.frame.spans.size(),
                              b.frame.slots() + spare, got_b.pixels.data(), bytes, w, h, 0, h - 1, nullptr));
        EXPECT_EQ(first_difference(want_b, got_b), "") << "the second picture, slots to spare";
    }
    layer.finish();
}

} // namespace
