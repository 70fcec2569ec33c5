// The program as a process in its test-run modes: a recording read back by
// ffprobe and soxi, the recording's failures, the trace and the title
// statistics, and the test pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/board/boot_program.h"
#include "core/media/png_check.h"
#include "core/romset/temp_folder.h"
#include "host/qk1_process.h"

namespace {

namespace fs = std::filesystem;
using qk1_process::env_with;
using qk1_process::step_hz;
using romset_test::read_file;
using romset_test::temp_folder;

/// A working folder with a ROM folder (the data folder) inside.
struct run_folder {
    // Declared before roms, whose initializer calls work.path(): members are built in the order of
    // their declaration, so swapping the two would read an unbuilt folder.
    temp_folder work{"qk_testrun"};
    fs::path roms = work.path() / "roms";
    // Fills the ROM folder before the first run. As it is the data folder too, a settings.ini
    // belongs in roms, and screenshots land under it, while the build folder appears under work.
    run_folder() { boot_program::write_folder(roms); }
    /// A run of the program; these runs examine nothing of the 3D renderer's choice.
    qk1_process::result run(std::vector<std::string> env) const {
        // env is the method's own copy, so the added entry does not reach the caller's list.
        env.insert(env.begin(), qk1_process::cpu_3d);
        return qk1_process::run(work.path(), {roms.string()}, env_with(env));
    }
};

/// A tool's standard output (and error) for the arguments, run without a shell.
std::string tool(const char* program, const std::vector<std::string>& args) {
    // The arguments go as a list and no shell splits them, so a path with spaces, quotes or a
    // dollar sign reaches the tool whole. The recording with the odd folder name needs this to be
    // read back.
    const qk1_process::result r = qk1_process::run(fs::current_path(), args, {}, {}, program);
    // EXPECT, as gtest's ASSERT macros return without a value and can't stand in a function that
    // returns a string. After a failure the callers still parse whatever was printed.
    EXPECT_EQ(r.exit_code, 0) << program << ": " << r.output;
    return r.output;
}

// The zeros stay when nothing could be parsed, so an unreadable video fails the comparisons in
// expect_video instead of passing with leftover values.
struct video_facts {
    int width = 0, height = 0;
    long pictures = 0;
};

/// ffprobe's count of the pictures and their size.
video_facts probe_video(const fs::path& file);

/// The video holds the pictures at the size.
void expect_video(const fs::path& file, long pictures, int width, int height) {
    const video_facts v = probe_video(file);
    EXPECT_EQ(v.pictures, pictures);
    EXPECT_EQ(v.width, width);
    EXPECT_EQ(v.height, height);
}

video_facts probe_video(const fs::path& file) {
    // With -count_frames ffprobe decodes the stream and nb_read_frames is what it really read, not
    // a number taken from the file's header. p=0 leaves out the section name, so the answer is
    // bare numbers such as "320,240,300".
    const std::string out = tool(QK_FFPROBE, {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                              "stream=width,height,nb_read_frames", "-of", "csv=p=0", file.string()});
    video_facts v;
    char comma = 0;
    // For "320,240,300" the reads take 320, a comma, 240, a comma and 300; both commas land in the
    // same throwaway char. On empty output the first read fails and pictures keeps its 0.
    std::istringstream in(out);
    in >> v.width >> comma >> v.height >> comma >> v.pictures;
    return v;
}

/// soxi's answer to one question (-r rate, -c channels, -s samples).
long soxi(const fs::path& file, const char* what) { return std::stol(tool(QK_SOXI, {what, file.string()})); }

/// The trace's lines as columns, its summary lines apart.
struct trace_text {
    // The leading "#" is kept as a word of its own, so names sit one place further right here than
    // their values do in a pass line.
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> lines;
    // Grows together with summary_after: entry i of one belongs to entry i of the other.
    std::vector<std::string> summaries;
    std::vector<std::size_t> summary_after;  ///< the pass lines before each summary
};

// Splits the file at white space into the header, the pass lines and the summaries. A file that
// can't be opened gives an empty trace_text, which the tests catch by asserting the line count
// before they index.
trace_text read_trace(const fs::path& file) {
    trace_text t;
    std::ifstream in(file);
    std::string line;
    // The header must be taken before the loop: it starts with "#" as the summaries do and would
    // be filed as one of them.
    std::getline(in, line);
    std::istringstream h(line);
    for (std::string w; h >> w;) t.header.push_back(w);
    while (std::getline(in, line)) {
        if (line.starts_with("#")) {
            t.summaries.push_back(line);
            // The number of pass lines read so far: 120 means that the summary stands right behind
            // the line of pass 119.
            t.summary_after.push_back(t.lines.size());
            continue;
        }
        std::istringstream l(line);
        std::vector<std::string> columns;
        for (std::string w; l >> w;) columns.push_back(w);
        t.lines.push_back(columns);
    }
    return t;
}

/// The trace's column by name.
std::size_t column(const trace_text& t, const char* name) {
    // The index counts the header's "#", so callers subtract 1 to index a pass line: "pass" is
    // word 1 of the header and column 0 of the values. The name must be in the header, as a
    // missing one yields header.size().
    return static_cast<std::size_t>(std::find(t.header.begin(), t.header.end(), name) - t.header.begin());
}

// Compares just the beginning of each line, for messages whose tail varies, such as a path or a
// file name made by the program.
int lines_starting(const std::string& output, const std::string& start) {
    int n = 0;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) n += line.starts_with(start);
    return n;
}

