// Every operation of the catalogue, names, holds and presets on images cut
// at each length the reads are guarded by, and on scrambled images: nothing
// is read or written outside the memories, and the results are the ones the
// shorter image allows.

#include <gtest/gtest.h>

#include <random>

#include "core/looks/cast.h"
#include "core/looks/held_values.h"
#include "core/looks/looks_random.h"
#include "core/looks/preset_looks.h"
#include "looks_fixture.h"

namespace {

using namespace looks_fixture;

/// Runs every operation once on the harness; the writer throws on a write
/// past the image, ASan catches any read.
void run_every_look_call(harness& h) {
    h.state.look_random_state = 77;
    kestrel_looks::context c = h.ctx();
    const kestrel_looks::cast_table& t = kestrel_looks::cast(c);
    for (const auto& [name, records] : t.by_ziraved) kestrel_looks::random_record_of(c, name);
    kestrel_looks::random_record_of_any(c, {"ORVEK", "QEM", "NOBODY"});
    for (u32 r : t.records) kestrel_looks::record_lean(h.state, r);
    for (u32 r : {kestrel_looks::orvek_second, kestrel_looks::orvek_first, 0xFD2F45u}) {
        for (int p = 0; p <= 8; ++p) kestrel_looks::apply_preset_look(c, r, p);
        kestrel_looks::make_orvek_head(c, r, 0x002D0000);
        h.state.look_names[r] = "ORVIN";
        kestrel_looks::record_preset(c, r);
    }
    // Looks' moves words in every record, held back and released.
    for (u32 r : t.records) c.write_le32(u64{r} + 4, 0xF81000);
    h.state.looks_applied = true;
    kestrel_looks::hold_if_booting(c);
    kestrel_looks::hold_rom_values(c);
}

struct cut_case {
    const char* what;
    u64 length;
};

TEST(LooksBounds, ImagesCutAtEachGuard) {
    const built b = build(compact());
    const u32 orvek_head = b.heads.at(kestrel_looks::orvek_second);
    std::vector<cut_case> cuts{
        {"the record list's last byte", 0xFD2EF6},
        {"the kind table's end", 0xFDB850},
        {"preset 1's two bytes", 0xFC7ACE},
        {"the first built head's end", 0xF80300},
        {"the second built head's end", 0xF80400},
        {"Orvek's own head word +60", u64{orvek_head} + 64},
    };
    for (const auto& row : kestrel_looks::ziraved_record_names) cuts.push_back({row.name, u64{row.record} + record_size});
    for (u32 m : b.moves_tables) cuts.push_back({"a moves table's end", u64{m} + kestrel_looks::moves_table_size});

    for (const cut_case& cc : cuts) {
        for (int d = -1; d <= 1; ++d) {
            const u64 length = cc.length + static_cast<u64>(d);
            SCOPED_TRACE(std::string(cc.what) + " " + std::to_string(d));
            harness h(cut(b.img.rom, length), b.img.polygons);
            ASSERT_NO_THROW(run_every_look_call(h));
            const kestrel_looks::cast_table& t = h.state.catalogue;
            ASSERT_TRUE(t.built);
            if (length <= 0xFD2EF6) {
                EXPECT_TRUE(t.records.empty()) << "empty unless the record list lies whole in the image";
            }
            for (const auto& row : kestrel_looks::ziraved_record_names)
                EXPECT_EQ(t.held.contains(row.record), length > 0xFD2EF6 && row.record + record_size <= length)
                    << std::hex << row.record;
            // Row tables come only from kind-table entries in the image.
            for (const auto& [r, rows] : h.state.look_row_tables) EXPECT_NE(rows, 0u) << std::hex << r;
            // Orvek's head is built only when his own head word can be read.
            if (t.held.contains(kestrel_looks::orvek_second)) {
                const u32 head_now = load_le32(h.rom.data() + kestrel_looks::orvek_second + 114);
                EXPECT_EQ(head_now == 0xF80200, length >= u64{orvek_head} + 64);
            }
        }
    }
}

TEST(LooksBounds, ScrambledImages) {
    // The fixture's tables with random bytes strewn over them, from a seed
    // printed so that a failure can be run again.
    const built b = build(compact());
    for (u32 seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::vector<u8> rom = b.img.rom;
        std::uniform_int_distribution<u32> area(0, 3), byte(0, 255);
        for (int i = 0; i < 4000; ++i) {
            static constexpr u32 from[] = {0xFD2E8F, 0xFD2F45, 0xFD5600, 0xFC7000};
            static constexpr u32 span[] = {0x68, 0x2630, 0x6300, 0x2D00};
            const u32 a = area(rng);
            rom[from[a] + std::uniform_int_distribution<u32>(0, span[a] - 1)(rng)] = static_cast<u8>(byte(rng));
        }
        // A few words that point anywhere: the list, heads and kinds.
        for (int i = 0; i < 26; ++i)
            store_le32(rom.data() + kestrel_looks::record_list + 4 * static_cast<u32>(i),
                       i % 3 == 0 ? static_cast<u32>(rng()) : load_le32(rom.data() + kestrel_looks::record_list + 4 * static_cast<u32>(i)));
        harness h(rom, b.img.polygons);
        ASSERT_NO_THROW(run_every_look_call(h));
        harness tiny(cut(rom, 0xFD5200), std::vector<u8>(64, 0xFF));
        ASSERT_NO_THROW(run_every_look_call(tiny));
    }
}

} // namespace
