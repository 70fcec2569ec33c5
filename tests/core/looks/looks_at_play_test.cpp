// The looks at play on whole boards: the boot program runs on the looks
// fixture with the looks on and one seed, while a script writes work RAM and
// tile RAM between frames as the game would (the select screen, both players
// picking, a late joiner, the fight, the end of play). Two boards given the
// same script write the same bytes every frame, and a state loaded back
// replays the frames that followed it exactly (rollback's contract).

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/looks/looks_boot.h"
#include "core/looks/plate_names.h"
#include "core/looks/reference_models.h"
#include "core/video/video_support.h"
#include "scoped_env.h"

namespace {

using namespace looks_fixture;
using kestrel_looks::orvek_first;
using kestrel_looks::orvek_second;

const table_set& boot_fixture() {
    static const table_set f = boot_tables();
    return f;
}

std::unique_ptr<kestrel> looks_board(u32 seed) {
    kestrel::regions r = regions(boot_fixture().b);
    r.cxu_program.clear();  // the coprocessor's simulation
    auto b = std::make_unique<kestrel>(std::move(r));
    b->reset();
    b->set_looks_seed(seed);
    b->set_looks_enabled(true, true, true);
    EXPECT_TRUE(b->set_look(0, "*"));
    EXPECT_TRUE(b->set_look(1, "#7"));
    return b;
}

void select_screen(kestrel& b, bool shown) {
    for (const auto [index, value] : {std::pair<u32, u16>{0x120, 0xB080}, {0x121, 0xB081}, {0x120 + 64, 0xB087}})
        b.tiles.tile_ram[index] = shown ? value : 0;
}

void player(kestrel& b, int p, u8 status, u8 character, u32 record) {
    const u32 q = static_cast<u32>(p);
    b.ram_a[0x7483 + 0x80 * q] = status;
    b.ram_a[0x6B5 + 0x1800 * q] = character;
    ram32(b.ram_a, 0x6B0 + 0x1800 * q, record);
}

/// What the game writes before frame f: the select screen from frame 5 with
/// player 1 picking, player 2 joining at 10; the fight from 15 on Orvek's
/// records; at 35 player 2 leaves; play stops at 40; the select screen comes
/// back at 60. The inputs change every frame.
void play_script(kestrel& b) {
    const u64 f = b.frame_counter;
    b.input_ports[1] = static_cast<u8>(~(f * 37));
    b.input_ports[2] = static_cast<u8>(~(f >> 2));
    if (f == 5 || f == 60) {
        select_screen(b, true);
        player(b, 0, takes_part | chosen, 0, 0);
        player(b, 1, 0, 0, 0);
    }
    if (f == 10) player(b, 1, takes_part | chosen, 0, 0);
    if (f == 15) {
        select_screen(b, false);
        player(b, 0, takes_part, 0, orvek_second);
        player(b, 1, takes_part, 9, orvek_first);
    }
    if (f == 35) player(b, 1, 0, 0, 0);
    if (f == 40) player(b, 0, 0, 0, 0);
}

void run_to(kestrel& b, u64 frame) {
    while (b.frame_counter < frame) {
        play_script(b);
        b.run_frame();
    }
}

std::vector<u8> state_of(kestrel& b) {
    std::vector<u8> s;
    b.save_state(s);
    return s;
}

TEST(LooksAtPlay, TwoBoardsWithOneSeedWriteTheSameBytesEveryFrame) {
    auto first = looks_board(77);
    auto second = looks_board(77);
    std::vector<u8> a, b;  // kept, so that each save reuses their room
    for (u64 frame = 1; frame <= 70; ++frame) {
        run_to(*first, frame);
        run_to(*second, frame);
        first->save_state(a);
        second->save_state(b);
        ASSERT_EQ(a, b) << "frame " << frame;
        if (frame == 30) {
            // The script reaches the looks: in the fight player 1's record carries a built look, player 2's the preset.
            EXPECT_EQ(first->player_look_records[0], orvek_second);
            EXPECT_EQ(first->player_look_records[1], orvek_first);
            EXPECT_TRUE(first->look_names.contains(orvek_second));
            EXPECT_EQ(first->record_assignments[orvek_first], (kestrel::assigned_look{kestrel_looks::mode_preset, 7}));
        }
    }
    EXPECT_EQ(first->ram_a, second->ram_a);
    EXPECT_EQ(first->maincpu, second->maincpu);
    ASSERT_FALSE(first->cpu.m_stopped);

    // Another seed gives another look to the random player.
    auto other = looks_board(78);
    run_to(*other, 30);
    ASSERT_TRUE(other->look_names.contains(orvek_second));
    EXPECT_NE(other->look_names.at(orvek_second), first->look_names.at(orvek_second));
}

TEST(LooksAtPlay, ARollbackReplaysTheSameFrames) {
    // From the select screen's first frames through the fight and the end of play.
    for (const u64 from : {7, 25}) {
        auto b = looks_board(77);
        run_to(*b, from);
        const std::vector<u8> saved = state_of(*b);
        run_to(*b, from + 40);
        const std::vector<u8> state = state_of(*b);
        const std::vector<u8> ram_a = b->ram_a;
        const std::vector<u8> image = b->maincpu;
        ASSERT_TRUE(b->load_state(saved.data(), saved.size()));
        EXPECT_EQ(b->frame_counter, from);
        run_to(*b, from + 40);
        EXPECT_EQ(state_of(*b), state) << "from " << from;
        EXPECT_EQ(b->ram_a, ram_a) << "from " << from;
        EXPECT_EQ(b->maincpu, image) << "from " << from;
    }
}

} // namespace

