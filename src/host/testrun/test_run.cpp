// The frame loop's test-run steps: the recording's pacing and pictures, the
// captures and test shots, the trace line and the statistics. None of it
// runs outside scripted tests, except the title statistics that
// frame_timings asks for.

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/testrun/test_run.h"

#include "core/board/kestrel.h"
#include "host/controls/read_controls.h"
#include "host/frame/frame_pacing.h"
#include "host/frame/online_loop.h"
#include "host/picture/window_picture.h"
#include "host/startup/start_switches.h"
#include "host/testrun/drawing_counters.h"
#include "host/testrun/scripted_input.h"
#include "host/testrun/test_script.h"
#include "online/online.h"

namespace {

// Little-endian: bytes 34 12 give 0x1234. Both bytes must lie inside the memory, otherwise the
// result is 0.
u16 word_at(const std::vector<u8>& ram, std::size_t at) {
    return ram.size() > at + 1 ? static_cast<u16>(ram[at] | ram[at + 1] << 8) : 0;
}

unsigned byte_at(const std::vector<u8>& ram, std::size_t at) { return ram.size() > at ? ram[at] : 0; }

} // namespace

void test_run::start(const start_switches& s, u64 now_ns) {
    log_unknown_test_names(s.menu_keys, s.events_at);
    // A trace that can't be opened costs just this line; the run goes on and trace_pass returns at
    // once.
    if (const std::string& path = trace_switch(); !path.empty() && !trace.open(path))
        std::fprintf(stderr, "trace: couldn't open %s\n", path.c_str());
    // This builds the recorder without starting it. record_frames_due starts it once the lead-in
    // is over, when the output size is read.
    if (s.record && !s.record->empty()) recorder.emplace(*s.record, s.record_from, s.record_to, s.record_hz);
    // Sets the report time to now, so the first title's rates don't span the clock's whole past.
    stats.reset(now_ns);
}

// Replaces the pass's due frames and the pacing's schedule while a recording exists. Without one,
// or while the machine is stopped, both keep the values the caller gave them.
void test_run::record_frames_due(int& due, const test_picture_scene& s) {
    if (!recorder || s.stopped) return;
    if (!recorder->started()) {
        // An empty result means the first recorded frame is reached. The code then starts the
        // recorder and falls through, so this same pass already gets the frames due for the first
        // picture.
        if (const std::optional<int> lead = recorder->lead_in(s.pacing.frames_done, s.pacing.schedule)) {
            due = *lead;
            return;
        }
        int w = 0, h = 0;
        SDL_GetCurrentRenderOutputSize(s.renderer, &w, &h);
        recorder->start(s.pacing.frames_done, w, h);
    }
    due = recorder->frames_due(s.pacing.frames_done, s.pacing.schedule);
}

// Returns false when the loop should end. Without a recorder, or before its start, there is
// nothing to end and it returns true.
bool test_run::record_picture(const test_picture_scene& s) {
    if (!recorder || !recorder->started()) return true;
    // Reading the output back is skipped when no encoder is open; the recorder still gets its call
    // for the pass.
    if (recorder->video_open()) {
        // ARGB8888 in memory is the encoder's BGRA.
        sdl_ptr<SDL_Surface> argb = read_render_output(s.renderer, SDL_PIXELFORMAT_ARGB8888);
        if (argb) recorder->add_picture(static_cast<const u8*>(argb->pixels), argb->w, argb->h, argb->pitch, s.stopped);
        else recorder->add_picture(nullptr, 0, 0, 0, s.stopped);
    } else {
        recorder->add_picture(nullptr, 0, 0, 0, s.stopped);
    }
    // Tested after the picture is handed over, so the pass that reaches the last frame is still
    // recorded.
    return !recorder->at_end(s.pacing.frames_done);
}

