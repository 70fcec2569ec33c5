// QK_DUMP_ZIRAVED=<frame>[:<file>]: every model of the current fighter drawn
// in that frame, once, as a line of JSON: the slot of the fighter's record
// that leads to it, the matrix it is drawn with, its vertices and polygons.
// Numbers that are not finite are written as null, so every line parses.

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/video/display_list.h"
#include "core/video/object_looks.h"
#include "core/video/video_layout.h"

namespace kestrel_video {

namespace {

constexpr u32 fighter_word = 0x6B0;          // work RAM: the current fighter record
constexpr std::size_t work_ram_needed = 0x1F00;
constexpr u32 record_bytes = 0x176;

// A read past the end gives 0, which neither sub_record nor descriptor_model accepts, so callers
// can follow bad offsets without tests of their own. The 64-bit address keeps the addition from
// wrapping.
u32 le32(std::span<const u8> m, u64 at) {
    if (at + 4 > m.size()) return 0;
    return static_cast<u32>(m[at]) | static_cast<u32>(m[at + 1]) << 8 | static_cast<u32>(m[at + 2]) << 16 |
           static_cast<u32>(m[at + 3]) << 24;
}

// A word that passes is used directly as an offset into the image.
bool sub_record(u32 v) { return (v >> 16) == 0xFD; }

/// The model a descriptor (0x2Dxxxx inside the image) refers to; false for any other word.
bool descriptor_model(std::span<const u8> rom, u32 v, u32& model) {
    // The model's word sits at v + 8, so twelve bytes from v must lie inside the image.
    if ((v >> 16) != 0x2D || u64{v} + 12 > rom.size()) return false;
    model = le32(rom, u64{v} + 8) & 0x7FFFFF;
    return true;
}

/// The tag of the record's slot that leads to model; empty when none does.
std::string find_tag(std::span<const u8> rom, u32 record, u32 model) {
    // The search order decides the tag when several slots lead to the same model: the record's own
    // slots win over the head's, and those over the two lists.
    u32 m = 0;
    // Fifteen slots, tagged by their decimal offset: "18", "22" and so on up to "74".
    for (u32 offset = 18; offset <= 74; offset += 4)
        if (descriptor_model(rom, le32(rom, u64{record} + offset), m) && m == model) return std::to_string(offset);
    const u32 head = le32(rom, u64{record} + 0x72);
    if (sub_record(head))
        for (u32 i = 0; i <= 120; ++i)
            if (descriptor_model(rom, le32(rom, u64{head} + 0x40 + 4 * i), m) && m == model)
                return "h" + std::to_string(i);
    if (descriptor_model(rom, le32(rom, u64{record} + 0x16), m) && m == model) return "h16";
    // Each offset holds the address of a list of 32 words; slot 5 of the list at 94 is tagged
    // "k94_5".
    for (const u32 offset : {94u, 98u}) {
        const u32 list = le32(rom, u64{record} + offset);
        if (!sub_record(list)) continue;
        for (u32 i = 0; i < 32; ++i) {
            if (!descriptor_model(rom, le32(rom, u64{list} + 4 * i), m)) m = 0;
            if (m == model) return "k" + std::to_string(offset) + "_" + std::to_string(i);
        }
    }
    return {};
}

void append_number(std::string& out, f32 v) {
    // JSON has no form for infinity or not a number.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    out += text;
}

void append_point(std::string& out, const model_memory& memory, u64 at) {
    out += '[';
    for (u64 i = 0; i < 3; ++i) {
        if (i) out += ',';
        append_number(out, memory.real(at + i));
    }
    out += ']';
}

void read_switch(model_dump_state& d) {
    // Set before any test, so the environment is looked at once even when the switch is absent or
    // malformed.
    d.read = true;
    const char* v = std::getenv("QK_DUMP_ZIRAVED");
    if (!v || !*v) return;
    char* end = nullptr;
    const unsigned long long frame = std::strtoull(v, &end, 10);
    // Accepts "120" and "120:name"; "abc" and "120x" leave the dump off. With "120:" the path
    // stays empty and the lines go to stderr.
    if (end == v || (*end != '\0' && *end != ':')) return;
    d.frame = frame;
    if (*end == ':') d.path = end + 1;
    d.on = true;
}

} // namespace

// Works through cheap tests first, then builds the whole line in memory and writes it in one go. a
// is the address the polygon colours start from, b holds the model in its low 23 bits, and c
// limits the number of polygons, with 0 meaning the fixed maximum.
void dump_model(display_state& state, const list_memory& mem, u32 a, u32 b, u32 c) {
    model_dump_state& d = state.looks.dump;
    if (!d.read) read_switch(d);
    if (!d.on || mem.frame_counter != d.frame) return;
    const looks_hooks& h = state.looks.hooks;
    if (h.work_ram.size() < work_ram_needed) return;
    const u32 record = le32(h.work_ram, fighter_word);
    // The fixed slots of the record are only meaningful if all of it lies inside the image.
    if (!sub_record(record) || u64{record} + record_bytes > h.rom.size()) return;
    const u32 model = b & 0x7FFFFF;
    const std::string tag = find_tag(h.rom, record, model);
    // The tag is tested before the insert, so only models that have one are remembered as written.
    if (tag.empty() || !d.written.insert(model).second) return;

    const model_memory memory = model_memory_of(state, mem, b);
    char head[96];
    std::snprintf(head, sizeof head, "{\"rec\":\"%06x\",\"tag\":\"%s\",\"poly\":%u,\"m\":[", record, tag.c_str(), b);
    std::string line = head;
    const std::array<f32, 12>& matrix = state.scene.view.matrix;
    for (std::size_t i = 0; i < matrix.size(); ++i) {
        if (i) line += ',';
        append_number(line, matrix[i]);
    }
    line += "],\"p\":[";
    const u64 base = model;
    // The model's head supplies points 0 and 1, the edge the first polygon starts from.
    append_point(line, memory, base);
    line += ',';
    append_point(line, memory, base + 3);
    std::string polygons;
    const u64 limit = c == 0 ? model_points_entries : std::min<u64>(c, model_points_entries);
    u64 first = 0, second = 1;
    u32 colour_address = a;
    for (u64 k = 0; k < limit; ++k) {
        const u64 e = base + model_head_words + k * model_entry_words;
        const u32 flags = memory.word(e);
        const u32 type = flags & 3;
        if (type == 0) break;
        // The step comes before the lookup, so a polygon with this bit already uses the next
        // colour.
        if (flags & colour_step_bit) ++colour_address;
        // Every entry adds two points after the head's two: entry 0 adds 2 and 3, entry 3 adds 8
        // and 9.
        const u64 third = 2 + 2 * k, fourth = 3 + 2 * k;
        line += ',';
        append_point(line, memory, e + 4);
        line += ',';
        // Type 2 has no fourth point of its own. Its third is written twice so that the numbering
        // stays at two points per entry.
        append_point(line, memory, type == 2 ? e + 4 : e + 7);
        // An address below the base wraps to a huge unsigned index, fails the size test and gets
        // the fallback colour too.
        const u32 index = colour_address - object_table_base;
        const u32 colour = index < state.scene.object_table.size() ? (state.scene.object_table[index] & 0x3FF) | 0x1000
                                                                   : 0x7FFF;
        char q[96];
        std::snprintf(q, sizeof q, "%s[%llu,%llu,%llu,%llu,%u]", polygons.empty() ? "" : ",",
                      static_cast<unsigned long long>(second), static_cast<unsigned long long>(first),
                      static_cast<unsigned long long>(third), static_cast<unsigned long long>(fourth), colour);
        polygons += q;
        // Called after the polygon is written, since first and second must still name this
        // polygon's edge in the line above.
        link_points((flags >> 8) & 3, first, second, third, fourth);
    }
    line += "],\"q\":[" + polygons + "]}\n";

    std::FILE* out = stderr;
    if (!d.path.empty()) {
        // The file opens at the first model and stays open, so later models follow in it. A failed
        // open is remembered, which keeps the message to one and stops further tries.
        if (!d.file && !d.open_failed) {
            d.file.reset(std::fopen(d.path.c_str(), "w"));
            if (!d.file) {
                d.open_failed = true;
                std::fprintf(stderr, "QK_DUMP_ZIRAVED: cannot write %s\n", d.path.c_str());
            }
        }
        if (!d.file) return;
        out = d.file.get();
    }
    std::fputs(line.c_str(), out);
    std::fflush(out);
}

} // namespace kestrel_video
