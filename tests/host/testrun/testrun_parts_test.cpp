// The recording's clock and files, the encoder's pipe, the test pictures'
// names, the trace's lines and the statistics, each on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <sstream>

#include "core/romset/temp_folder.h"
#include "core/sound/wav_header.h"
#include "host/testrun/encoder_pipe.h"
#include "host/testrun/recording.h"
#include "host/testrun/shots.h"
#include "host/testrun/statistics.h"
#include "host/testrun/trace.h"

namespace {

using romset_test::read_file;
using romset_test::temp_folder;

// Puts the number together byte by byte, so the check does not depend on the byte order of the
// machine running it.
u32 le32(const std::vector<u8>& b, std::size_t at) {
    return static_cast<u32>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
}

/// Runs the recording's clock as the loop does: each picture first runs the
/// frames its schedule asks for; stills run none. The frames done at the end.
u64 frames_for(int rate, u64 pictures, u64 still_from = 0, u64 still_count = 0) {
    // Stills are counted apart from the pictures because the schedule needs both: the picture's
    // number, and how many of those before it ran no frames.
    u64 done = 0, stills = 0;
    for (u64 p = 0; p < pictures; ++p) {
        const bool still = p >= still_from && p < still_from + still_count;
        if (!still) {
            const double s = record_schedule(p, stills, 0, rate);
            // The schedule has a fraction and only whole frames can run. Rounding down each time
            // from the full schedule, not adding up rounded shares, keeps the error below one
            // frame however long the recording is. The max keeps the count from going back.
            done = std::max<u64>(done, static_cast<u64>(std::floor(s)));
        }
        // Counted after the picture, so a still changes the schedule of the pictures that follow
        // it.
        if (still) ++stills;
    }
    return done;
}

TEST(Recording, EachPictureAdvancesTheGameByItsShareOfFramesAndStillsNone) {
    struct row {
        int rate;
        u64 pictures;
        u64 frames;
    };
    // 57.52416014726185 / 30 = 1.9175 frames a picture: 300 pictures are 575 frames.
    for (const row r : {row{30, 300, 575}, row{60, 600, 575}, row{1, 2, 115}, row{240, 240, 57}}) {
        SCOPED_TRACE(r.rate);
        EXPECT_EQ(frames_for(r.rate, r.pictures), r.frames);
    }
    // Still pictures in the middle add pictures but no frames.
    EXPECT_EQ(frames_for(30, 400, 150, 100), 575u);
}

TEST(Recording, TheLeadInRunsUpToEightFramesAPassAndNoMore) {
    // The recording starts at frame 1000, so the lead-in covers the frames before it.
    recording rec("unused", 1000, 2000, 30);
    double schedule = 0;
    struct row {
        u64 done;
        int due;
    };
    // The frames due are the smaller of 8 and what is left: at 992 a full 8 just reaches the
    // start, and at 995 only 5 remain. Running 8 there would skip the recording's first frames.
    for (const row r : {row{0, 8}, row{992, 8}, row{995, 5}, row{999, 1}}) {
        SCOPED_TRACE(r.done);
        const std::optional<int> due = rec.lead_in(r.done, schedule);
        ASSERT_TRUE(due);
        EXPECT_EQ(*due, r.due);
        // The schedule is moved to the frames done after this pass, so it stands at 1000 when the
        // lead-in ends.
        EXPECT_EQ(schedule, static_cast<double>(r.done + r.due));
    }
    // At the first frame (or past it) the recording starts instead.
    EXPECT_FALSE(rec.lead_in(1000, schedule));
    // A start below 0 is already past at frame 0, so there is no lead-in.
    EXPECT_FALSE(recording("unused", -5, 10, 30).lead_in(0, schedule));
}

TEST(Recording, TheEncodersOutputIsOneArgumentWhateverTheFolderHolds) {
    // The second folder holds blanks, quotes and shell syntax, which must arrive unchanged inside
    // one argument.
    for (const std::string folder : {"out", "a b 'c' \"d\" $(touch x); rm -rf y", "-y"}) {
        SCOPED_TRACE(folder);
        const std::vector<std::string> args = encoder_command(folder, 320, 240, 30);
        ASSERT_GE(args.size(), 2u);
        EXPECT_EQ(args[0], "ffmpeg");
        // A leading '-' would be an option: the same folder, named from here.
        EXPECT_EQ(args.back(), (folder[0] == '-' ? "./" : "") + folder + "/video.mp4");
        // Joined so that one search can check the order too. ffmpeg applies options to the next
        // file named, so the raw picture's format and size have to stand before -i and the
        // encoder's settings after it.
        std::string joined;
        for (const std::string& a : args) joined += a + " ";
        EXPECT_NE(joined.find("-f rawvideo -pix_fmt bgra -s 320x240 -r 30 -i - -c:v libx264 -preset slow -crf 12 "
                              "-pix_fmt yuv420p "),
                  std::string::npos);
    }
}

TEST(Recording, SoundStopsAtItsLimitInWholeSampleFramesWithOneLine) {
    temp_folder t("qk_wav");
    const std::string path = t / "sound.wav";
    // A sample frame is 4 bytes, two 16-bit samples, and cutting between them would leave half a
    // frame at the end.
    wav_recording wav(1002);  // not a whole sample frame: cut to 1000
    ASSERT_TRUE(wav.open(path));
    const std::vector<s16> samples(300, 0x1234);  // 600 bytes
    ::testing::internal::CaptureStderr();
    // The bytes go 600, then 800 after 50 silent sample frames. The third step has room for just
    // 200 of its 600 and the fourth for none, yet the log must hold one line, not two.
    wav.append(samples);
    wav.silence(50);  // 200 bytes: 800
    wav.append(samples);
    wav.append(samples);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(wav.data_bytes(), 1000u);
    EXPECT_EQ(log, "record: sound.wav is full (the WAV format's 4 GiB): no more sound\n");
    EXPECT_TRUE(wav.finish()) << "a full WAV file is whole";
    const std::vector<u8> file = read_file(path);
    // The header is 44 bytes. The size at offset 4 leaves out the first 8 bytes of the file,
    // giving 1044 - 8 = 1036, and the size at offset 40 is the samples alone.
    ASSERT_EQ(file.size(), 1044u);
    EXPECT_EQ(le32(file, 4), 1036u);
    EXPECT_EQ(le32(file, 40), 1000u);
    // Samples little-endian, silence zero.
    EXPECT_EQ(file[44], 0x34);
    EXPECT_EQ(file[45], 0x12);
    // The silence begins 600 bytes into the data and the shortened third append at 800, so these
    // two bytes check both joins.
    EXPECT_EQ(file[44 + 600], 0);
    EXPECT_EQ(file[44 + 800], 0x34);
    // The real limit keeps the RIFF size within 32 bits.
    EXPECT_LE(wav_recording::format_limit + 36, 0xFFFFFFFFull);
    // Together these three checks pin the limit as the largest multiple of 4 that fits: one more
    // sample frame would take the size field past 32 bits.
    EXPECT_EQ(wav_recording::format_limit % 4, 0u);
    EXPECT_GT(wav_recording::format_limit + 4 + 36, 0xFFFFFFFFull);
}

TEST(Recording, AFileThatCannotBeOpenedSaysWhy) {
    wav_recording wav;
    std::string error;
    EXPECT_FALSE(wav.open("/nonexistent-folder/sound.wav", &error));
    EXPECT_FALSE(error.empty());
    // Sound appended after a failed open is dropped and not counted, so a caller may go on without
    // a file.
    wav.append(std::vector<s16>(4, 1));
    EXPECT_EQ(wav.data_bytes(), 0u);
}

TEST(Recording, AFullDiskFailsTheSoundWithOneLine) {
    // The system's always-full device: a write that reaches it fails.
    for (const std::size_t samples : {std::size_t{8}, std::size_t{1} << 16}) {
        SCOPED_TRACE(samples);
        wav_recording wav;
        // Opening this device succeeds; only writing to it fails, with ENOSPC.
        ASSERT_TRUE(wav.open("/dev/full"));
        ::testing::internal::CaptureStderr();
        wav.append(std::vector<s16>(samples, 7));  // a few bytes stay buffered; many reach the disk
        wav.append(std::vector<s16>(samples, 7));
        const bool whole = wav.finish();
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(whole);
        EXPECT_TRUE(wav.failed());
        EXPECT_TRUE(log.starts_with("record: couldn't write sound.wav (No space left on device)")) << log;
        // The second append and finish meet the same failure again and must add no line of their
        // own.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }
}

TEST(EncoderPipe, TheChildReadsEveryByteAndItsExitCodeComesBack) {
    temp_folder t("qk_pipe");
    const std::string out = t / "out.bin";
    // With sh -c the argument after the script becomes $0, so the path reaches the shell as a
    // value and is not parsed as part of the command.
    std::optional<encoder_pipe> p = encoder_pipe::start({"sh", "-c", "cat > \"$0\"; exit 3", out});
    ASSERT_TRUE(p);
    // More than a pipe's buffer, so writes wait for the reader.
    std::vector<u8> bytes(1 << 20);
    // Neighbouring bytes differ, so a short piece lost, doubled or moved shows in the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<u8>(i * 7);
    EXPECT_TRUE(p->write(bytes.data(), bytes.size()));
    // Closing ends cat's input and waits for the child, so this has to come before the file is
    // read; otherwise the last bytes might not be there yet.
    EXPECT_EQ(p->close(), 3);
    EXPECT_EQ(read_file(out), bytes);
}

TEST(EncoderPipe, AMissingProgramIsNotStarted) {
    std::string error;
    // A program that can't be found is reported by start itself, not later as an exit code or a
    // failed write.
    EXPECT_FALSE(encoder_pipe::start({"qk-no-such-program-anywhere"}, &error));
    EXPECT_FALSE(error.empty());
}

TEST(EncoderPipe, AChildThatEndsFailsTheWritesWithoutEndingUs) {
    // This program exits at once and reads nothing, which leaves the pipe without a reader. By
    // default a write to such a pipe raises SIGPIPE and ends the process; here it must come back
    // as the EPIPE error.
    std::optional<encoder_pipe> p = encoder_pipe::start({"true"});
    ASSERT_TRUE(p);
    const std::vector<u8> bytes(1 << 16);
    std::string error;
    bool failed = false;
    // The first writes may fill the pipe before the child has gone.
    for (int i = 0; i < 10000 && !failed; ++i) failed = !p->write(bytes.data(), bytes.size(), &error);
    EXPECT_TRUE(failed);
    EXPECT_EQ(error, std::strerror(EPIPE));
    // The failed write does not colour the exit code: the child ended well, so it is 0.
    EXPECT_EQ(p->close(), 0);
}

TEST(TestPictures, CapturesRunFromTheRecEntryToTheStopEntry) {
    const std::size_t unset = script_marks::unset;
    struct row {
        script_marks range;
        std::size_t entry;
        bool due;
        bool over;
    };
    // The range takes in rec and leaves out stop: with 10 and 20, entries 10 to 19 are captured
    // and 20 ends the run. A missing mark takes away just its own side.
    for (const row r : {
             row{{}, 0, false, false},          // no rec and stop: nothing, and no end
             row{{}, 1000000, false, false},
             row{{10, 20}, 9, false, false},
             row{{10, 20}, 10, true, false},
             row{{10, 20}, 19, true, false},
             row{{10, 20}, 20, false, true},   // the stop entry ends the run
             row{{10, unset}, 50, true, false}, // rec without stop: to the end of the run
             row{{unset, 5}, 3, false, false},  // stop without rec: no captures, the end at stop
             row{{unset, 5}, 5, false, true},
         }) {
        SCOPED_TRACE(r.entry);
        EXPECT_EQ(capture_due(r.entry, r.range), r.due);
        EXPECT_EQ(capture_over(r.entry, r.range), r.over);
    }
    EXPECT_EQ(capture_name("caps", 42), "caps/00042.png");
}

TEST(TestPictures, TheWindowsPictureIsTakenOnceInItsPassUnderOneName) {
    struct row {
        u64 pass;
        int quit_after;
        int shot_at;
        const char* name;
    };
    // Passes count from 0 but both settings count from 1, so quit_after 5 means pass 4 and shot_at
    // 3 means pass 2. Values of 0 and below match no pass. When both fall in one pass, the shot_at
    // name is used.
    for (const row r : {
             row{4, 5, -1, "build/host_window.png"},
             row{3, 5, -1, nullptr},
             row{4, 5, 3, "build/host_window.png"},
             row{2, 5, 3, "build/host_window_at.png"},
             row{4, 5, 5, "build/host_window_at.png"},  // both in one pass: one picture
             row{0, 0, -1, nullptr},                   // a run of no pass
             row{0, -1, 1, "build/host_window_at.png"},
             row{0, -1, 0, nullptr},
         }) {
        SCOPED_TRACE(r.pass);
        const char* name = window_shot_name(r.pass, r.quit_after, r.shot_at);
        // The names are compared as strings because char pointers would compare addresses, and
        // null is turned into an empty string since std::string can't be built from it.
        EXPECT_EQ(name ? std::string(name) : "", r.name ? std::string(r.name) : "");
    }
}

TEST(TestPictures, FreeCameraShotsAreTakenInTheirPass) {
    // Commas separate the events as well as the three numbers of move, so the parser has to take
    // those numbers with their event to find the shot@3 behind them. The move and on events of
    // pass 3 give no picture.
    const std::vector<freecam_event> events = parse_freecam_events("move@3=1,2,3,shot@3,shot@-2,on@3,shot@12");
    EXPECT_EQ(freecam_shot_names(events, 3), std::vector<std::string>{"build/freecam_3.png"});
    EXPECT_EQ(freecam_shot_names(events, 12), std::vector<std::string>{"build/freecam_12.png"});
    EXPECT_TRUE(freecam_shot_names(events, 4).empty());
}

TEST(Trace, ALineHoldsItsColumnsInTheHeadersOrder) {
    trace_values v;
    v.pass = 7;
    v.t_ms = 12.5;
    v.due = 2;
    v.frame = 1234567890123ull;
    v.kind = 'N';
    v.now = 3.25;
    v.up_kpx = 18;
    // The largest 16-bit value must print as 65535, not as -1.
    v.hp1 = 0xFFFF;
    v.mode = 5;
    v.edge_ms = 0.5;
    const std::string line = trace_line(v);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    // The header begins with a two-character comment mark, which would otherwise count as a column
    // and shift each name by one.
    std::istringstream names(std::string(trace_header).substr(2)), values(line);
    std::vector<std::string> n, c;
    for (std::string w; names >> w;) n.push_back(w);
    for (std::string w; values >> w;) c.push_back(w);
    // Both counts are fixed, so a column added to the header but not to the line, or the other way
    // round, fails here before the values are looked up.
    ASSERT_EQ(n.size(), 39u);
    ASSERT_EQ(c.size(), 39u);
    // Finds a value by its header name, so the checks below test the order of the columns as well.
    // The name must be in the header.
    const auto at = [&](const char* name) {
        return c[static_cast<std::size_t>(std::find(n.begin(), n.end(), name) - n.begin())];
    };
    EXPECT_EQ(at("pass"), "7");
    EXPECT_EQ(at("t_ms"), "12.500");
    EXPECT_EQ(at("due"), "2");
    EXPECT_EQ(at("frame"), "1234567890123");
    EXPECT_EQ(at("kind"), "N");
    EXPECT_EQ(at("now"), "3.2500");
    EXPECT_EQ(at("up_kpx"), "18");
    EXPECT_EQ(at("hp1"), "65535");
    EXPECT_EQ(at("mode"), "5");
    EXPECT_EQ(at("edge_ms"), "0.500");
}

TEST(Trace, TheKindLetterShowsAStoppedMachineAndTheHold) {
    struct row {
        char kind;
        bool stopped;
        bool hold;
        char shown;
    };
    // A stopped machine wins over everything, the hold included. The hold changes only S, to H;
    // another kind such as F stays visible under it.
    for (const row r : {row{'S', true, true, 'X'}, row{'N', true, false, 'X'}, row{'S', false, true, 'H'},
                        row{'F', false, true, 'F'}, row{'S', false, false, 'S'}}) {
        SCOPED_TRACE(r.kind);
        EXPECT_EQ(trace_kind(r.kind, r.stopped, r.hold), r.shown);
    }
    EXPECT_EQ(trace_summary(120, 1, 2, 3, 4),
              "# pass 120 long passes: 1 with a frame, 2 a picture only, 3 neither; frames run during the present 4\n");
}

TEST(Statistics, ALongPassIsCountedByWhatItDid) {
    struct row {
        u64 ns;
        double rate;
        int due;
        char kind;
        long_pass k;
    };
    // A pass is long above 1.5 display periods: 25 ms at 60 Hz, 12.5 ms at the assumed 120 Hz,
    // about 10.4 ms at 144 Hz. For a long pass, a frame due decides first; with none due, N and W
    // count as a picture, C and X as neither.
    for (const row r : {
             row{30'000'000, 60, 1, 'S', long_pass::with_frame},  // 30 ms on a 60 Hz display
             row{30'000'000, 60, 0, 'N', long_pass::picture_only},
             row{30'000'000, 60, 0, 'W', long_pass::picture_only},
             row{30'000'000, 60, 0, 'C', long_pass::neither},
             row{25'000'000, 60, 1, 'S', long_pass::no},  // exactly 1.5 periods is not long
             row{13'000'000, 0, 1, 'S', long_pass::with_frame},  // no rate known: 120 Hz
             row{12'000'000, 0, 1, 'S', long_pass::no},
             row{13'000'000, 144, 0, 'X', long_pass::neither},
         }) {
        SCOPED_TRACE(r.ns);
        EXPECT_EQ(classify_pass(r.ns, r.rate, r.due, r.kind), r.k);
    }
    frame_statistics s;
    s.count(long_pass::with_frame);
    s.count(long_pass::no);
    s.count(long_pass::neither);
    EXPECT_EQ(s.long_with_frame, 1);
    EXPECT_EQ(s.long_neither, 1);
    // The reset clears the counts and takes the time from which the next report is measured.
    s.reset(99);
    EXPECT_EQ(s.long_with_frame, 0);
    EXPECT_EQ(s.last_report_ns, 99u);
}

TEST(Statistics, TheTitleReportsRatesOverTheSecondsSinceTheLast) {
    // No count of passes is set here: the title's 60 passes/s and 2.0 ms a picture both rest on
    // 120 passes, as 120 / 2 s and 240 ms / 120. Shown pictures are 60 / 2 s = 30, and the game's
    // 115 ms over about 115 frames gives 1.0 ms.
    frame_statistics s;
    s.shown = 60;
    s.busy_ns = 500'000'000;              // 0.5 s busy of 2 s: 25 %
    s.game_ns = 2 * 57'524'160;           // 2 s of 1 ms frames
    s.longest_ns = 3'500'000;
    s.picture_ns = 240'000'000;           // 2 ms a pass over 120 passes
    s.sound_dropouts = 4;
    EXPECT_EQ(statistics_title(3, 2.0, s),
              "Ringfall  3x  60 passes/s  30 shown/s  load 25%  game 1.0 ms/frame (max 3.5)  picture 2.0 ms  sound "
              "dropouts 4");
}

} // namespace
