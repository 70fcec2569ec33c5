// The looks' ROM writers on images cut at each length their reads are
// guarded by: nothing is read or written outside the memories (the writer
// throws on a write past the image, ASan catches reads), and after any of
// them the image differs from the game's only where the looks may write.

#include <gtest/gtest.h>

#include "core/looks/cast.h"
#include "core/looks/code_patches.h"
#include "core/looks/object_tasks.h"
#include "core/looks/reference_models.h"
#include "core/looks/rom_tables.h"
#include "rom_tables_fixture.h"

namespace {

using namespace looks_fixture;

/// Every writer of the looks' tables, patches and presets, and the readers after them.
void run_everything(harness& h) {
    kestrel_looks::context c = h.ctx();
    kestrel_looks::looks_state& s = h.state;
    set_player(h.ram_a, 0, kestrel_looks::orvek_second, 22, 0x08);
    set_player(h.ram_a, 1, kestrel_looks::orvek_first, 11, 0x00);
    set_task(h.ram_a, 0x3000, kestrel_looks::task_with_chains, chain_row(8));
    set_task(h.ram_a, 0x3400, kestrel_looks::task_took_row, 0, true);
    for (u32 j = 0; j < 4; ++j) set_point(h.ram_a, 0x3000, j, {1, 2, 3}, {0, 1, 0});
    kestrel_looks::patch_looks_code(c, true);
    s.looks_on = true;
    s.looks_applied = true;
    for (u32 r : {kestrel_looks::orvek_second, kestrel_looks::orvek_first, 0xFD369Bu, 0xFD33AFu}) {
        s.look_names[r] = "LOOK";
        s.look_kinds[r] = 3;
        s.look_specials[r] = {1, 2, 3, 4, 5, 0xFF};
        s.look_moves_origin[r] = moves_tables_base;
    }
    c.write_le32(u64{kestrel_looks::orvek_first} + 0x72, head_of_row(2));
    for (int n : {1, 7, 9, 3, -1, 0, 4}) {
        kestrel_looks::apply_param_preset(c, n, [&](u32 r) { s.look_names.erase(r); });
        kestrel_looks::write_model_records(c);
        kestrel_looks::write_slot_tables(c);
        kestrel_looks::update_kind_bytes(c);
        kestrel_looks::write_hook_data(c, 0xFD510F);
        kestrel_looks::patch_object_tasks(c);
        kestrel_looks::patch_object_tasks(c);
        std::vector<u32> models;
        kestrel_looks::character_models(c, 0, models);
        kestrel_looks::character_models(c, 1, models);
    }
    kestrel_looks::is_reference_record(c, 0x1234);
    kestrel_looks::skin_colour(c);
    kestrel_looks::patch_looks_code(c, false);
}

void expect_writes_in_place(const std::vector<u8>& now, const std::vector<u8>& was) {
    ASSERT_EQ(now.size(), was.size());
    for (u32 a = 0; a < now.size(); ++a) {
        if (now[a] != was[a]) {
            ASSERT_TRUE(looks_may_write(a)) << std::hex << "a write at " << a;
        }
    }
}

TEST(LooksRomBounds, WritesStayWhereTheyBelong) {
    const table_set f = build_tables();
    harness h(f.b);
    ASSERT_NO_THROW(run_everything(h));
    expect_writes_in_place(h.rom, f.b.img.rom);
    EXPECT_FALSE(h.writer.writes.empty());
}

TEST(LooksRomBounds, ImagesCutAtEachGuard) {
    const table_set f = build_tables();
    const u64 row8 = chain_row(8);
    const std::vector<std::pair<const char*, u64>> guards{
        {"model list end", 0xFD2B79}, {"pointer table", 0xFDA966}, {"kind table", 0xFDB84F},
        {"moves list", 0xFF5F96},     {"guard site", 0xFFC4BC},    {"hook block", 0xF800FF},
        {"parameter row", 0xFD279C},  {"preset sites", 0xFD2EEA},  {"looks' table row", 0xF80804},
        {"a chain's end", row8 + 0x400},
    };
    for (const auto& [what, length] : guards) {
        for (int d = -1; d <= 1; ++d) {
            SCOPED_TRACE(std::string(what) + " " + std::to_string(d));
            const u64 n = length + static_cast<u64>(d);
            harness h(cut(f.b.img.rom, n), f.b.img.polygons);
            ASSERT_NO_THROW(run_everything(h));
            expect_writes_in_place(h.rom, cut(f.b.img.rom, n));
        }
    }
}

} // namespace
