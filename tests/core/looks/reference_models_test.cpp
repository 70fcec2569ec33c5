// Reference models and the reference fighter's skin colour.

#include <gtest/gtest.h>

#include "core/looks/reference_models.h"
#include "rom_tables_fixture.h"

namespace {

using namespace looks_fixture;

TEST(ReferenceModels, TheGamesFightersModels) {
    table_set f = build_tables();
    // Wendov's head record lists no model record first: its head adds nothing.
    const u32 wendov = 0xFD3DF9;
    // The two pokes and the added record must come before the harness is built, because it works
    // on its own copy of the image.
    const u32 wendov_head = f.b.heads.at(wendov);
    const u32 first_head_model = f.b.img.le32(wendov_head + 0x40);
    // With this word replaced, neither the model that stood here nor the untouched one at 0x44 may
    // count, so one bad first entry drops the whole head.
    f.b.img.poke32(wendov_head + 0x40, 0x00123456);
    // No fighter's record points to this model, so it stands for a model outside the set.
    const u32 loose = f.b.img.add_model_record(3, 1);
    harness h(f.b);
    kestrel_looks::context c = h.ctx();
    const auto model = [&](u32 record) { return kestrel_looks::look_record_link(h.rom, record); };
    EXPECT_TRUE(kestrel_looks::is_reference_record(c, 0));
    EXPECT_TRUE(kestrel_looks::is_reference_record(c, model(f.b.img.le32(0xFD369B + 0x12))));
    EXPECT_TRUE(kestrel_looks::is_reference_record(c, model(f.b.img.le32(wendov + 0x12))));
    EXPECT_TRUE(kestrel_looks::is_reference_record(c, model(f.b.img.le32(wendov + 118 + 4 * 31)))) << "its lists";
    EXPECT_TRUE(kestrel_looks::is_reference_record(c, model(f.b.img.le32(f.b.heads.at(0xFD2F45) + 0x40 + 4 * 5))));
    EXPECT_FALSE(kestrel_looks::is_reference_record(c, model(first_head_model)));
    EXPECT_FALSE(kestrel_looks::is_reference_record(c, model(f.b.img.le32(wendov_head + 0x44))));
    EXPECT_FALSE(kestrel_looks::is_reference_record(c, model(loose)));
    // Built once: a record rewritten later changes nothing.
    const std::size_t n = h.state.reference_models.size();
    // Offset 0x12 is a field whose model counted for two other fighters above, so a set rebuilt on
    // each call would now take this model in.
    c.write_le32(0xFD2F45 + 0x12, loose);
    EXPECT_FALSE(kestrel_looks::is_reference_record(c, model(loose)));
    EXPECT_EQ(h.state.reference_models.size(), n);
    // A model record's word at offset 8 ends 12 bytes in; with 11 bytes left it does not fit, and
    // the link is 0.
    EXPECT_EQ(kestrel_looks::look_record_link(h.rom, h.rom.size() - 11), 0u);
}

TEST(SkinColour, MostUsedCodeWithTheLowerOnATie) {
    struct skin_case {
        const char* what;
        u8 other;     // a colour code given to the first part's model; 0 none
        s32 colour;
    };
    const skin_case cases[] = {
        {"Vexel's own colour", 0, fighter_colour("VEXEL")},
        {"a tie with a lower code: the lower", 2, 2},
        {"a tie with a higher code: Vexel's", 9, fighter_colour("VEXEL")},
    };
    for (const skin_case& sc : cases) {
        SCOPED_TRACE(sc.what);
        options o = game_order();
        // One polygon for each model makes the totals easy to set: 13 parts of 1 against one part
        // of 13 is a 13 to 13 tie.
        for (u32 w : model_words) o.record(0xFD369B).polygons[w] = 1;
        table_set f = build_tables(o);
        // Thirteen parts of one polygon each remain Vexel's; the first part gets thirteen of another colour.
        if (sc.other) f.b.img.poke32(0xFD369B + 0x0E, f.b.img.add_model_record(sc.other, 13));
        harness h(f.b);
        kestrel_looks::context c = h.ctx();
        EXPECT_EQ(kestrel_looks::skin_colour(c), sc.colour);
        EXPECT_EQ(h.state.skin_colour_cache, sc.colour);
    }
}

TEST(SkinColour, NoReferenceFighterGivesNoneOnEveryCall) {
    options o = game_order();
    o.record(0xFD369B).present = false;
    const table_set f = build_tables(o);
    harness h(f.b);
    kestrel_looks::context c = h.ctx();
    EXPECT_EQ(kestrel_looks::skin_colour(c), -1);
    EXPECT_EQ(h.state.skin_colour_cache, -1);
    // The first call's -1 is a kept result, so adding the record to the catalogue afterwards must
    // not start a new count.
    h.state.catalogue.held[0xFD369B] = std::vector<u8>(kestrel_looks::record_size, 0);
    EXPECT_EQ(kestrel_looks::skin_colour(c), -1) << "not counted again";
}

} // namespace