namespace {

/// The model address behind a record's part word k, as the image holds it now.
u32 part_model(const std::vector<u8>& rom, u32 record, u32 k) {
    const u32 model_record = load_le32(rom.data() + record + 18 + 4 * k);
    return load_le32(rom.data() + model_record + 8);
}

TEST(LooksAtPlay, TheProgramDrawsThePartsTheLooksWrote) {
    // Without the outfit's recolouring (its own switch) the parts keep their fighters' colours.
    std::optional<scoped_env> outfit_off(std::in_place, "QK_OUTFIT", "off");
    const table_set f = looks_tables();
    kestrel::regions r = regions(f.b);
    r.cxu_program.clear();
    auto b = std::make_unique<kestrel>(std::move(r));
    b->reset();
    b->set_looks_seed(77);
    b->set_looks_enabled(true, true, true);
    ASSERT_TRUE(b->set_look(0, "*"));
    // Past the looks' build-up, which hides a look's parts at first.
    for (int i = 0; i < 120; ++i) b->run_frame();
    outfit_off.reset();
    ASSERT_FALSE(b->cpu.m_stopped);
    const boot_program::looks_scene scene = boot_program::looks_scene_list();
    // Player 1 has the look asked for, player 2 an opponent's look.
    const std::array<u32, 2> records{orvek_second, orvek_first};
    std::array<std::set<int>, 2> sources;
    for (u32 p = 0; p < 2; ++p) {
        const u32 record = records[p];
        ASSERT_TRUE(b->look_names.contains(record)) << p;
        int changed = 0;
        for (u32 k = 0; k < boot_program::looks_parts; ++k) {
            const u32 at = scene.first_model + boot_program::looks_part_bytes * (boot_program::looks_parts * p + k);
            const u32 drawn = b->lists[0][at / 2] | u32{b->lists[0][at / 2 + 1]} << 16;
            EXPECT_EQ(drawn, part_model(b->maincpu, record, k)) << "player " << p << " part " << k;
            sources[p].insert(f.b.img.model_colour(load_le32(b->maincpu.data() + record + 18 + 4 * k)) - 1);
            changed += drawn != part_model(f.b.img.rom, record, k);
        }
        EXPECT_GT(changed, 0) << "the look's parts are drawn, not the stock record's";
        EXPECT_GT(sources[p].size(), 1u) << "from several fighters";
    }
    b->screen_update(b->frame_bitmap, {0, b->frame_bitmap.width - 1, 0, b->frame_bitmap.height - 1});
    std::cerr << "look at " << video_test::write_png(b->frame_bitmap, "looks_variant") << "\n";

    // Player 2's named look shows each part in its source fighter's colour.
    // Player 1's random look has Vexel's head (built in the looks' own
    // space), so it counts as made from the reference record and shows in
    // chrome, Vexel's colour 0. Below the plates nothing else is drawn.
    ASSERT_TRUE(b->plays_reference_look[0]);
    ASSERT_FALSE(b->plays_reference_look[1]);
    const bitmap_rgb32& picture = b->frame_bitmap;
    std::array<std::set<int>, 2> shown;
    std::set<u32> player1_colours;
    long others = 0;
    for (s32 y = 80; y < picture.height; ++y)
        for (s32 x = 0; x < picture.width; ++x) {
            const u32 rgb = picture.row(y)[x] & 0xFFFFFF;
            if (rgb == 0) continue;
            if (y < picture.height / 2) {
                player1_colours.insert(rgb);
                continue;
            }
            const int fighter = fighter_of_pixel(rgb);
            if (fighter < 0) ++others;
            else shown[1].insert(fighter);
        }
    EXPECT_EQ(others, 0);
    EXPECT_EQ(shown[1], sources[1]);
    EXPECT_EQ(player1_colours, std::set<u32>{0xEFF7FF}) << "chrome at full brightness";

    // Each look's name on its player's plate: player 1's after the left
    // cap, player 2's ending before the right cap.
    const auto plate_row = [&](u32 column) { return b->tiles.tile_ram[6 * 64 + column]; };
    for (u32 p = 0; p < 2; ++p) {
        const std::string& name = b->look_names.at(records[p]);
        const u32 length = static_cast<u32>(name.size());
        const u32 first = p == 0 ? plate_columns[0][0] + 1 : plate_columns[1][1] - length;
        EXPECT_EQ(plate_row(first - 1), 0x9B03) << name;
        EXPECT_EQ(plate_row(first + length), 0x9B04) << name;
        for (u32 n = 0; n < length; ++n) EXPECT_EQ(plate_row(first + n), kestrel_looks::plate_code(name[n])) << name;
    }
}

} // namespace

