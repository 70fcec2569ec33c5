// The assembled sound program (m68k/sound_program.s) on the board's own sound
// board, driven through the board's sound link as the V60 drives it: replies,
// the FM tone's pitch, the Polywave's output through the mix, the FM timer,
// the sample bank, and the same bits on every run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/board/board_fixture.h"
#include "core/sound/ksaudio_fm.h"
#include "core/sound/wav_header.h"
#include "sound_rig.h"

namespace {

using namespace sound_test;

/// The board with the sound program and the synthetic sample ROMs; the V60's
/// lines do nothing, the test plays the V60's side of the link.
class SoundProgram : public ::testing::Test {
protected:
    board_test::clean_env env;
    std::unique_ptr<kestrel> owned = board_test::make_board([](kestrel::regions& r) {
        r.sndcpu = m68k_program("sound_program");
        r.sndcpu.resize(0xC0000, 0);
        r.pcm1 = samples_a_rom();
        r.pcm2 = samples_b_rom();
    });
    kestrel& b = *owned;

    SoundProgram() {
        b.make_sound_board();
        b.reset();
        b.run_hook = [](int) {};
        b.irq_mask_write(0xF7); // the sound link's level only
        frames(2);              // the program sets itself up
        b.audio_out.clear();
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) b.run_frame();
    }

    /// Sends a command byte as the V60 does.
    void command(u8 byte) { b.write16(0xC40000, byte); }

    /// The frames' sound, taken out of the board.
    std::vector<s16> take_sound() {
        std::vector<s16> out;
        out.swap(b.audio_out);
        return out;
    }
};

TEST_F(SoundProgram, TheReplyReachesTheV60) {
    EXPECT_EQ(b.read16(0xC40000), 0xFF00) << "no reply yet";
    b.irq_pending = 0;
    command(0x33);
    frames(1);
    EXPECT_EQ(b.irq_pending & 0x08, 0x08) << "level 3 for the reply";
    EXPECT_EQ(b.read16(0xC40002) & 0x02, 0x02) << "a reply waits";
    EXPECT_EQ(b.read16(0xC40000), 0xFFCC) << "the command inverted";
    EXPECT_EQ(b.read16(0xC40000), 0xFF00) << "taken once";
}

TEST_F(SoundProgram, CommandsInARowEachGetTheirReply) {
    std::vector<u8> replies;
    for (u8 c : {0x10, 0x20, 0x30}) {
        command(c);
        frames(1);
        replies.push_back(static_cast<u8>(b.read16(0xC40000)));
    }
    EXPECT_EQ(replies, (std::vector<u8>{0xEF, 0xDF, 0xCF}));
}

// Zero crossings from below of one channel, at 48000 Hz: the tone's frequency.
double measured_frequency(const std::vector<s16>& out, std::size_t from) {
    std::size_t first = 0, last = 0, count = 0;
    for (std::size_t i = from + 2; i < out.size(); i += 2) {
        if (out[i - 2] < 0 && out[i] >= 0) {
            if (count == 0) first = i / 2;
            last = i / 2;
            ++count;
        }
    }
    if (count < 2) return 0.0;
    return 48000.0 * static_cast<double>(count - 1) / static_cast<double>(last - first);
}

TEST_F(SoundProgram, TheFmToneHasItsFNumbersPitch) {
    command(0x01);
    frames(60); // about a second
    const std::vector<s16> out = take_sound();
    EXPECT_EQ(b.read16(0xC40000), 0xFFFE);

    // F-number 618 at block 4: 618 x 2^3 x 55555 / 2^20 Hz.
    const double expected = 618.0 * 8.0 * (8'000'000 / 144) / 1048576.0;
    const double measured = measured_frequency(out, 4800 * 2);
    EXPECT_NEAR(measured, expected, expected * 0.002) << "expected " << expected << " Hz";

    s16 peak = 0;
    for (std::size_t i = 4800 * 2; i < out.size(); ++i) peak = std::max<s16>(peak, static_cast<s16>(std::abs(out[i])));
    EXPECT_GT(peak, 1000) << "audible";
    EXPECT_LT(peak, 32767) << "not clipped";

    // Both sides carry it.
    double left = 0, right = 0;
    for (std::size_t i = 0; i < out.size(); i += 2) left += std::abs(out[i]), right += std::abs(out[i + 1]);
    EXPECT_NEAR(left, right, left * 0.01);

    command(0x05); // key off: the release fades it out
    frames(30);
    take_sound();
    frames(1);
    const std::vector<s16> after = take_sound();
    for (s16 v : after) EXPECT_LT(std::abs(v), 64);
}

