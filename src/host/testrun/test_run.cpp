// The frame loop's test-run steps: the recording's pacing and pictures, the
// captures and test shots, the trace line and the statistics. None of it
// runs outside scripted tests, except the title statistics that
// frame_timings asks for.

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "host/controls/read_controls.h"
#include "host/testrun/drawing_counters.h"
#include "host/testrun/scripted_input.h"
#include "host/testrun/test_script.h"
#include "host/host_program.h"
#include "online/online.h"

namespace {

u16 word_at(const std::vector<u8>& ram, std::size_t at) {
    return ram.size() > at + 1 ? static_cast<u16>(ram[at] | ram[at + 1] << 8) : 0;
}

unsigned byte_at(const std::vector<u8>& ram, std::size_t at) { return ram.size() > at ? ram[at] : 0; }

} // namespace

void host_program::prepare_test_run() {
    log_unknown_test_names(switches.menu_keys, switches.events_at);
    if (const std::string& path = trace_switch(); !path.empty() && !trace.open(path))
        std::fprintf(stderr, "trace: couldn't open %s\n", path.c_str());
    if (switches.record && !switches.record->empty())
        recorder.emplace(*switches.record, switches.record_from, switches.record_to, switches.record_hz);
    stats.reset(clock->now_ns());
}

void host_program::record_frames_due(int& due) {
    if (!recorder || paused()) return;
    if (!recorder->started()) {
        if (const std::optional<int> lead = recorder->lead_in(pacing.frames_done, pacing.schedule)) {
            due = *lead;
            return;
        }
        int w = 0, h = 0;
        SDL_GetCurrentRenderOutputSize(renderer.get(), &w, &h);
        recorder->start(pacing.frames_done, w, h);
    }
    due = recorder->frames_due(pacing.frames_done, pacing.schedule);
}

void host_program::record_picture() {
    if (!recorder || !recorder->started()) return;
    if (recorder->video_open()) {
        // ARGB8888 in memory is the encoder's BGRA.
        sdl_ptr<SDL_Surface> argb = read_render_output(SDL_PIXELFORMAT_ARGB8888);
        if (argb) recorder->add_picture(static_cast<const u8*>(argb->pixels), argb->w, argb->h, argb->pitch, paused());
        else recorder->add_picture(nullptr, 0, 0, 0, paused());
    } else {
        recorder->add_picture(nullptr, 0, 0, 0, paused());
    }
    if (recorder->at_end(pacing.frames_done)) running = false;
}

void host_program::test_pictures(u64 pass, bool new_picture) {
    record_picture();

    // The test script's captures, from its "rec" entry to its "stop" entry.
    if (!switches.capture.empty()) {
        const script_marks& range = test_script_marks();
        if (new_picture && capture_due(test_script_next, range)) {
            const auto [w, h] = picture_size();
            if (capture_counter == 0) SDL_CreateDirectory(switches.capture.c_str());
            if (test_files.write(capture_name(switches.capture, capture_counter), picture_pixels(), w, h))
                std::fprintf(stderr, "CAP %d frame %zu\n", capture_counter, test_script_next);
            ++capture_counter;
        }
        if (capture_over(test_script_next, range)) running = false;
    }

    for (const std::string& name : freecam_shot_names(switches.freecam, pass)) {
        SDL_CreateDirectory("build");
        const auto [w, h] = picture_size();
        test_files.write(name, picture_pixels(), w, h);
    }
}

void host_program::window_test_shot(u64 pass) {
    if (online) {
        if (std::string due = online_loop.room2_tests.select_shot(*online, clock->now_ns() / 1000000); !due.empty())
            online_loop.pending_shot = std::move(due);
    }
    if (!online_loop.pending_shot.empty()) {
        SDL_CreateDirectory("build");
        write_window_png(("build/" + online_loop.pending_shot + ".png").c_str());
        online_loop.pending_shot.clear();
    } else if (online_loop.hud.ready_shot) {
        online_loop.hud.ready_shot = false;
        SDL_CreateDirectory("build");
        const char* name = "build/host_room2_ready.png";
        write_window_png(name);
        std::fprintf(stderr, "(test) the ready check's banner: %s\n", name);
    }
    if (const char* name = window_shot_name(pass, switches.quit_after, switches.shot_at)) {
        SDL_CreateDirectory("build");
        write_window_png(name);
    }
}

