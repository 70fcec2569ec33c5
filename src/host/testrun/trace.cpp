/*
 * Turns a pass's values into one line of text and writes it, after a header, to a file. A number
 * is tied to its column's name only by its place, so trace_header, the format in trace_line and
 * its argument list must change together. The formatters return plain strings and don't touch the
 * file.
 */
#include "host/testrun/trace.h"

#include <algorithm>

const char trace_header[] =
    "# pass t_ms due frame emu draw compose upload present kind now hold tiles_full tiles_ms layers layers_ms "
    "sky_build sky_build_ms sky_scale sky_scale_ms padded tex_made up_kpx stopped hp1 hp2 replay live r1 r2 quads "
    "mode alpha list0 list1 px py pz edge_ms\n";

std::string trace_line(const trace_values& v) {
    char line[640];
    const int n = std::snprintf(
        line, sizeof line,
        "%lld %.3f %d %llu %.3f %.3f %.3f %.3f %.3f %c %.4f %d %d %.3f %d %.3f %d %.3f %d %.3f %d %d %llu %d %u %u %u "
        "%u %u %u %d %u %.4f %d %d %.3f %.3f %.3f %.3f\n",
        static_cast<long long>(v.pass), v.t_ms, v.due, static_cast<unsigned long long>(v.frame), v.emu_ms, v.draw_ms,
        v.compose_ms, v.upload_ms, v.present_ms, v.kind, v.now, v.hold, v.tiles_full, v.tiles_ms, v.layers,
        v.layers_ms, v.sky_build, v.sky_build_ms, v.sky_scale, v.sky_scale_ms, v.padded, v.tex_made,
        static_cast<unsigned long long>(v.up_kpx), v.stopped, v.hp1, v.hp2, v.replay, v.live, v.r1, v.r2, v.quads,
        v.mode, v.alpha, v.list0, v.list1, v.px, v.py, v.pz, v.edge_ms);
    // snprintf returns the length the full text needs, so it is capped at the 639 characters
    // stored; a line cut there also loses its newline.
    return n < 0 ? std::string() : std::string(line, static_cast<std::size_t>(std::min<int>(n, sizeof line - 1)));
}

std::string trace_summary(s64 passes, int with_frame, int picture_only, int neither, int frames_during_present) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "# pass %lld long passes: %d with a frame, %d a picture only, %d neither; frames run during the "
                  "present %d\n",
                  static_cast<long long>(passes), with_frame, picture_only, neither, frames_during_present);
    return line;
}

// The stop is tested first and wins over an active hold.
char trace_kind(char kind, bool stopped, bool hold_active) {
    if (stopped) return 'X';
    if (kind == 'S' && hold_active) return 'H';
    return kind;
}

// On failure no file is held, and later writes do nothing.
bool trace_file::open(const std::string& path) {
    file_.reset(std::fopen(path.c_str(), "w"));
    if (!file_) return false;
    write(trace_header);
    return true;
}

void trace_file::write(const std::string& text) {
    if (file_) std::fwrite(text.data(), 1, text.size(), file_.get());
}