// The chip's output in the board equals a chip of its own given the writes
// the program makes, and the 48000 Hz output follows from it by the mixer's
// rule, computed here slice by slice: the chip's new samples (music gain 1,
// halved) join the ones kept from the slice before, each output sample reads
// them at pcm_rate / 48000 steps with linear interpolation (the last holding
// beyond the end), then the samples read past are dropped but the last.
TEST_F(SoundProgram, PcmMatchesThePolywaveThroughTheMix) {
    ksaudio& s = *b.sound;
    const double step = static_cast<double>(s.pcm_a.rate) / 48000.0;
    command(0x02);

    struct slice {
        std::vector<s16> left;      // the chip's samples of the slice
        std::vector<s16> out_left;  // the board's output of the slice
    };
    std::vector<slice> slices;
    std::vector<double> kept;
    double position = 0.0;
    for (int line = 0; line < 424 * 6; ++line) {
        const std::vector<float> kept_before = s.pcm_left;
        const double position_before = s.pcm_position;
        const std::size_t out_before = b.audio_out.size();
        b.sound_latch_step(656);
        s.run(41.0, b.audio_out);
        if (slices.empty() && !s.pcm_a.slots[0].playing) continue;
        if (slices.empty()) {
            kept.assign(kept_before.begin(), kept_before.end());
            position = position_before;
        }
        ASSERT_TRUE(std::all_of(s.fm_left.begin(), s.fm_left.end(), [](float v) { return v == 0.0f; }));
        slice sl{s.a_left, {}};
        for (std::size_t i = out_before; i < b.audio_out.size(); i += 2) sl.out_left.push_back(b.audio_out[i]);
        slices.push_back(std::move(sl));
    }
    ASSERT_FALSE(slices.empty()) << "the program never keyed the chip on";

    std::vector<s16> chip;
    for (const slice& sl : slices) chip.insert(chip.end(), sl.left.begin(), sl.left.end());
    polywave_rig rig(samples_a_rom());
    std::vector<timed_write> writes;
    for (auto [reg, value] : {std::pair<u8, u8>{0, 0x00}, {5, 0x01}, {3, 0x10}, {2, 0x00}, {1, 0x00}, {4, 0x80}})
        slot_write(writes, 0, 0, reg, value);
    const std::vector<s16> want_chip = rig.play(writes, static_cast<u32>(chip.size()));
    for (std::size_t i = 0; i < chip.size(); ++i) ASSERT_EQ(chip[i], want_chip[2 * i]) << "chip sample " << i;

    std::size_t checked = 0;
    for (std::size_t n = 0; n < slices.size(); ++n) {
        for (s16 c : slices[n].left) kept.push_back(c * 0.5);
        const std::size_t last = kept.size() - 1;
        const std::vector<s16>& out = slices[n].out_left;
        for (std::size_t k = 0; k < out.size(); ++k) {
            const double p = step * static_cast<double>(k) + position;
            const std::size_t i = static_cast<std::size_t>(p);
            const double a = kept[std::min(i, last)], bv = kept[std::min(i + 1, last)];
            ASSERT_NEAR(out[k], a + (bv - a) * (p - static_cast<double>(i)), 1.0) << "slice " << n << " sample " << k;
            ++checked;
        }
        position += step * static_cast<double>(out.size());
        const std::size_t d = std::min(static_cast<std::size_t>(position), last);
        kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(d));
        position -= static_cast<double>(d);
    }
    EXPECT_GT(checked, 4000u);
}

