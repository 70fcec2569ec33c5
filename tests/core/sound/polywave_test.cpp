// The Polywave chip: its output sample for sample against polywave_model.py,
// and the register rules whose effect is not plain in the output.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include "core/romset/temp_folder.h"
#include "polywave_rig.h"

namespace {

using namespace sound_test;
using romset_test::read_file;
using romset_test::temp_folder;
using romset_test::write_file;

/// The slot select value of a slot (select values 7, 15, 23 and 31 pick none).
u8 sel(u32 slot) { return static_cast<u8>(slot + slot / 7); }

/// Sets up a slot to play a sample: pan, level (jump), pitch, then the sample.
void setup_slot(std::vector<timed_write>& w, u32 at, u32 slot, u32 sample, u8 pan, u8 octave, u16 fnum,
                u8 level = 0) {
    const u8 s = sel(slot);
    slot_write(w, at, s, 0, static_cast<u8>(pan << 4));
    slot_write(w, at, s, 5, static_cast<u8>((level << 1) | 1));
    slot_write(w, at, s, 3, static_cast<u8>((octave << 4) | (fnum >> 6)));
    slot_write(w, at, s, 2, static_cast<u8>(((fnum & 0x3F) << 2) | (sample >> 8)));
    slot_write(w, at, s, 1, static_cast<u8>(sample));
}

void key(std::vector<timed_write>& w, u32 at, u32 slot, bool on) {
    slot_write(w, at, sel(slot), 4, on ? 0x80 : 0x00);
}

/// A slot set up and keyed on at sample 0.
std::vector<timed_write> keyed(u32 slot, u32 sample, u8 pan, u8 octave, u16 fnum, u8 level = 0) {
    std::vector<timed_write> w;
    setup_slot(w, 0, slot, sample, pan, octave, fnum, level);
    key(w, 0, slot, true);
    return w;
}

// The synthetic sample ROM: a few shapes of sample, 8- and 12-bit, looping
// short and long, one past the ROM's end and one whose loop lies beyond its end.
std::vector<u8> sample_rom() {
    std::vector<u8> rom(0x10000, 0);
    for (u32 i = 0; i < 0x1000; ++i) {
        rom[0x1000 + i] = static_cast<u8>(static_cast<s8>((i * 7) % 190 - 95));       // saw
        rom[0x3000 + i] = static_cast<u8>((i / 10) % 2 ? 0x90 : 0x70);                  // square
        rom[0x2000 + i] = static_cast<u8>(i * 37 + (i >> 3));                            // 12-bit noise-ish
        rom[0x4000 + i] = static_cast<u8>((i % 3 == 1) ? 0xA5 : static_cast<u8>(i * 5)); // 12-bit ramp
    }
    put_header(rom, 0, {.start = 0x1000, .loop = 0, .end = 200, .ad = 0xC5, .dl = 0x43, .kr = 0x26});
    put_header(rom, 1, {.start = 0x2000, .twelve_bit = true, .loop = 64, .end = 300, .lfo = 0x2E, .ad = 0xF0,
                        .dl = 0x21, .kr = 0x34, .am = 0x05});
    put_header(rom, 2, {.start = 0x3000, .loop = 0, .end = 50, .ad = 0x97, .dl = 0x82, .kr = 0x1F});
    put_header(rom, 3, {.start = 0x3F0000, .loop = 0, .end = 100, .ad = 0xF0, .kr = 0x05});
    put_header(rom, 5, {.start = 0x1800, .loop = 500, .end = 100, .ad = 0xE8, .dl = 0xF4, .kr = 0x57});
    put_header(rom, 257, {.start = 0x4000, .twelve_bit = true, .loop = 0, .end = 1000, .lfo = 0x3F, .ad = 0xB3,
                          .dl = 0x62, .kr = 0x82, .am = 0x07});
    return rom;
}

// Keyed on and off: release fading and instant, glide up, jump, pans 7 and 9,
// a sample past the ROM's end.
std::vector<timed_write> keyed_on_and_off() {
    std::vector<timed_write> w = keyed(0, 0, 0, 1, 0);
    slot_write(w, 800, sel(0), 5, 40 << 1);         // glide down in loudness
    slot_write(w, 1200, sel(0), 5, (10 << 1) | 1);  // jump
    slot_write(w, 1300, sel(0), 5, 60 << 1);        // glide again
    key(w, 1500, 0, false);                          // release 6
    setup_slot(w, 100, 5, 2, 7, 2, 0x155);
    key(w, 100, 5, true);
    key(w, 2000, 5, false); // release 15: stops at once
    setup_slot(w, 50, 20, 3, 9, 1, 0x200);
    key(w, 50, 20, true);
    return w;
}

// 12-bit samples with both LFOs, octave changes, a sample loaded while the
// slot plays, LFO switched off part by part, a loop beyond the sample's end.
std::vector<timed_write> looping_with_lfo() {
    std::vector<timed_write> w = keyed(13, 1, 3, 0, 0x3A1);
    slot_write(w, 1000, sel(13), 3, 0x3E);
    slot_write(w, 2500, sel(13), 2, 0x01);          // sample number bit 8
    slot_write(w, 2500, sel(13), 1, 0x01);          // sample 257, restarts the playing slot
    slot_write(w, 3000, sel(13), 6, 0x08);          // pitch LFO off, frequency 1
    slot_write(w, 3300, sel(13), 10, 0x00);         // amplitude LFO off
    setup_slot(w, 200, 27, 5, 12, 15, 1023);
    key(w, 200, 27, true);
    setup_slot(w, 400, 8, 257, 0, 2, 0x040, 20);
    key(w, 400, 8, true);
    slot_write(w, 1800, sel(8), 6, 0x00);           // v = 0: depths and frequency change, steps stay
    return w;
}

// Octaves at the edges, key rate scaling, envelope registers rewritten while
// playing, writes that reach no slot or no register, pan 8.
std::vector<timed_write> octaves_and_rates() {
    std::vector<timed_write> w;
    setup_slot(w, 0, 1, 0, 0, 8, 0x2AB);  // octave 8: 128 times, wrapping the step
    key(w, 0, 1, true);
    setup_slot(w, 0, 2, 0, 14, 7, 1023);
    slot_write(w, 0, sel(2), 9, 0x06);    // key rate scale 0
    key(w, 0, 2, true);
    slot_write(w, 600, sel(2), 7, 0x7A);  // new rates, same state
    slot_write(w, 600, sel(2), 8, 0xA9);
    setup_slot(w, 10, 3, 2, 5, 6, 0x300);
    slot_write(w, 10, sel(3), 9, 0xF3);   // key rate scale 15
    key(w, 10, 3, true);
    setup_slot(w, 20, 4, 0, 1, 9, 0x100, 127);
    key(w, 20, 4, true);
    slot_write(w, 30, sel(4), 5, 0);      // glide from 127 to 0
    setup_slot(w, 40, 6, 0, 8, 1, 0);     // pan 8: silent
    key(w, 40, 6, true);
    w.push_back({700, 1, 7});             // no slot
    w.push_back({700, 2, 4});
    w.push_back({700, 0, 0x00});
    slot_write(w, 900, sel(1), 11, 0x00); // no register 11
    slot_write(w, 900, sel(1), 200, 0x00);
    w.push_back({950, 3, 0x00});          // port 3 ignored
    key(w, 2200, 2, false);
    key(w, 2300, 3, false);
    return w;
}

// Seeded random writes over a ROM of random bytes whose headers point into it.
std::vector<u8> random_rom(u32 seed) {
    std::mt19937 gen(seed);
    std::vector<u8> rom(0x10000);
    for (u8& b : rom) b = static_cast<u8>(gen());
    for (u32 n = 0; n < 512; ++n) rom[12 * n] &= 0x40; // start below 64 KiB, either format
    return rom;
}

std::vector<timed_write> random_writes(u32 seed, u32 count) {
    std::mt19937 gen(seed ^ 0x5A5A5A5Au);
    std::vector<timed_write> w;
    for (u32 i = 0; i < 500; ++i) {
        const u32 at = gen() % count;
        const u8 select = static_cast<u8>(gen() % 32);
        const u8 reg = static_cast<u8>(gen() % 13);
        u8 value = static_cast<u8>(gen());
        if (reg == 4 && gen() % 4) value |= 0x80;
        slot_write(w, at, select, reg, value);
        if (gen() % 16 == 0) w.push_back({at, static_cast<u32>(gen() % 4), static_cast<u8>(gen())});
    }
    return w;
}

/// The model's output for the same ROM and writes.
std::vector<s16> model_output(const std::vector<u8>& rom, const std::vector<timed_write>& writes, u32 count) {
    temp_folder dir("qk_polywave");
    write_file(dir.path() / "rom.bin", rom);
    {
        std::FILE* f = std::fopen((dir / "script.txt").c_str(), "w");
        for (const timed_write& x : writes) std::fprintf(f, "w %u %u %u\n", x.at, x.port, x.value);
        std::fprintf(f, "n %u\n", count);
        std::fclose(f);
    }
    const std::string line = std::string(QK_PYTHON3) + " " + QK_POLYWAVE_MODEL + " '" + (dir / "rom.bin") + "' '" +
                             (dir / "script.txt") + "' '" + (dir / "out.bin") + "'";
    const int status = std::system(line.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << line;
    const std::vector<u8> bytes = read_file(dir.path() / "out.bin");
    std::vector<s16> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<s16>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

/// Where two outputs first differ, for the failure message.
std::string first_difference(const std::vector<s16>& got, const std::vector<s16>& want) {
    if (got.size() != want.size())
        return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return "sample " + std::to_string(i / 2) + (i % 2 ? " right: " : " left: ") + std::to_string(got[i]) +
                   " against the model's " + std::to_string(want[i]);
    return "none";
}

u64 energy(const std::vector<s16>& v) {
    u64 e = 0;
    for (s16 x : v) e += static_cast<u64>(static_cast<s64>(x) * x);
    return e;
}

struct model_case {
    const char* name;
    std::function<std::vector<timed_write>()> writes;
    u32 count;
};

void PrintTo(const model_case& c, std::ostream* os) { *os << c.name; }

class PolywaveModel : public ::testing::TestWithParam<model_case> {};

TEST_P(PolywaveModel, AgreesSampleForSample) {
    const model_case& c = GetParam();
    polywave_rig rig(sample_rom());
    const std::vector<timed_write> writes = c.writes();
    const std::vector<s16> got = rig.play(writes, c.count);
    const std::vector<s16> want = model_output(rig.rom(), writes, c.count);
    EXPECT_GT(energy(want), 0u) << "the case makes no sound";
    EXPECT_TRUE(got == want) << first_difference(got, want);
}

INSTANTIATE_TEST_SUITE_P(Cases, PolywaveModel,
                         ::testing::Values(model_case{"keyed_on_and_off", keyed_on_and_off, 4000},
                                           model_case{"looping_with_lfo", looping_with_lfo, 4000},
                                           model_case{"octaves_and_rates", octaves_and_rates, 3000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Polywave, RandomWritesAgreeWithTheModel) {
    for (u32 seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        polywave_rig rig(random_rom(seed));
        const std::vector<timed_write> writes = random_writes(seed, 4000);
        const std::vector<s16> got = rig.play(writes, 4000);
        const std::vector<s16> want = model_output(rig.rom(), writes, 4000);
        EXPECT_GT(energy(want), 0u);
        EXPECT_TRUE(got == want) << first_difference(got, want);
    }
}

TEST(Polywave, BlockSizeDoesNotChangeTheOutput) {
    const std::vector<timed_write> writes = looping_with_lfo();
    polywave_rig whole(sample_rom()), single(sample_rom()), odd(sample_rom());
    const std::vector<s16> a = whole.play(writes, 3000);
    EXPECT_EQ(single.play(writes, 3000, 1), a);
    EXPECT_EQ(odd.play(writes, 3000, 7), a);
}

// A constant sample at full level, attack 15 (at the top at once).
std::vector<u8> constant_rom() {
    std::vector<u8> rom(0x1000, 0x40);
    put_header(rom, 0, {.start = 0x800, .loop = 0, .end = 16, .ad = 0xF0, .kr = 0x0F});
    put_header(rom, 1, {.start = 0x800, .loop = 0, .end = 16, .ad = 0xF0, .kr = 0x05});
    return rom;
}

TEST(Polywave, PanSides) {
    struct pan_case {
        u8 pan;
        bool left, right;
    } cases[] = {
        {0, true, true}, {3, true, true}, {7, false, true}, {8, false, false}, {9, true, false}, {13, true, true},
    };
    for (const pan_case& c : cases) {
        SCOPED_TRACE("pan " + std::to_string(c.pan));
        polywave_rig rig(constant_rom());
        std::vector<timed_write> w = keyed(0, 0, c.pan, 1, 0);
        const std::vector<s16> out = rig.play(w, 32);
        EXPECT_EQ(out[62] != 0, c.left);
        EXPECT_EQ(out[63] != 0, c.right);
        if (c.pan == 3) {
            EXPECT_LT(out[62], out[63]);
        }
        if (c.pan == 13) {
            EXPECT_GT(out[62], out[63]);
        }
    }
}

TEST(Polywave, WritesWithoutSlotOrRegisterChangeNothing) {
    polywave_rig rig(constant_rom());
    rig.chip.write(1, 7);   // no slot
    rig.chip.write(2, 0);
    rig.chip.write(0, 0xF0);
    rig.chip.write(1, 31);
    rig.chip.write(0, 0xF0);
    rig.chip.write(1, 0);   // slot 0, but register 11 and 255
    rig.chip.write(2, 11);
    rig.chip.write(0, 0xF0);
    rig.chip.write(2, 255);
    rig.chip.write(0, 0xF0);
    rig.chip.write(3, 0x55);
    for (const auto& s : rig.chip.slots) {
        for (u8 r : s.regs) EXPECT_EQ(r, 0);
        EXPECT_EQ(s.pan, 0u);
    }
    EXPECT_EQ(rig.chip.read(0), 0);
    EXPECT_EQ(rig.chip.read(2), 0);
}

TEST(Polywave, SlotSelectMap) {
    polywave_rig rig(constant_rom());
    const std::pair<u8, s32> cases[] = {{0, 0}, {6, 6}, {7, -1}, {8, 7}, {14, 13}, {15, -1},
                                        {16, 14}, {23, -1}, {24, 21}, {30, 27}, {31, -1}, {0xE8, 7}};
    for (auto [value, slot] : cases) {
        rig.chip.write(1, value);
        EXPECT_EQ(rig.chip.current_slot, slot) << int(value);
    }
}

TEST(Polywave, KeyOffReleases) {
    // Release 15 (sample 0) stops at once; release 5 (sample 1) fades.
    for (u32 sample : {0u, 1u}) {
        polywave_rig rig(constant_rom());
        std::vector<timed_write> w;
        setup_slot(w, 0, 0, sample, 0, 1, 0);
        key(w, 0, 0, true);
        key(w, 10, 0, false);
        const std::vector<s16> out = rig.play(w, 12);
        if (sample == 0) {
            EXPECT_EQ(out[20], 0);
            EXPECT_EQ(rig.chip.slots[0].playing, 0);
        } else {
            EXPECT_GT(out[20], 0);
            EXPECT_LT(out[22], out[18]);
            EXPECT_EQ(rig.chip.slots[0].playing, 1);
            EXPECT_EQ(rig.chip.slots[0].env.state, gew_pcm_device::envelope_state::release);
        }
    }
}

TEST(Polywave, LevelGlide) {
    polywave_rig rig(constant_rom());
    std::vector<timed_write> w = keyed(0, 0, 0, 1, 0, 20);
    rig.play(w, 1);
    auto& s = rig.chip.slots[0];
    EXPECT_EQ(s.level_now, 20u << 12);

    rig.chip.write(2, 5);
    rig.chip.write(0, 20 << 1); // the target it is at: no glide
    s16 l[100], r[100];
    rig.chip.render(l, r, 100);
    EXPECT_EQ(s.level_now, 20u << 12);

    rig.chip.write(0, 10 << 1); // softer to louder: falls 152 a sample until it reaches 10
    rig.chip.render(l, r, 1);
    EXPECT_EQ(s.level_now, (20u << 12) - 152);
    for (int i = 0; i < 3; ++i) rig.chip.render(l, r, 100); // 10 levels: 270 samples
    EXPECT_EQ(s.level_now >> 12, 10u);
    const u32 stopped = s.level_now;
    rig.chip.render(l, r, 10);
    EXPECT_EQ(s.level_now, stopped);

    rig.chip.write(0, (100 << 1) | 1); // jump
    EXPECT_EQ(s.level_now, 100u << 12);
    rig.chip.write(0, 101 << 1);
    rig.chip.render(l, r, 1);
    EXPECT_EQ(s.level_now, (100u << 12) + 76);
}

TEST(Polywave, LoadingAPlayingSlotRestartsIt) {
    polywave_rig rig(constant_rom());
    std::vector<timed_write> w = keyed(0, 1, 0, 2, 0x155);
    rig.play(w, 200);
    auto& s = rig.chip.slots[0];
    ASSERT_NE(s.offset, 0u);
    s.env.state = gew_pcm_device::envelope_state::decay2;
    rig.chip.write(2, 1);
    rig.chip.write(0, 0);
    EXPECT_EQ(s.offset, 0u);
    EXPECT_EQ(s.env.volume, 0x15F0000);
    EXPECT_EQ(s.env.state, gew_pcm_device::envelope_state::attack);
    EXPECT_EQ(s.regs[9], 0x0F); // the header's key rate scale and release
}

TEST(Polywave, LfoPhaseSteps) {
    // At 44642.857 samples a second the eight frequencies step the phase by these.
    const s32 steps[8] = {0, 2, 4, 6, 7, 8, 9, 10};
    polywave_rig rig(constant_rom());
    rig.chip.write(1, 0);
    rig.chip.write(2, 6);
    for (u8 f = 0; f < 8; ++f) {
        rig.chip.write(0, static_cast<u8>((f << 3) | 1));
        EXPECT_EQ(rig.chip.slots[0].pitch.phase_step, steps[f]) << int(f);
        EXPECT_EQ(rig.chip.slots[0].amplitude.phase_step, steps[f]) << int(f);
    }
    // Frequency 0 holds the phase where it is.
    rig.chip.write(0, 0x07);
    auto& s = rig.chip.slots[0];
    s.playing = 1;
    s.pitch.phase = 0x1234;
    s16 l[50], r[50];
    rig.chip.render(l, r, 50);
    EXPECT_EQ(s.pitch.phase, 0x1234);
}

TEST(Polywave, PitchFollowsOctaveAndFNumber) {
    polywave_rig rig(constant_rom());
    rig.chip.write(1, 0);
    struct pitch_case {
        u8 octave;
        u16 fnum;
        u32 step;
    } cases[] = {
        {1, 0, 4096},       // the table's pitch: one sample per output sample
        {2, 0, 8192},       // an octave up
        {0, 0, 2048},       // octave 0 halves
        {0, 1, 2050},       // the float division: a double would give 2049
        {15, 0, 1024},      // a quarter
        {9, 0, 15},         // a 256th, less the truncation
        {1, 512, 6144},     // half the F-numbers up: 1.5 times
    };
    for (const pitch_case& c : cases) {
        rig.chip.write(2, 3);
        rig.chip.write(0, static_cast<u8>((c.octave << 4) | (c.fnum >> 6)));
        rig.chip.write(2, 2);
        rig.chip.write(0, static_cast<u8>((c.fnum & 0x3F) << 2));
        EXPECT_EQ(rig.chip.slots[0].step, c.step) << "octave " << int(c.octave) << " fnum " << c.fnum;
    }
}

/// The model's tables by name (its --tables output).
std::map<std::string, std::vector<s64>> model_tables() {
    temp_folder dir("qk_polywave");
    const std::string out = dir / "tables.txt";
    const std::string line = std::string(QK_PYTHON3) + " " + QK_POLYWAVE_MODEL + " --tables '" + out + "'";
    const int status = std::system(line.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << line;
    std::map<std::string, std::vector<s64>> tables;
    std::ifstream in(out);
    for (std::string text; std::getline(in, text);) {
        std::istringstream words(text);
        std::string name;
        words >> name;
        for (s64 v; words >> v;) tables[name].push_back(v);
    }
    return tables;
}

template <typename Table>
std::vector<s64> values_of(const Table& t) {
    return std::vector<s64>(t.begin(), t.end());
}

TEST(Polywave, TablesAndEveryPitchStepAgreeWithTheModel) {
    // Both made in 32-bit float: a double anywhere moves some entries by one.
    const auto want = model_tables();
    polywave_rig rig(constant_rom());
    const gew_pcm_device& c = rig.chip;
    EXPECT_EQ(values_of(c.frequency_steps), want.at("frequency"));
    EXPECT_EQ(values_of(c.left_levels), want.at("left"));
    EXPECT_EQ(values_of(c.right_levels), want.at("right"));
    EXPECT_EQ(values_of(c.attack_steps), want.at("attack"));
    EXPECT_EQ(values_of(c.decay_steps), want.at("decay"));
    EXPECT_EQ(values_of(c.envelope_volumes), want.at("envelope"));
    for (u32 k = 0; k < 8; ++k) {
        EXPECT_EQ(values_of(c.pitch_scales[k]), want.at("pitch" + std::to_string(k))) << k;
        EXPECT_EQ(values_of(c.amplitude_scales[k]), want.at("amplitude" + std::to_string(k))) << k;
    }
    rig.chip.write(1, 0);
    for (u32 octave = 0; octave < 16; ++octave) {
        const std::vector<s64>& steps = want.at("steps" + std::to_string(octave));
        u32 wrong = 0;
        for (u32 fnum = 0; fnum < 1024; ++fnum) {
            rig.chip.write(2, 3);
            rig.chip.write(0, static_cast<u8>((octave << 4) | (fnum >> 6)));
            rig.chip.write(2, 2);
            rig.chip.write(0, static_cast<u8>((fnum & 0x3F) << 2));
            wrong += rig.chip.slots[0].step != steps.at(fnum);
        }
        EXPECT_EQ(wrong, 0u) << "octave " << octave;
    }
}

TEST(Polywave, ResetSilencesAndKeepsRegisters) {
    polywave_rig rig(constant_rom());
    std::vector<timed_write> w = keyed(4, 0, 2, 1, 0);
    rig.play(w, 10);
    rig.chip.reset();
    const auto& s = rig.chip.slots[4];
    EXPECT_EQ(s.playing, 0);
    EXPECT_EQ(s.regs[0], 0x20);
    EXPECT_EQ(s.regs[4], 0x80);
    s16 l[4], r[4];
    rig.chip.render(l, r, 4);
    EXPECT_EQ(l[3], 0);
    EXPECT_EQ(r[3], 0);
}

} // namespace