namespace {

TEST(LooksAtPlay, TheVariantsSelectScreenIsSeenWithItsMarker) {
    for (const bool marker : {false, true}) {
        auto b = fixture_board(looks_tables(marker));
        play_looks(*b);
        for (int i = 0; i < 3; ++i) b->run_frame();
        EXPECT_EQ(b->select_screen_shown(), marker);
        EXPECT_EQ(b->select_seen, marker);
    }
}

} // namespace

namespace {

/// What the looks' drawing kept of the pictures: player 1's neck gap, the
/// skin samples of the looks, and the median of each theme histogram.
struct kept_looks {
    f32 gap = 0;
    u64 skin_samples = 0;
    std::vector<s32> medians;
};

kept_looks kept_of(const kestrel& b) {
    const kestrel_video::object_looks_state& s = b.video3d.looks;
    kept_looks k;
    k.gap = s.necks[0].gap;
    for (const auto& [key, skin] : s.look_skins) k.skin_samples += skin.count;
    for (const auto& [key, histogram] : s.histograms) k.medians.push_back(histogram.median);
    return k;
}

/// Player 1's look as the game draws a fighter: its torso, and its head just
/// above it (a raw gap of 0.5 of the torso's model units), each model from
/// polygon RAM under the look's model address with a pair of points on its
/// centre line where the neck fit measures: a torso 4 high in an outfit
/// colour (theme 1 counts it), a head 1 high in a skin colour the head's
/// recolouring keeps (the look's skin).
void fighter_scene(kestrel& b, u32 torso, u32 head) {
    constexpr u32 ram_model = 0x800000;
    const auto put = [&b](u32 at, const video_test::model_words& m) {
        std::copy(m.w.begin(), m.w.end(), b.video3d.scene.polygon_ram.data() + at);
    };
    const auto column = [](f32 height) {
        video_test::model_words m({-0.5f, height, 0}, {-0.5f, 0, 0});
        m.entry(0x0601, {0, 0, -1}, {0.5f, height, 0}, {0.5f, 0, 0});
        m.entry(0x0C01, {}, {0, height, 0}, {0, 0, 0});  // draws nothing: the centre line's points
        return m.end();
    };
    put(torso, column(4));
    put(head, column(1));
    b.palette_write(0x1100, 31 | 24 << 5 | 19 << 10, 0xFFFF);  // skin: hue 0.07, saturation 0.39
    b.palette_write(0x1101, 0 | 12 << 5 | 31 << 10, 0xFFFF);   // an outfit blue
    // Every component at every level as itself, so that the picture shows the colours.
    for (u32 bank = 0; bank < 3; ++bank)
        for (u32 v = 0; v < 32; ++v)
            for (u32 level = 0; level < 64; ++level) b.colour_table[bank * 0x2000 + (v << 8 | level)] = static_cast<u16>(v << 3);
    video_test::list_builder l;
    l.full_viewport().projection(50, 50).light(0, 0, -1).lighting(0, 255, 0).object_words(0, {0x100, 0x101});
    l.matrix({8, 0, 0, 0, 8, 0, 0, 0, 8, 0, -40, 200}).object(1, ram_model | torso);
    l.matrix({8, 0, 0, 0, 8, 0, 0, 0, 8, 0, -40 + 8 * 4.3f, 200}).object(0, ram_model | head);
    l.end();
    std::copy(l.words.begin(), l.words.end(), b.lists[0].begin());
}

/// Player 1 picks Orvek at the select screen (frames 2 to 7) and fights with
/// its random look; from frame 10 the game draws the fighter. Each frame the
/// board's picture is drawn as the host draws it: with captures, two
/// in-between pictures after the frame (halfway and at the frame); without,
/// the frame's own picture; and a redraw after that (a paused menu's).
kept_looks play_fighter(bool captures, int frames, kept_looks* midway = nullptr) {
    // Switches each board reads at its first use: theme 1 on every outfit, no build-up.
    const scoped_env theme("QK_OUTFIT_THEME", "1");
    const scoped_env no_build("QK_NO_BUILD", "1");
    auto b = fixture_board(boot_fixture());
    b->set_scale(2);
    b->enable_captures(captures);
    b->whole_frames_only = false;
    b->set_looks_seed(81);
    b->set_looks_enabled(true, true, false);
    EXPECT_TRUE(b->set_look(0, "*"));
    for (int f = 0; f < frames; ++f) {
        if (f == 2) {
            select_screen(*b, true);
            player(*b, 0, takes_part | chosen, 0, 0);
        }
        if (f == 8) {
            select_screen(*b, false);
            player(*b, 0, takes_part, 0, orvek_second);
        }
        b->run_frame();
        if (f == 9) {
            const u32 head = load_le32(b->maincpu.data() + orvek_second + kestrel_looks::head_pointer);
            EXPECT_EQ(head >> 16, 0xFDu) << "the look's head is a record of the game's";
            const u32 head_model = kestrel_looks::look_record_link(b->maincpu, load_le32(b->maincpu.data() + head + 0x40));
            const auto entry = b->lean_entries.find(head_model);
            EXPECT_TRUE(entry != b->lean_entries.end() && entry->second.neck_slot == 0 && entry->second.hue >= 0)
                << "the head is fitted to player 1's neck and recoloured";
            fighter_scene(*b, b->torso_model[0], head_model);
        }
        if (captures)
            for (const double part : {0.5, 1.0}) b->draw_between(static_cast<double>(b->frame_counter) - 1 + part, true);
        b->redraw();
        if (midway && f == frames / 2) *midway = kept_of(*b);
    }
    if (captures) {
        b->draw_between(static_cast<double>(b->frame_counter), true);
        std::cerr << "look at " << video_test::write_png(b->frame_bitmap, "looks_counted_with_captures") << "\n";
    }
    return kept_of(*b);
}

TEST(LooksAtPlay, PicturesWithCapturesCountEachFrameOnceAsWithout) {
    kept_looks midway;
    const kept_looks with = play_fighter(true, 30, &midway);
    const kept_looks without = play_fighter(false, 30);
    // The neck fit moves the head down, ever closer to the raw gap.
    EXPECT_GT(midway.gap, 0.0f);
    EXPECT_GT(with.gap, midway.gap);
    EXPECT_LT(with.gap, 0.5f);
    EXPECT_GT(with.skin_samples, 0u) << "the head's skin is the look's";
    ASSERT_FALSE(with.medians.empty());
    for (const s32 m : with.medians) EXPECT_GE(m, 0) << "theme 1 found its median";
    // Each emulated frame counted once: as many steps and samples as without captures.
    EXPECT_NEAR(with.gap, without.gap, 1e-5f);
    EXPECT_EQ(with.skin_samples, without.skin_samples);
    EXPECT_EQ(with.medians, without.medians);
}

} // namespace