TEST_F(SoundProgram, TheFmTimerRaisesItsFlag) {
    command(0x04);
    // The timer: 100 steps of 144 clocks at 8 MHz, 1.8 ms, about 44 lines
    // after the command reaches the sound board.
    int lines_to_reply = -1;
    b.read16(0xC40000);
    for (int line = 0; line < 424 && lines_to_reply < 0; ++line) {
        b.sound_latch_step(656);
        b.sound->run(41.0, b.audio_out);
        if (!b.sound->replies.empty() && b.sound->replies.back() == 0xA5) lines_to_reply = line;
    }
    // the command arrives after the link's 5120 cycles (8 lines)
    EXPECT_GE(lines_to_reply, 8 + 43);
    EXPECT_LE(lines_to_reply, 8 + 47);
    frames(1);
    EXPECT_EQ(b.read16(0xC40000), 0xFFFB);
    frames(1);
    EXPECT_EQ(b.read16(0xC40000), 0xFFA5);
}

TEST_F(SoundProgram, ChipBReadsItsSampleThroughTheBank) {
    command(0x03);
    frames(3);
    EXPECT_EQ(b.sound->bank_b, 1u);
    const std::vector<s16> out = take_sound();
    s32 left_peak = 0, right_peak = 0;
    for (std::size_t i = 0; i < out.size(); i += 2) {
        left_peak = std::max(left_peak, std::abs(static_cast<s32>(out[i])));
        right_peak = std::max(right_peak, std::abs(static_cast<s32>(out[i + 1])));
    }
    EXPECT_GT(left_peak, 1000) << "the sample's data lies only where bank 1 shows it";
    EXPECT_EQ(right_peak, 0) << "pan 9: left only";
}

bool silent(const std::vector<s16>& out) {
    return std::all_of(out.begin(), out.end(), [](s16 v) { return v == 0; });
}

TEST_F(SoundProgram, VolumesAndARemadeSoundBoard) {
    command(0x01);
    frames(2);
    EXPECT_FALSE(silent(take_sound()));
    b.set_volumes(0.0f, 1.0f);
    frames(1);
    take_sound(); // the mix still holds a few samples from before
    frames(1);
    EXPECT_TRUE(silent(take_sound())) << "FM is music";
    b.set_volumes(1.0f, 1.0f);
    frames(1);
    EXPECT_FALSE(silent(take_sound()));

    b.sound->ram[0x100] = 0x77;
    b.make_sound_board();
    EXPECT_EQ(b.sound->ram[0x100], 0) << "a fresh board, reset";
    EXPECT_EQ(b.sound->gains[0], 1.0f);
    frames(2);
    take_sound();
    frames(1);
    EXPECT_TRUE(silent(take_sound())) << "the old board's tone went with it";
    b.read16(0xC40000);
    command(0x42);
    frames(1);
    EXPECT_EQ(b.read16(0xC40000), 0xFFBD) << "the new board's program answers";
}

/// The output of a fixed session: FM, both chips, the timer.
std::vector<s16> session() {
    auto board = board_test::make_board([](kestrel::regions& r) {
        r.sndcpu = m68k_program("sound_program");
        r.pcm1 = samples_a_rom();
        r.pcm2 = samples_b_rom();
    });
    board->make_sound_board();
    board->reset();
    board->run_hook = [](int) {};
    for (int frame = 0; frame < 40; ++frame) {
        if (frame == 1) board->write16(0xC40000, 0x01);
        if (frame == 5) board->write16(0xC40000, 0x02);
        if (frame == 9) board->write16(0xC40000, 0x03);
        if (frame == 13) board->write16(0xC40000, 0x04);
        if (frame == 30) board->write16(0xC40000, 0x05);
        board->run_frame();
        board->read16(0xC40000);
    }
    return board->audio_out;
}