void host_program::count_long_pass(int due) {
    stats.count(classify_pass(clock->now_ns() - pass_start_ns, pacing.effective_rate, due, kind));
}

void host_program::trace_pass(u64 pass, int due) {
    if (!trace.is_open()) return;
    const bool stopped = key_paused || menu_shown();
    const u64 now = clock->now_ns();
    trace_values v;
    v.pass = static_cast<s64>(pass);
    v.t_ms = trace_ms(pass_start_ns - loop_start_ns);
    v.due = due;
    v.frame = board->frame_counter;
    v.emu_ms = trace_ms(measures.emu_ns);
    v.draw_ms = trace_ms(measures.draw_ns);
    v.compose_ms = trace_ms(measures.compose_ns);
    v.upload_ms = trace_ms(measures.upload_ns);
    v.present_ms = trace_ms(now - measures.picture_end_ns);
    v.kind = trace_kind(kind, stopped, hold.active);
    v.now = measures.moment;
    v.hold = hold.active ? 1 : 0;
    take_drawing_counters(*board, v);
    v.tex_made = measures.backdrop_textures;
    v.up_kpx = measures.backdrop_pixels / 1000;
    v.stopped = stopped ? 1 : 0;
    const std::vector<u8>& a = board->ram_a;
    const std::vector<u8>& b = board->ram_b;
    v.hp1 = word_at(a, 0xB4);
    v.hp2 = word_at(a, 0xB6);
    v.replay = word_at(a, 0x182) >> 15;
    v.live = word_at(a, 0x202) >> 15;
    v.r1 = byte_at(b, 0x1281);
    v.r2 = byte_at(b, 0x1282);
    v.quads = board->drawn_objects;
    v.mode = byte_at(b, 0x3002);
    f32 alpha = 0;
    std::array<f32, 3> centre{};
    board->smooth_status(alpha, v.list0, v.list1, &centre);
    v.alpha = alpha;
    v.px = centre[0];
    v.py = centre[1];
    v.pz = centre[2];
    trace.write(trace_line(v));
}

void host_program::report_statistics() {
    const u64 now = clock->now_ns();
    const u64 game = measures.emu_ns + measures.thread_ns;
    stats.game_ns += game;
    stats.longest_ns = std::max(stats.longest_ns, game);
    stats.busy_ns += measures.emu_ns + measures.draw_ns + measures.compose_ns + measures.upload_ns;
    stats.picture_ns += measures.draw_ns + (now - measures.picture_end_ns);
    stats.shown += measures.shown ? 1 : 0;
    stats.frames_during_present += measures.posted ? 1 : 0;
    measures = {};
    if (++stats.passes < 120) return;
    stats.sound_dropouts = sound_dropouts;
    if (settings.frame_timings || switches.perf) {
        const std::string title = statistics_title(settings.scale, static_cast<double>(now - stats.last_report_ns) / 1e9,
                                                   stats);
        SDL_SetWindowTitle(window.get(), title.c_str());
        std::fprintf(stderr, "%s\n", title.c_str());
    }
    trace.write(trace_summary(static_cast<s64>(pass_counter), stats.long_with_frame, stats.long_picture_only,
                              stats.long_neither, stats.frames_during_present));
    stats.reset(now);
    sound_dropouts = 0;
}

void host_program::finish_test_run() {
    // A test run whose recording or pictures were lost fails, after going on to its end.
    bool whole = test_files.finish();
    if (recorder) {
        recorder->finish();
        whole = whole && !recorder->lost_output();
    }
    if (!whole && exit_code == 0) exit_code = 1;
    trace.close();
}
