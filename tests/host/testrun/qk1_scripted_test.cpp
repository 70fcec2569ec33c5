// Scripted test runs through the real program: the test script drives the
// boot program's inputs (whose vertical-blank handler sums them into RAM B,
// which the RAM log prints), events and keys at passes, the virtual stick,
// the test resize and the window's log line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "core/board/boot_program.h"
#include "core/romset/temp_folder.h"
#include "host/qk1_process.h"

namespace {

namespace fs = std::filesystem;
using qk1_process::env_with;
using qk1_process::step_hz;

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const fs::path& file, const std::string& text) {
    romset_test::write_file(file, {text.begin(), text.end()});
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

/// A PNG's width and height from its header.
std::pair<int, int> png_size(const fs::path& file) {
    const std::string b = read_text(file);
    if (b.size() < 24) return {0, 0};
    const auto be32 = [&b](std::size_t at) {
        return static_cast<int>(static_cast<u8>(b[at]) << 24 | static_cast<u8>(b[at + 1]) << 16 |
                                static_cast<u8>(b[at + 2]) << 8 | static_cast<u8>(b[at + 3]));
    };
    return {be32(16), be32(20)};
}

/// The boot program that sums its inputs, in a ROM folder that is also the run's data folder.
struct scripted_run {
    romset_test::temp_folder work{"qk_scripted"};
    fs::path roms = work.path() / "roms";
    /// `settings`: the data folder's settings.ini, when given.
    explicit scripted_run(const std::string& settings = "") {
        boot_program::extras more;
        more.input_sum = true;
        boot_program::write_folder(roms, boot_program::main_image(0x1000000, more));
        if (!settings.empty()) write_text(roms / "settings.ini", settings);
    }
    /// A run of the program; these runs examine nothing of the 3D renderer's choice.
    qk1_process::result run(std::vector<std::string> env) const {
        env.insert(env.begin(), qk1_process::cpu_3d);
        return qk1_process::run(work.path(), {roms.string()}, env_with(std::move(env)));
    }
    /// A run of the script (text) that ends at pass `passes`; its RAM log's lines.
    std::vector<std::string> ram_log(const std::string& name, const std::string& script, int passes,
                                     std::vector<std::string> more = {}) const {
        const fs::path script_file = work.path() / (name + ".txt");
        const fs::path log = work.path() / (name + ".log");
        write_text(script_file, script);
        more.insert(more.end(), {step_hz, "QK_QUIT_AFTER=" + std::to_string(passes), "QK_SCRIPT=" + script_file.string(),
                                 "QK_TEST_RAM_LOG=" + log.string()});
        const qk1_process::result r = run(more);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        return lines_of(read_text(log));
    }
};

/// The frames-done column of a RAM-log line, and its RAM B byte.
int log_frame(const std::string& line) { return std::stoi(line); }
int log_byte(const std::string& line) {
    std::istringstream in(line);
    std::string frame, ram, byte;
    in >> frame >> ram >> byte;
    return std::stoi(byte);
}

/// The lines of the first `count` frames.
std::vector<std::string> up_to(const std::vector<std::string>& lines, int count) {
    std::vector<std::string> kept;
    for (const std::string& line : lines)
        if (log_frame(line) <= count) kept.push_back(line);
    return kept;
}

/// The runs that read only the game's memory draw their pictures at the smallest scale.
const std::string smallest_pictures = "scale = 1\n";

TEST(Qk1Scripted, TheScriptGivesTheSameMemoryEveryRunAndOnlyThatScriptDoes) {
    const scripted_run f(smallest_pictures);
    // The runs are independent processes: all at once.
    auto first = std::async(std::launch::async, [&] { return f.ram_log("a", "fight 600 1\n", 660); });
    auto again = std::async(std::launch::async, [&] { return f.ram_log("b", "fight 600 1\n", 660); });
    auto inline_only =
        std::async(std::launch::async, [&] { return f.ram_log("c", "fight 600 1\n", 660, {"QK_NO_GAME_THREAD=1"}); });
    auto other_seed = std::async(std::launch::async, [&] { return f.ram_log("d", "fight 600 2\n", 660); });
    const std::vector<std::string> a = up_to(first.get(), 630), b = up_to(again.get(), 630),
                                   c = up_to(inline_only.get(), 630), d = up_to(other_seed.get(), 630);
    // A line every 30 frames, from frame 30 to 630.
    ASSERT_EQ(a.size(), 21u);
    EXPECT_EQ(b, a);
    EXPECT_EQ(c, a);
    ASSERT_EQ(d.size(), a.size());
    EXPECT_NE(d, a);
    // Another seed moves differently: the summed input byte tells.
    int differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differ += log_byte(a[i]) != log_byte(d[i]);
    EXPECT_GT(differ, 10);
}

TEST(Qk1Scripted, PokesShowFromTheirFrameOn) {
    const scripted_run f(smallest_pictures);
    auto plain = std::async(std::launch::async, [&] { return f.ram_log("plain", "wait 300\nwait 300\n", 400); });
    auto poked = std::async(std::launch::async,
                            [&] { return f.ram_log("poked", "wait 300\npoke 501138 40\npokenv 10 99\nwait 300\n", 400); });
    const std::vector<std::string> a = up_to(plain.get(), 360), b = up_to(poked.get(), 360);
    ASSERT_EQ(a.size(), 12u);
    ASSERT_EQ(b.size(), 12u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(a[i]);
        if (log_frame(a[i]) <= 300) {
            EXPECT_EQ(b[i], a[i]);
        } else {
            // The poke moved the sum by 0x40 (less what it overwrote) and it stays moved.
            EXPECT_NE(b[i], a[i]);
            EXPECT_NE(log_byte(b[i]), log_byte(a[i]));
        }
    }
    // With nothing pressed every blank adds 0xFF three times: the byte steps by 0xFD a frame.
    for (std::size_t i = 1; i < a.size(); ++i)
        EXPECT_EQ((log_byte(a[i]) - log_byte(a[i - 1]) + 256) % 256, (30 * 0xFD) % 256) << a[i];
}

TEST(Qk1Scripted, EventsAtPassesActAndLog) {
    const scripted_run f;
    // No QK_STEP_HZ: the pacing looks for gaps.
    const qk1_process::result r =
        f.run({"QK_QUIT_AFTER=110", "QK_EVENTS_AT=100:sleep,abc,5:,x:esc,-3:esc,20:stall,90:unstall,40:reset,"
                                    "50:targets,60:nosuchkey,12345678901234567890123:esc,70:a_name_longer_than_thirty_one_characters"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    for (const char* line : {"test: pass 20: stall", "test: pass 90: unstall", "test: pass 40: reset", "test: pass 50: targets",
                             "test: pass 60: nosuchkey", "test: pass 70: a_name_longer_than_thirty_one_c"})
        EXPECT_EQ(r.count_lines(line), 1) << line << "\n" << r.output;
    // The device stood still from pass 20 to 90: at most 120 passes a second
    // that is over half a second of frames, more sound than the queue's limit.
    const std::size_t stall = r.output.find("test: pass 20: stall\n");
    EXPECT_NE(r.output.find("queued (the device is slow or stalled)", stall), std::string::npos) << r.output;
    // The sleep's line, then the pacing's gap line, in the same pass.
    const std::size_t at = r.output.find("test: pass 100: sleep\na 60.");
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" s gap (asleep?): the pacing starts again\n", at), std::string::npos);
    // A name that is neither an event nor a key is named once, at the start.
    EXPECT_EQ(r.count_lines("test: QK_EVENTS_AT: \"nosuchkey\" (at pass 60) is no event's or key's name: it does nothing"), 1)
        << r.output;
    // Nothing else parsed as an entry.
    EXPECT_EQ(r.count_lines("test: pass 5: "), 0);
    std::size_t tests = 0;
    for (std::size_t p = 0; (p = r.output.find("test: pass ", p)) != std::string::npos; ++p) ++tests;
    EXPECT_EQ(tests, 7u) << r.output;
}

TEST(Qk1Scripted, MenuKeysPressFromPass29) {
    const scripted_run f;
    const qk1_process::result plain = f.run({step_hz, "QK_QUIT_AFTER=40"});
    ASSERT_EQ(plain.exit_code, 0) << plain.output;
    const std::pair<int, int> before = png_size(f.work.path() / "build/host_last.png");
    // F5 steps the render scale; the unknown name before it presses nothing and uses up pass 29.
    const qk1_process::result stepped = f.run({step_hz, "QK_QUIT_AFTER=40", "QK_MENU_KEYS=nosuchkey,,F5"});
    ASSERT_EQ(stepped.exit_code, 0) << stepped.output;
    EXPECT_EQ(stepped.count_lines("test: QK_MENU_KEYS: \"nosuchkey\" is no key's name: it presses nothing"), 1)
        << stepped.output;
    const std::pair<int, int> after = png_size(f.work.path() / "build/host_last.png");
    ASSERT_GT(before.first, 0);
    EXPECT_EQ(after.first * 2, before.first * 3);
    EXPECT_EQ(after.second * 2, before.second * 3);
    // At pass 35 the key comes too late for a run that ends there.
    const qk1_process::result late = f.run({step_hz, "QK_QUIT_AFTER=35", "QK_MENU_KEYS=nosuchkey,F5"});
    ASSERT_EQ(late.exit_code, 0) << late.output;
    EXPECT_EQ(png_size(f.work.path() / "build/host_last.png"), before);
}

TEST(Qk1Scripted, TheTestStickReadsWhatParsesAndQuits) {
    const scripted_run f;
    // Malformed entries beside good ones; q ends the run long before its count.
    const qk1_process::result r =
        f.run({step_hz, "QK_QUIT_AFTER=100000", "QK_TEST_VJOY=p@5,b,@,b3@9223372036854775807,h@x,b0@20,q@40"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    for (const char* line : {"test: pass 5: the virtual stick: p0", "test: pass 20: the virtual stick: b0",
                             "test: pass 40: the virtual stick: q0", "test: player 1: punch"})
        EXPECT_EQ(r.count_lines(line), 1) << line << "\n" << r.output;
    EXPECT_FALSE(fs::exists(f.work.path() / "build/host_last.png"));
}

TEST(Qk1Scripted, TheTestResizeAndTheWindowLog) {
    const scripted_run f;
    const auto window_lines = [](const std::string& output) {
        std::vector<std::string> lines;
        for (const std::string& line : lines_of(output))
            if (line.starts_with("test: pass ") && line.find(": the window ") != std::string::npos) lines.push_back(line);
        return lines;
    };
    const std::string old = "640 x 480 pixels at 320, 272, window_scale 0, the picture 1.3333 wide";
    const std::string resized = "800 x 600 pixels at 320, 272, window_scale 0, the picture 1.3333 wide";
    const struct {
        const char* resize;
        bool shown;  ///< SDL moves a hidden window only once it is shown
        std::vector<std::string> windows;  ///< the window at passes 20 and 40
    } cases[] = {
        // In the pass numbered N - 1: pass 19 logs the new size at once, pass 20 only in the next line.
        {"QK_TEST_RESIZE=800x600@20", false, {resized, resized}},
        {"QK_TEST_RESIZE=800x600@21", false, {old, resized}},
        {"QK_TEST_RESIZE=700x500+30+40@10", true,
         {"700 x 500 pixels at 30, 40, window_scale 0, the picture 1.4000 wide",
          "700 x 500 pixels at 30, 40, window_scale 0, the picture 1.4000 wide"}},
        // Malformed: nothing happens.
        {"QK_TEST_RESIZE=800x@10", false, {old, old}},
        {"QK_TEST_RESIZE=800x600@", false, {old, old}},
        {"QK_TEST_RESIZE=800x600+5@10", false, {old, old}},
        {"QK_TEST_RESIZE=800x600@0", false, {old, old}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resize);
        std::vector<std::string> env = {step_hz, "QK_QUIT_AFTER=41", "QK_WINDOW=640x480", "QK_TEST_WINDOW_LOG=1", c.resize};
        if (c.shown) env.push_back("QK_HIDDEN");
        const qk1_process::result r = f.run(env);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        const std::vector<std::string> lines = window_lines(r.output);
        ASSERT_EQ(lines.size(), 2u) << r.output;
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(lines[i], "test: pass " + std::to_string(20 * (i + 1)) + ": the window " + c.windows[i]);
    }
}

} // namespace