// The recording goes first, and its wish to stop is kept rather than returned at once, so the last
// pass still makes its captures and free camera shots.
bool test_run::pass_pictures(const test_picture_scene& s, u64 pass, bool new_picture) {
    bool go_on_running = record_picture(s);

    // The test script's captures, from its "rec" entry to its "stop" entry.
    if (!s.switches.capture.empty()) {
        const script_marks& range = test_script_marks();
        // Without a new picture nothing is written, so a repeated picture doesn't use up a capture
        // number.
        if (new_picture && capture_due(test_script_next, range)) {
            const auto [w, h] = window_picture::size(s.board, s.settings);
            if (capture_counter == 0) SDL_CreateDirectory(s.switches.capture.c_str());
            if (files.write(capture_name(s.switches.capture, capture_counter), s.picture.pixels(s.board, s.settings), w, h))
                std::fprintf(stderr, "CAP %d frame %zu\n", capture_counter, test_script_next);
            // The number advances after a failed write too: if 00003.png is lost, the next capture
            // is still 00004.png, and the gap shows which one is missing.
            ++capture_counter;
        }
        // Stands outside the new_picture test, so the end of the range also ends the run in a pass
        // that drew nothing new.
        if (capture_over(test_script_next, range)) go_on_running = false;
    }

    for (const std::string& name : freecam_shot_names(s.switches.freecam, pass)) {
        SDL_CreateDirectory("build");
        const auto [w, h] = window_picture::size(s.board, s.settings);
        files.write(name, s.picture.pixels(s.board, s.settings), w, h);
    }
    return go_on_running;
}

void test_run::window_shot(const test_picture_scene& s, u64 pass, online_loop_state& loop, Online* online,
                           u64 now_ms) {
    if (online) {
        if (std::string due = loop.room2_tests.select_shot(*online, now_ms); !due.empty())
            loop.pending_shot = std::move(due);
    }
    // The pending shot takes precedence. A ready_shot raised in the same pass keeps its flag and
    // is written in a later pass with no pending shot.
    if (!loop.pending_shot.empty()) {
        SDL_CreateDirectory("build");
        write_window_png(s.renderer, ("build/" + loop.pending_shot + ".png").c_str());
        loop.pending_shot.clear();
    } else if (loop.hud.ready_shot) {
        loop.hud.ready_shot = false;
        SDL_CreateDirectory("build");
        const char* name = "build/host_room2_ready.png";
        write_window_png(s.renderer, name);
        std::fprintf(stderr, "(test) the ready check's banner: %s\n", name);
    }
    // Independent of the shots above, so one pass can leave two files.
    if (const char* name = window_shot_name(pass, s.switches.quit_after, s.switches.shot_at)) {
        SDL_CreateDirectory("build");
        write_window_png(s.renderer, name);
    }
}

void test_run::write_window_png(SDL_Renderer* r, const char* path) {
    sdl_ptr<SDL_Surface> rgb = read_render_output(r, SDL_PIXELFORMAT_XRGB8888);
    if (!rgb) {
        files.lost(path, "the window's picture couldn't be read");
        return;
    }
    // write takes a width and height but no pitch, so the rows are packed tightly first. For a
    // width of 3 and a pitch of 16, each row copies 12 bytes and skips 4.
    std::vector<u32> pixels(static_cast<std::size_t>(rgb->w) * static_cast<std::size_t>(rgb->h));
    for (int y = 0; y < rgb->h; ++y)
        std::memcpy(pixels.data() + static_cast<std::size_t>(y) * rgb->w,
                    static_cast<const u8*>(rgb->pixels) + static_cast<std::size_t>(y) * rgb->pitch,
                    static_cast<std::size_t>(rgb->w) * 4);
    files.write(path, pixels.data(), rgb->w, rgb->h);
}

void test_run::count_long_pass(u64 pass_ns, double effective_rate, int due, char kind) {
    stats.count(classify_pass(pass_ns, effective_rate, due, kind));
}