// A picture's share is 57.524 / 30 = 1.917 frames, so 300 pictures cover 575.2 frames, and frame
// 575 is reached with the 300th picture, at 10 seconds.
TEST(Qk1Record, TenSecondsOfVideoAndSoundAtThirtyPicturesASecond) {
    run_folder f;
    // Left for the program to make; the test creates just the path.
    const fs::path rec = f.work.path() / "rec";
    const qk1_process::result r =
        f.run({"QK_WINDOW=320x240", "QK_RECORD=" + rec.string(), "QK_RECORD_HZ=30", "QK_RECORD_TO=575"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.count_lines("record: from frame 0, 320x240"), 1) << r.output;
    EXPECT_EQ(r.count_lines("record: 10 s"), 1) << r.output;
    EXPECT_EQ(r.count_lines("record: 300 pictures, 10.00 s, to " + rec.string()), 1) << r.output;

    expect_video(rec / "video.mp4", 300, 320, 240);

    const fs::path wav = rec / "sound.wav";
    EXPECT_EQ(soxi(wav, "-r"), 48000);
    EXPECT_EQ(soxi(wav, "-c"), 2);
    // The sound of 575 frames, within one frame: as long as the 300 pictures.
    const double frame_samples = 48000 / 57.52416014726185;
    // A frame is about 834.4 samples, so 575 frames are about 479,798, some 200 short of the
    // 480,000 that 300 pictures last. One frame of tolerance covers that difference.
    EXPECT_NEAR(static_cast<double>(soxi(wav, "-s")), 575 * frame_samples, frame_samples);
    // The header's sizes agree with the file's.
    const std::vector<u8> bytes = read_file(wav);
    // Has to stop the test here: the next line reads bytes 40 to 43, which a shorter file would
    // not have.
    ASSERT_GT(bytes.size(), 44u);
    // The data chunk's size, little-endian, in the last four bytes of a plain 44-byte WAV header.
    // A size that was not brought up to date after the last samples would differ from the file's
    // real length.
    const u32 data = static_cast<u32>(bytes[40] | bytes[41] << 8 | bytes[42] << 16 | bytes[43] << 24);
    EXPECT_EQ(data, bytes.size() - 44);
}

// The window's 321x241 loses its odd column and row in the recording. The lead-in is seen in the
// trace's due column, since passes before frame 1000 leave no picture in the video.
TEST(Qk1Record, AnOddWindowRecordsEvenAndTheLeadInRunsEightFramesAPass) {
    run_folder f;
    const fs::path rec = f.work.path() / "rec";
    const fs::path trace = f.work.path() / "trace.txt";
    const qk1_process::result r = f.run({"QK_WINDOW=321x241", "QK_RECORD=" + rec.string(), "QK_RECORD_FROM=1000",
                                         "QK_RECORD_TO=1010", "QK_TRACE=" + trace.string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.count_lines("record: from frame 1000, 320x240"), 1) << r.output;
    // 0.959 frames a picture at 60 a second: 11 pictures reach frame 1010.
    EXPECT_EQ(r.count_lines("record: 11 pictures, 0.18 s, to " + rec.string()), 1) << r.output;
    expect_video(rec / "video.mp4", 11, 320, 240);

    // 125 passes of 8 frames reach frame 1000, then one picture's share a pass.
    const trace_text t = read_trace(trace);
    // 1000 / 8 = 125 lead-in passes, then a pass for each of the 11 pictures. An assertion,
    // because the loop below relies on the split at index 125.
    ASSERT_EQ(t.lines.size(), 125u + 11u);
    const std::size_t due = column(t, "due") - 1;
    for (std::size_t i = 0; i < t.lines.size(); ++i) {
        SCOPED_TRACE(i);
        // The first picture's share of 0.959 is short of a whole frame, so pass 125 runs none.
        // From then on the sum passes one more whole number a pass: 1.92, 2.88 and so on to 10.55
        // at the 11th picture, which is frame 1010.
        EXPECT_EQ(t.lines[i][due], i < 125 ? "8" : i == 125 ? "0" : "1");
    }
}

TEST(Qk1Record, AFolderNameReachesTheEncoderAsItStandsAndRunsNothing) {
    run_folder f;
    // Spaces, both kinds of quotes, a command substitution and a semicolon: a shell given this
    // path would split it or run the touch commands.
    const fs::path rec = f.work.path() / "a b 'c' \"d\" $(touch pwned); touch pwned2";
    const qk1_process::result r = f.run({"QK_WINDOW=320x240", "QK_RECORD=" + rec.string(), "QK_RECORD_TO=20"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_GT(probe_video(rec / "video.mp4").pictures, 0);
    EXPECT_TRUE(fs::exists(rec / "sound.wav"));
    // The program runs in work, so a relative touch started from it would leave its file here.
    EXPECT_FALSE(fs::exists(f.work.path() / "pwned"));
    EXPECT_FALSE(fs::exists(f.work.path() / "pwned2"));
}

// Each row breaks one part of the recording in its own fresh folder. The run must still count its
// 63 pictures to the end, name the loss in the end line and exit with 1, and a part that was not
// broken must come out complete.
TEST(Qk1Record, WhatCannotBeRecordedGetsOneLineAndTheRunGoesOnToItsEndAndFails) {
    struct row {
        // Also selects the row's set-up further down, by its text: a row renamed here without its
        // comparison there would run with nothing broken.
        const char* name;
        std::vector<std::string> lines;  // between the start and the end
        const char* lost;                // the end line's tail
        // Whether this file must still be complete after the run; false leaves it unexamined.
        bool video, sound;
    };
    for (const row& c : {
             row{"no ffmpeg", {"record: couldn't start ffmpeg (No such file or directory): no video"},
                 ": the video was lost", false, true},
             row{"the encoder ends",
                 {"record: the video encoder stopped taking pictures (Broken pipe): no more video"},
                 ": the video was lost", false, true},
             row{"no folder", {"record: couldn't make the folder "}, ": the video and the sound were lost", false,
                 false},
             row{"no sound.wav", {"record: couldn't open "}, ": the sound was lost", true, false},
             // Both files on the system's always-full device.
             row{"a full disk",
                 {"record: the video encoder stopped taking pictures (Broken pipe): no more video",
                  "record: couldn't write sound.wav (No space left on device)"},
                 ": the video and the sound were lost", false, false},
         }) {
        SCOPED_TRACE(c.name);
        run_folder f;
        fs::path rec = f.work.path() / "rec";
        // PATH: a folder with or without a stand-in ffmpeg; the real one otherwise.
        const fs::path bin = f.work.path() / "bin";
        // Stays empty in the "no ffmpeg" row, so that looking the encoder up in PATH finds
        // nothing.
        fs::create_directories(bin);
        std::string path = "PATH=" + fs::path(QK_FFMPEG).parent_path().string();
        // The std::string makes this a comparison of the text; two const char pointers would
        // compare addresses.
        if (c.name == std::string("no ffmpeg")) path = "PATH=" + bin.string();
        if (c.name == std::string("the encoder ends")) {
            // Exits at once without reading its input, so the program's writes meet a closed pipe.
            // The stream is a temporary, closed at the end of the statement: the script is
            // complete, and no longer open for writing, before it is run.
            std::ofstream(bin / "ffmpeg") << "#!/bin/sh\nexit 0\n";
            fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
            path = "PATH=" + bin.string();
        }
        if (c.name == std::string("no folder")) {
            std::ofstream(f.work.path() / "file") << "x";
            // The parent is a regular file, so no folder can be made below it.
            rec = f.work.path() / "file" / "rec";
        }
        // A folder already has the sound file's name, so opening it for writing fails while the
        // video beside it is unaffected.
        if (c.name == std::string("no sound.wav")) fs::create_directories(rec / "sound.wav");
        if (c.name == std::string("a full disk")) {
            fs::create_directories(rec);
            // Opening /dev/full works and each write to it fails with "No space left on device".
            // The encoder fails on its own output and ends, which the program sees as a broken
            // pipe.
            fs::create_symlink("/dev/full", rec / "video.mp4");
            fs::create_symlink("/dev/full", rec / "sound.wav");
        }

        const qk1_process::result r =
            f.run({path, "QK_WINDOW=320x240", "QK_RECORD=" + rec.string(), "QK_RECORD_TO=60"});
        EXPECT_EQ(r.exit_code, 1) << r.output;
        // Compared by their beginning, as the folder and sound.wav rows give just the part of the
        // line before the path.
        for (const std::string& line : c.lines) EXPECT_EQ(lines_starting(r.output, line), 1) << r.output;
        // The start, those lines and the end.
        EXPECT_EQ(lines_starting(r.output, "record: "), static_cast<int>(c.lines.size()) + 2) << r.output;
        // 63 shares of 0.959 make 60.4 frames, the first sum to reach frame 60, and 63 / 60 is
        // 1.05 s. Lost pictures are counted like written ones.
        EXPECT_EQ(r.count_lines("record: 63 pictures, 1.05 s, to " + rec.string() + c.lost), 1) << r.output;
        if (c.video) expect_video(rec / "video.mp4", 63, 320, 240);
        if (c.sound) {
            EXPECT_NEAR(static_cast<double>(soxi(rec / "sound.wav", "-s")), 60 * 48000 / 57.52416014726185,
                                     48000 / 57.52416014726185);
        }
    }
}

TEST(Qk1Trace, OneLinePerPassInTheHeadersColumnsAndTheSummaryAtPass120) {
    run_folder f;
    const fs::path trace = f.work.path() / "trace.txt";
    const qk1_process::result r = f.run({step_hz, "QK_QUIT_AFTER=130", "QK_TRACE=" + trace.string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const trace_text t = read_trace(trace);
    ASSERT_EQ(t.header.size(), 40u);  // "#" and 39 names
    EXPECT_EQ(t.header[1], "pass");
    EXPECT_EQ(t.header.back(), "edge_ms");
    ASSERT_EQ(t.lines.size(), 130u);
    const std::size_t pass = column(t, "pass") - 1, due = column(t, "due") - 1, frame = column(t, "frame") - 1,
                      kind = column(t, "kind") - 1, stopped = column(t, "stopped") - 1;
    for (std::size_t i = 0; i < t.lines.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<std::string>& l = t.lines[i];
        // Checked before the columns are indexed. One fewer than the header's 40 words, which
        // include the "#".
        ASSERT_EQ(l.size(), 39u);
        EXPECT_EQ(l[pass], std::to_string(i));
        EXPECT_EQ(l[due], "1");
        EXPECT_EQ(l[kind], "N") << "a frame ran: the pass made its picture";
        EXPECT_EQ(l[stopped], "0");
        // The board's frame counter moves on by the frames run in the pass.
        if (i > 0) {
            // Pass 0 has no line before it to compare with, so its counter's starting value is
            // left open.
            EXPECT_EQ(std::stoull(l[frame]) - std::stoull(t.lines[i - 1][frame]), 1u);
        }
    }
    ASSERT_EQ(t.summaries.size(), 1u);
    EXPECT_TRUE(t.summaries[0].starts_with("# pass 120 long passes: ")) << t.summaries[0];
    // The lines of passes 0 to 119 come before it.
    EXPECT_EQ(t.summary_after[0], 120u);
}

// The pass in which the key acts already stands still, so pass 28 is the last one moving, and its
// frame number is the one that later lines must repeat.
TEST(Qk1Trace, AMachineStandingStillShowsXNoFramesAndStopped) {
    run_folder f;
    const fs::path trace = f.work.path() / "trace.txt";
    // The pause menu opens at pass 29.
    const qk1_process::result r =
        f.run({step_hz, "QK_QUIT_AFTER=60", "QK_MENU_KEYS=esc", "QK_TRACE=" + trace.string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const trace_text t = read_trace(trace);
    ASSERT_EQ(t.lines.size(), 60u);
    const std::size_t due = column(t, "due") - 1, kind = column(t, "kind") - 1, stopped = column(t, "stopped") - 1,
                      frame = column(t, "frame") - 1;
    for (std::size_t i = 29; i < t.lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.lines[i][kind], "X");
        EXPECT_EQ(t.lines[i][due], "0");
        EXPECT_EQ(t.lines[i][stopped], "1");
        EXPECT_EQ(t.lines[i][frame], t.lines[28][frame]);
    }
    // Shows that the stop came with the key and was not there from the start.
    EXPECT_EQ(t.lines[28][stopped], "0");
}

// 250 passes hold two reports, at 120 and 240. Either switch alone is enough to bring them, and
// with neither the title's line must not appear.
TEST(Qk1Statistics, TheTitleShowsThemEvery120PassesOnlyWhenAsked) {
    struct row {
        const char* name;
        bool perf, timings;
        int reports;
    };
    for (const row c : {row{"neither", false, false, 0}, row{"QK_PERF", true, false, 2},
                        row{"frame_timings", false, true, 2}}) {
        SCOPED_TRACE(c.name);
        run_folder f;
        // Goes into roms, the run's data folder, and is closed at the end of the statement, before
        // the program starts.
        if (c.timings) std::ofstream(f.roms / "settings.ini") << "frame_timings = 1\n";
        std::vector<std::string> env{step_hz, "QK_QUIT_AFTER=250"};
        if (c.perf) env.push_back("QK_PERF=1");
        const qk1_process::result r = f.run(env);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(lines_starting(r.output, "Ringfall  2x  "), c.reports) << r.output;
        if (c.reports > 0) {
            EXPECT_TRUE(r.says(" passes/s  ")) << r.output;
            EXPECT_TRUE(r.says("  sound dropouts ")) << r.output;
        }
    }
}

TEST(Qk1Shots, TheWindowAndFreeCameraPicturesOfTheirPasses) {
    struct row {
        const char* shot_at;
        bool window, window_at;
    };
    // Pass 3 lies inside the run and leaves both window pictures; 6 equals QK_QUIT_AFTER and
    // leaves just host_window_at.png; with -1 no pass is picked and host_window.png alone is made.
    for (const row c : {row{"3", true, true}, row{"6", false, true}, row{"-1", true, false}}) {
        SCOPED_TRACE(c.shot_at);
        // A new folder for each row, so a picture found below can't be left over from the row
        // before.
        run_folder f;
        const qk1_process::result r = f.run({step_hz, "QK_QUIT_AFTER=6", std::string("QK_SHOT_AT=") + c.shot_at,
                                             "QK_TEST_FREECAM=shot@2,shot@9"});
        ASSERT_EQ(r.exit_code, 0) << r.output;
        const fs::path build = f.work.path() / "build";
        EXPECT_EQ(fs::exists(build / "host_window.png"), c.window);
        EXPECT_EQ(fs::exists(build / "host_window_at.png"), c.window_at);
        if (c.window_at) {
            EXPECT_EQ(png_check::pngcheck((build / "host_window_at.png").string()), 0);
        }
        // The board's picture at its saved size, as host_last.png.
        const png_check::picture cam = png_check::read((build / "freecam_2.png").string());
        const png_check::picture last = png_check::read((build / "host_last.png").string());
        ASSERT_TRUE(cam.ok) << cam.error;
        EXPECT_EQ(cam.width, last.width);
        EXPECT_EQ(cam.height, last.height);
        // The run is over before pass 9, so the second shot is never taken.
        EXPECT_FALSE(fs::exists(build / "freecam_9.png"));
    }
}

// Without QK_SCRIPT there is no rec and stop to mark a range: the capture folder stays empty and
// the run ends by its pass count.
TEST(Qk1Shots, CapturesWithoutTheScriptsRangeTakeNothingAndNeverEndTheRun) {
    run_folder f;
    const fs::path caps = f.work.path() / "caps";
    // Made beforehand because is_empty throws for a folder that does not exist.
    fs::create_directories(caps);
    const qk1_process::result r = f.run({step_hz, "QK_QUIT_AFTER=40", "QK_CAPTURE=" + caps.string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(fs::is_empty(caps));
    EXPECT_FALSE(r.says("CAP "));
    // The run went on to its last pass.
    EXPECT_TRUE(fs::exists(f.work.path() / "build" / "host_window.png"));
}

} // namespace

namespace {

// Recording starts at frame 0, so there is no lead-in and every trace line is one picture. The
// still passes must show up in the picture count and in the sound's length, but not in the frame
// counter.
TEST(Qk1Record, APauseInTheMiddleAddsStillPicturesWithSilenceAndKeepsTheGameStill) {
    run_folder f;
    const fs::path rec = f.work.path() / "rec";
    const fs::path trace = f.work.path() / "trace.txt";
    // P at pass 29 and again at pass 59: 30 still passes.
    const qk1_process::result r =
        f.run({"QK_WINDOW=320x240", "QK_RECORD=" + rec.string(), "QK_RECORD_HZ=30", "QK_RECORD_TO=100",
               "QK_EVENTS_AT=29:p,59:p", "QK_TRACE=" + trace.string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;

    const trace_text t = read_trace(trace);
    ASSERT_GT(t.lines.size(), 60u);
    const std::size_t due = column(t, "due") - 1, stopped = column(t, "stopped") - 1, frame = column(t, "frame") - 1;
    for (std::size_t i = 29; i < 59; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.lines[i][stopped], "1");
        EXPECT_EQ(t.lines[i][due], "0");
        EXPECT_EQ(t.lines[i][frame], t.lines[28][frame]);
    }
    EXPECT_EQ(t.lines[59][stopped], "0");
    // Looked at one pass after the pause ends, to see the frame counter moving again.
    EXPECT_NE(t.lines[60][frame], t.lines[28][frame]);

    // 53 moving pictures reach frame 100 (101 frames run); the 30 still ones come on top.
    const long pictures = static_cast<long>(t.lines.size());
    // 53 shares of 1.917 make 101.6 frames, so 101 whole ones have run; 53 + 30 = 83 pictures, and
    // 83 / 30 is 2.77 s.
    EXPECT_EQ(pictures, 83);
    EXPECT_EQ(r.count_lines("record: " + std::to_string(pictures) + " pictures, 2.77 s, to " + rec.string()), 1)
        << r.output;
    expect_video(rec / "video.mp4", pictures, 320, 240);
    // The sound lasts as long as the pictures, within one frame: the frames' and the stills' silence.
    const double frame_samples = 48000 / 57.52416014726185;
    const double samples = static_cast<double>(soxi(rec / "sound.wav", "-s"));
    EXPECT_NEAR(samples, pictures * 48000.0 / 30, frame_samples);
    // The 30 still pictures are one second, 48,000 samples of silence, on top of about 84,278 for
    // the 101 frames. Half a frame of tolerance is narrow enough to tell 101 frames from 100 or
    // 102.
    EXPECT_NEAR(samples, 101 * frame_samples + 48000, frame_samples / 2);
}

} // namespace

namespace {

// Two kinds of picture are tried in one run, F12's screenshot and the script's captures. Each
// failure has to be reported, leave its folder empty and count towards the exit code of 1.
TEST(Qk1Shots, PicturesAFullDiskCannotTakeAreNeverLeftCutAndFailTheRun) {
    // Every file may hold 512 bytes (the shell's ulimit counts 512-byte
    // blocks), less than any picture: each write fails part way, as on a full disk.
    run_folder f;
    const fs::path caps = f.work.path() / "caps";
    const fs::path script = f.work.path() / "script.txt";
    // Written by the test itself, so the size limit set in the shell does not apply to it.
    std::ofstream(script) << "wait 30\nrec\nwait 5\nstop\nwait 500\n";
    // Going over the limit raises SIGXFSZ, which would end the program; ignored, a state that exec
    // passes on, it turns into a failed write with "File too large". The first word after the
    // script becomes $0, the program, and the ROM folder is $1. exec replaces the shell, so the
    // exit code is the program's own.
    const std::vector<std::string> args = {"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"", QK1_PROGRAM,
                                           f.roms.string()};
    const qk1_process::result r = qk1_process::run(
        f.work.path(), args,
        env_with({qk1_process::cpu_3d, step_hz, "QK_SCRIPT=" + script.string(), "QK_CAPTURE=" + caps.string(),
                  "QK_EVENTS_AT=10:F12"}),
        {},
        "/bin/sh");
    EXPECT_EQ(r.exit_code, 1) << r.output;
    // F12's screenshot: one line, and no picture under its name, cut or whole.
    const fs::path shots = f.roms / "Screenshots";
    // Joining with an empty name ends the path with a separator, so the line must name a file
    // inside the folder. The file's own name is not fixed, hence the comparison by beginning.
    EXPECT_EQ(lines_starting(r.output, "screenshot: couldn't save " + (shots / "").string()), 1) << r.output;
    EXPECT_TRUE(r.says(".png (File too large)")) << r.output;
    EXPECT_TRUE(fs::is_empty(shots));
    // The captures: the first failure named, none announced, the count at the end.
    EXPECT_EQ(r.count_lines("test: couldn't write " + (caps / "00000.png").string() + " (File too large)"), 1)
        << r.output;
    // Together with the check above: the first failed capture is named and the other four are just
    // counted in the closing line.
    EXPECT_EQ(lines_starting(r.output, "test: couldn't write "), 1) << r.output;
    EXPECT_FALSE(r.says("CAP "));
    EXPECT_EQ(r.count_lines("test: 5 of 5 pictures couldn't be written"), 1) << r.output;
    EXPECT_TRUE(fs::is_empty(caps));
}

// The same script as in the full-disk test, here with room to write. No QK_QUIT_AFTER is given, so
// the script's stop has to end the run.
TEST(Qk1Shots, CapturesTakeTheScriptsRecordedRangeAndEndTheRunAtItsStop) {
    run_folder f;
    const fs::path caps = f.work.path() / "caps";
    const fs::path script = f.work.path() / "script.txt";
    // The 5 passes between rec and stop are the range. The long wait after stop is not captured
    // and shows that the run does not play the script out.
    std::ofstream(script) << "wait 30\nrec\nwait 5\nstop\nwait 500\n";
    const qk1_process::result r =
        f.run({step_hz, "QK_SCRIPT=" + script.string(), "QK_CAPTURE=" + caps.string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // One frame a pass: the passes that leave the script at entries 30 to 34.
    for (int n = 0; n < 5; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(r.count_lines("CAP " + std::to_string(n) + " frame " + std::to_string(30 + n)), 1) << r.output;
        // The names have five digits; adding n to '0' holds for a single digit, which five
        // captures never exceed.
        const png_check::picture p = png_check::read((caps / (std::string("0000") + char('0' + n) + ".png")).string());
        ASSERT_TRUE(p.ok) << p.error;
        // The board's picture at its saved size: render scale 2, 16:9.
        EXPECT_EQ(p.width, 2 * (496 + 2 * 83));
        // 2 * 384 is 768, beside a width of 2 * (496 + 166) = 1324.
        EXPECT_EQ(p.height, 2 * 384);
    }
    // A sixth picture would mean that the pass at the stop was captured too.
    EXPECT_FALSE(fs::exists(caps / "00005.png"));
    EXPECT_FALSE(r.says("CAP 5 "));
}

} // namespace
