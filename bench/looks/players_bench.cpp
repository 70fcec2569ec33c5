// The looks' per-picture and per-frame work for the players.
//   plate_names_picture: the given names written for one picture (with the
//     banner, marks and the letters' glyph copies) and put back after it, on
//     a whole board from the looks tests' fixture. Target: 0.1 ms or less.
//   plate_names_long: the same with player 2's name 9 or 100000 letters
//     long, given or a look's: the cost must not grow with the name.
//   players_frame: set_leans and build_players as once per frame, both
//     players on Orvek's records carrying looks with foreign heads (so the
//     heads are tilted), the frame counter running through build-ups.

#include <benchmark/benchmark.h>

#include <mutex>

#include "core/looks/player_looks.h"
#include "core/looks/plate_names.h"
#include "core/looks/rom_tables_fixture.h"

namespace {
namespace bench_players {

using namespace looks_fixture;

struct names_board {
    std::unique_ptr<kestrel> b = make_board(build(compact()));
    std::vector<kestrel_looks::name_undo> undo;

    names_board() {
        std::vector<u16>& t = b->tiles.tile_ram;
        // Both plates in rows 6 and 7, the banner's texts in rows 1 and 2.
        for (u32 x = 0; x < 64; ++x) {
            const bool plate = (x >= 2 && x <= 12) || (x >= 50 && x <= 60);
            t[6 * 64 + x] = plate ? static_cast<u16>(0x9A80 + (x & 15)) : 0x0020;
            t[7 * 64 + x] = plate ? static_cast<u16>(0x9A90 + (x & 15)) : 0x0021;
        }
        for (const u32 j : {20u, 40u})  // each fighter's presence mark
            for (u32 k = 0; k < 3; ++k) t[7 * 64 + j + k] = static_cast<u16>(0x900 + k);
        const auto banner = [&](u32 column, const std::string& text) {
            for (std::size_t n = 0; n < text.size(); ++n) {
                const u32 i = 64 + column + static_cast<u32>(n);
                t[i] = text[n] == ' ' ? 0xBF83 : static_cast<u16>(0x8340 + 2 * text[n]);
                t[i + 64] = text[n] == ' ' ? 0xBF83 : static_cast<u16>(0x8341 + 2 * text[n]);
            }
        };
        banner(2, "CHAMPION  3  WINS");
        banner(40, "CHALLENGER");
        for (u32 p = 0x300; p < 0x1B80; ++p)
            for (u32 w = 0; w < 16; ++w) b->tiles.char_ram[16 * p + w] = static_cast<u16>(0x1234 * (p + w));
        const std::array<bool, 2> marks{true, true};
        b->set_player_names({"ANN", "BOBBY TWO"}, &marks);
        b->plate_banner = true;
    }
};

void plate_names_picture(benchmark::State& state) {
    names_board n;
    kestrel& b = *n.b;
    tile_layers& t = b.tiles;
    kestrel_looks::text_layer layer{t.tile_ram,      t.char_ram,      t.tile_dirty,  t.char_dirty,
                                    t.tiles_changed, t.chars_changed, t.char_changes};
    std::size_t words = 0;
    for (auto _ : state) {
        n.undo.clear();
        {
            const std::lock_guard lock(b.names_mutex);
            b.write_ziraved_names(&b.plate_names, &n.undo);
        }
        words = n.undo.size();
        kestrel_looks::restore_names(layer, n.undo);
        benchmark::DoNotOptimize(t.tile_ram.data());
    }
    state.counters["undo_entries"] = static_cast<double>(words);
}
BENCHMARK(plate_names_picture)->Unit(benchmark::kMicrosecond);

/// One picture's names with player 2's name of state.range(0) letters: given
/// (as the online glue hands it over), or with range(1) set, a look's name
/// (as a saved state may hold one) written at a frame's end.
void plate_names_long(benchmark::State& state) {
    names_board n;
    kestrel& b = *n.b;
    const std::string name(static_cast<std::size_t>(state.range(0)), 'W');
    const bool look = state.range(1) != 0;
    if (look) {
        b.set_player_names({"", ""});
        b.plate_banner = false;
        b.looks_on = true;
        store_le32(b.ram_a.data() + 0x6B0 + 0x1800, kestrel_looks::orvek_first);
        b.look_names[kestrel_looks::orvek_first] = name;
    } else {
        const std::array<bool, 2> marks{true, true};
        b.set_player_names({"ANN", name}, &marks);
    }
    tile_layers& t = b.tiles;
    kestrel_looks::text_layer layer{t.tile_ram,      t.char_ram,      t.tile_dirty,  t.char_dirty,
                                    t.tiles_changed, t.chars_changed, t.char_changes};
    for (auto _ : state) {
        n.undo.clear();
        {
            const std::lock_guard lock(b.names_mutex);
            b.write_ziraved_names(look ? nullptr : &b.plate_names, &n.undo);
        }
        kestrel_looks::restore_names(layer, n.undo);
        benchmark::DoNotOptimize(t.tile_ram.data());
    }
}
BENCHMARK(plate_names_long)->Args({9, 0})->Args({100000, 0})->Args({9, 1})->Args({100000, 1})->Unit(benchmark::kMicrosecond);

std::array<u8, 4> le(u32 v) {
    std::array<u8, 4> out;
    store_le32(out.data(), v);
    return out;
}

void players_frame(benchmark::State& state) {
    const table_set f = build_tables();
    harness h(f.b);
    h.state.looks_on = true;
    h.state.code_patched = true;
    h.state.look_assignment = {kestrel_looks::assigned_look{2, 41}, kestrel_looks::assigned_look{2, 977}};
    {
        kestrel_looks::context c = h.ctx();
        kestrel_looks::apply_looks(c, [] {});
    }
    constexpr u32 suv = 0xFD3987, talvin = 0xFD3B05;
    const auto rom32 = [&](u32 a) { return load_le32(h.rom.data() + a); };
    h.writer.write(kestrel_looks::orvek_second + kestrel_looks::head_pointer, le(rom32(suv + kestrel_looks::head_pointer)));
    h.writer.write(kestrel_looks::orvek_first + kestrel_looks::head_pointer, le(rom32(talvin + kestrel_looks::head_pointer)));
    set_player(h.ram_a, 0, kestrel_looks::orvek_second, 0, 0x08);
    set_player(h.ram_a, 1, kestrel_looks::orvek_first, 1, 0x08);
    for (const u32 p : {0u, 0x1800u}) {
        h.ram_a[0x6C8 + p] = 0xFE;  // a move id no record has a lean for
        h.ram_a[0x6C9 + p] = 0xFF;
    }
    h.frame_counter = 1000;
    for (auto _ : state) {
        kestrel_looks::context c = h.ctx();
        kestrel_looks::set_leans(c);
        kestrel_looks::build_players(c, false);
        ++h.frame_counter;
        benchmark::DoNotOptimize(h.state.lean_entries.size());
    }
    state.counters["entries"] = static_cast<double>(h.state.lean_entries.size());
    state.counters["models"] = static_cast<double>(h.state.look_models[0].size() + h.state.look_models[1].size());
}
BENCHMARK(players_frame)->Unit(benchmark::kMicrosecond);

} // namespace bench_players
} // namespace