void test_run::trace_pass(const trace_facts& f, const pass_measures& m, kestrel& board) {
    // Leaves before any value is gathered, so a run without a trace doesn't touch the drawing
    // counters here.
    if (!trace.is_open()) return;
    trace_values v;
    v.pass = static_cast<s64>(f.pass);
    v.t_ms = trace_ms(f.since_start_ns);
    v.due = f.due;
    v.frame = board.frame_counter;
    v.emu_ms = trace_ms(m.emu_ns);
    v.draw_ms = trace_ms(m.draw_ns);
    v.compose_ms = trace_ms(m.compose_ns);
    v.upload_ms = trace_ms(m.upload_ns);
    v.present_ms = trace_ms(f.present_ns);
    v.kind = trace_kind(f.kind, f.stopped, f.hold_active);
    v.now = m.moment;
    v.hold = f.hold_active ? 1 : 0;
    take_drawing_counters(board, v);
    v.tex_made = m.backdrop_textures;
    v.up_kpx = m.backdrop_pixels / 1000;
    v.stopped = f.stopped ? 1 : 0;
    const std::vector<u8>& a = board.ram_a;
    const std::vector<u8>& b = board.ram_b;
    v.hp1 = word_at(a, 0xB4);
    v.hp2 = word_at(a, 0xB6);
    // The shift keeps the word's top bit: 0x8000 gives 1, 0x7FFF gives 0.
    v.replay = word_at(a, 0x182) >> 15;
    v.live = word_at(a, 0x202) >> 15;
    v.r1 = byte_at(b, 0x1281);
    v.r2 = byte_at(b, 0x1282);
    v.quads = board.drawn_objects;
    v.mode = byte_at(b, 0x3002);
    f32 alpha = 0;
    std::array<f32, 3> centre{};
    // Fills list0 and list1 straight into the trace values; alpha and the centre come back through
    // locals.
    board.smooth_status(alpha, v.list0, v.list1, &centre);
    v.alpha = alpha;
    v.px = centre[0];
    v.py = centre[1];
    v.pz = centre[2];
    trace.write(trace_line(v));
}

// Adds one pass's measures to the statistics and returns a title on every 120th pass if one is
// wanted, otherwise an empty string. It clears m, so trace_pass has to read the same measures
// before this call.
std::string test_run::report(const report_facts& f, pass_measures& m) {
    const u64 now = f.now_ns;
    const u64 game = m.emu_ns + m.thread_ns;
    stats.game_ns += game;
    stats.longest_ns = std::max(stats.longest_ns, game);
    // Counts the inline frames but not the game thread's time, which goes into game_ns above.
    stats.busy_ns += m.emu_ns + m.draw_ns + m.compose_ns + m.upload_ns;
    // The subtraction is unsigned: picture_end_ns must be set in this pass and not lie after now.
    stats.picture_ns += m.draw_ns + (now - m.picture_end_ns);
    stats.shown += m.shown ? 1 : 0;
    stats.frames_during_present += m.posted ? 1 : 0;
    // Cleared before the early return, so the next pass starts from zero whether or not a report
    // is due.
    m = {};
    if (++stats.passes < 120) return {};
    std::string title;
    if (f.show_title) {
        title = statistics_title(f.scale, static_cast<double>(now - stats.last_report_ns) / 1e9, stats);
        std::fprintf(stderr, "%s\n", title.c_str());
    }
    trace.write(trace_summary(static_cast<s64>(f.passes), stats.long_with_frame, stats.long_picture_only,
                              stats.long_neither, stats.frames_during_present));
    // Comes after the title and the trace summary, which both read the counts it clears.
    stats.reset(now);
    return title;
}

bool test_run::finish() {
    // A test run whose recording or pictures were lost fails, after going on to its end.
    bool whole = files.finish();
    if (recorder) {
        // Finishing comes before the question of losses, because closing the video and sound can
        // itself reveal one. It runs even when pictures were already lost.
        recorder->finish();
        whole = whole && !recorder->lost_output();
    }
    trace.close();
    return whole;
}