TEST(SoundProgramRuns, SameBitsEveryRun) {
    const std::vector<s16> first = session();
    EXPECT_NEAR(static_cast<double>(first.size() / 2), 40 * 424 * 41e-6 * 48000, 1.0);
    EXPECT_EQ(session(), first);
}

/// Five frames of a board of its own, given one command after the first frame.
std::vector<s16> solo(u8 cmd) {
    sound_board s(m68k_program("sound_program"));
    std::vector<s16> out;
    for (int line = 0; line < 424 * 5; ++line) {
        if (line == 424) s->commands.push_back(cmd);
        s->run(41.0, out);
    }
    return out;
}

// Two boards in turn on one thread: each keeps its own 68000 registers, so
// each plays as it would alone.
TEST(SoundProgramRuns, TwoBoardsInTurnKeepTheirOwn68000) {
    sound_board one(m68k_program("sound_program")), two(m68k_program("sound_program"));
    std::vector<s16> fm, pcm;
    for (int line = 0; line < 424 * 5; ++line) {
        if (line == 424) {
            one->commands.push_back(0x01);
            two->commands.push_back(0x02);
        }
        one->run(41.0, fm);
        two->run(41.0, pcm);
    }
    EXPECT_EQ(fm, solo(0x01));
    EXPECT_EQ(pcm, solo(0x02));
}

// Two boards on two threads at once: the 68000 core serves one at a time, and
// each plays as it would alone.
TEST(SoundProgramRuns, TwoBoardsOnTwoThreads) {
    std::vector<s16> fm, pcm;
    std::thread one([&] { fm = solo(0x01); });
    std::thread two([&] { pcm = solo(0x02); });
    one.join();
    two.join();
    EXPECT_EQ(fm, solo(0x01));
    EXPECT_EQ(pcm, solo(0x02));
}

TEST(SoundProgramRuns, ThreeSecondsAsAWavFile) {
    romset_test::temp_folder dir("qk_sound");
    const std::string path = dir / "session.wav";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    write_wav_header(f, 0);

    sound_board s(m68k_program("sound_program"));
    u32 bytes = 0;
    const u8 commands[] = {0x01, 0x02, 0x03};
    for (int frame = 0; frame < 173; ++frame) { // 173 frames: just over 3 s
        if (frame % 20 == 1 && frame / 20 < 3) s->commands.push_back(commands[frame / 20]);
        const std::vector<s16> out = s.lines(424);
        std::fwrite(out.data(), sizeof(s16), out.size(), f);
        bytes += static_cast<u32>(out.size() * sizeof(s16));
        write_wav_header(f, bytes);
    }
    std::fclose(f);
    const u32 frames_written = bytes / 4;

    const auto soxi = [&](const char* option) {
        const std::string line = std::string("soxi ") + option + " '" + path + "' 2>&1";
        std::string text;
        if (std::FILE* p = popen(line.c_str(), "r")) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, p)) text += buf;
            pclose(p);
        }
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    };
    EXPECT_EQ(soxi("-r"), "48000");
    EXPECT_EQ(soxi("-c"), "2");
    EXPECT_EQ(soxi("-b"), "16");
    EXPECT_EQ(soxi("-s"), std::to_string(frames_written));
    EXPECT_GT(frames_written, 3u * 48000);
}

TEST(WavHeader, EmptyRecording) {
    const std::array<u8, 44> h = wav_header(0);
    EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
    EXPECT_EQ(h[4], 36);
    EXPECT_EQ(h[40] | h[41] | h[42] | h[43], 0);
    const std::array<u8, 44> g = wav_header(0x01020304);
    EXPECT_EQ(g[4], 0x28);
    EXPECT_EQ(g[40], 0x04);
    EXPECT_EQ(g[43], 0x01);
}

} // namespace
