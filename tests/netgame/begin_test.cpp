// The start of a match on the boot program: the host's RAM A and options,
// free play, the match's seed byte, the hooks in their order, the draw switch
// kept on every way out, and the refusals of a bad blob or choice before the
// board is touched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/common/state_io.h"
#include "netgame_support.h"
#include "scoped_env.h"

namespace netgame_test {
namespace {

using kestrel_option = kestrel::game_assignment;

/// A blob of marked RAM with the assignments, the seed and the code.
bytes blob_with(const std::array<u16, 6>& assignments, u32 seed, const std::string& code = {}) {
    bytes ram(qk1net::blob_ram_size);
    for (std::size_t i = 0; i < ram.size(); ++i) ram[i] = static_cast<u8>(i * 13 + (i >> 9));
    return qk1net::make_start_blob(ram, assignments, seed, code);
}

TEST(AdapterBegin, TheMatchStartsFromTheHostsMemoryAndOptions) {
    match_side side(false);
    kestrel& board = *side.board;
    qk1net::Adapter& a = *side.adapter;
    // A past of its own: other RAM, frames run, the unmasked fighter on.
    for (int i = 0; i < 5; ++i) board.run_frame();
    board.set_nuvo_unmasked(true);
    board.draw_enabled = true;

    std::vector<std::string> calls;
    a.before_state = [&] { calls.push_back("before_state"); };
    a.sound_start = [&] { calls.push_back("sound_start"); };
    a.code_changed = [&] { calls.push_back("code_changed"); };
    a.boot_tick = [&] { calls.push_back("boot_tick"); };
    a.frame_runner = [&](bool) { calls.push_back("frame"); };

    const u32 seed = 0x12345678;
    // Difficulty and continues unknown to the host: the first boot's defaults stay.
    const bytes blob = blob_with({4, 5, qk1net::no_assignment, 0, 0xFFFF, 1}, seed);
    ASSERT_TRUE(a.begin(blob));
    EXPECT_EQ(calls, (std::vector<std::string>{"before_state", "sound_start"}))
        << "the game's own clock and no looks: no code changed; boots run without the frame runner";
    EXPECT_TRUE(board.draw_enabled);
    EXPECT_EQ(a.frame, 0u);
    EXPECT_FALSE(board.nuvo_unmasked);

    // RAM A is the host's but for the word the program wrote while booting.
    EXPECT_TRUE(std::equal(board.ram_a.begin() + 4, board.ram_a.end(), blob.begin() + 8));
    EXPECT_EQ(board.coin_setting(), kestrel::free_play);
    const struct {
        kestrel_option option;
        int value;
    } options[] = {
        {kestrel_option::rounds_cpu, 4},
        {kestrel_option::rounds_vs, 5},
        {kestrel_option::difficulty, boot_program::default_difficulty},
        {kestrel_option::demo_sound, 0},
        {kestrel_option::continues, boot_program::default_continues},
        {kestrel_option::language, 1},
    };
    for (const auto& o : options) EXPECT_EQ(board.assignment(o.option), o.value) << static_cast<int>(o.option);
    EXPECT_EQ(board.ram_b[0x1160], ((seed * 0x9E3779B1u) >> 16) & 7);
    EXPECT_EQ(board.look_assignment[0].mode, 0);
    EXPECT_EQ(board.look_assignment[1].mode, 0);
    EXPECT_FALSE(board.looks_on);

    // The first step runs frame 0 through the frame runner.
    std::vector<u32> done;
    a.frame_done = [&](u32 f) { done.push_back(f); };
    idle_session s;
    const std::uint16_t inputs[2] = {0, 0};
    a.step(inputs, false, s.session);
    a.step(inputs, true, s.session);
    EXPECT_EQ(done, (std::vector<u32>{0, 1}));
    EXPECT_EQ(calls.back(), "frame");
}

TEST(AdapterBegin, TheSeedByteAndTheRandomStateFollowTheSeed) {
    // ((seed x 0x9E3779B1) >> 16) & 7 in 32 bits; looks on take the seed, 0 as 1.
    const struct {
        u32 seed;
        u8 byte;
        u32 random;
    } cases[] = {{0, 0, 1}, {1, 7, 1}, {0x12345678, 6, 0x12345678}, {0xFFFFFFFF, 0, 0xFFFFFFFF}};
    match_side side(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        ASSERT_EQ((((c.seed * 0x9E3779B1u) >> 16) & 7), c.byte);
        ASSERT_TRUE(side.adapter->begin(blob_with({3, 3, 1, 1, 1, 0}, c.seed, "R")));
        EXPECT_EQ(side.board->ram_b[0x1160], c.byte);
        EXPECT_EQ(side.board->look_random_state, c.random);
        EXPECT_EQ(side.adapter->look_texts[0], "*");
    }
}

TEST(AdapterBegin, AnImageWithThePatchsBytesHasItsCodeChangedBack) {
    match_side side(false, true);
    int changed = 0;
    side.adapter->code_changed = [&] { ++changed; };
    ASSERT_TRUE(side.adapter->begin(host_blob()));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(side.board->maincpu[time_limit_byte], time_limit_kept);
    ASSERT_TRUE(side.adapter->begin(host_blob()));
    EXPECT_EQ(changed, 1) << "the next match finds the game's own byte";
}

TEST(AdapterBegin, BadBlobsAndChoicesAreRefusedBeforeTheBoardIsTouched) {
    const bytes good = host_blob("X3");
    bytes long_code = good;
    long_code.push_back('4');
    bytes bad_magic = good;
    bad_magic[3] = 'C';
    bytes bad_length = good;
    ++bad_length[qk1net::blob_code_length_at];
    const struct {
        const char* what;
        bytes blob;
        std::string own_code;
        bool hosting = false;
        bool forbidden = false;
        bool watching = false;
        bool refused_choice = false;
    } cases[] = {
        {"empty", {}, ""},
        {"one byte short of the code", bytes(good.begin(), good.end() - 2), ""},
        {"a byte past its code", long_code, ""},
        {"length byte off", bad_length, ""},
        {"magic", bad_magic, ""},
        {"the host's code", host_blob("X8"), ""},
        {"the joiner's own code S0", good, "S0"},
        {"S32769", good, "S32769"},
        {"Q1", good, "Q1"},
        {"R2", good, "R2"},
        {"S1234567", good, "S1234567"},
        {"a forbidden choice", good, "", false, true, false, true},
        {"a forbidden choice of the peer", host_blob(), "", true, true, false, true},
        {"a plain blob to a watcher", good, "", false, false, true},
    };
    match_side side(false);
    kestrel& board = *side.board;
    qk1net::Adapter& a = *side.adapter;
    int before = 0;
    a.before_state = [&] { ++before; };
    a.set_peer_text("R");
    for (int i = 0; i < 3; ++i) board.run_frame();
    const bytes ram_a = board.ram_a;
    const u64 frames = board.frame_counter;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        a.own_code = c.own_code;
        a.hosting = c.hosting;
        a.choices_forbidden = c.forbidden;
        a.watching = c.watching;
        EXPECT_FALSE(a.begin(c.blob));
        if (c.refused_choice) {
            EXPECT_TRUE(a.choice_refused);
        }
        EXPECT_EQ(before, 0);
        EXPECT_EQ(board.ram_a, ram_a);
        EXPECT_EQ(board.frame_counter, frames);
    }
    // Forbidden choices with none made, and a watcher's choices, are no refusal.
    a.hosting = false;
    a.own_code.clear();
    a.choices_forbidden = true;
    a.watching = false;
    EXPECT_TRUE(a.begin(host_blob()));
    a.watching = true;
    EXPECT_TRUE(a.begin(qk1net::wrap_start(host_blob("X3"), "R")));
    EXPECT_FALSE(a.choice_refused);
}

TEST(AdapterBegin, AWatcherStartsWithBothPlayersLooksAsTheyHadThem) {
    match_side side(false);
    qk1net::Adapter& a = *side.adapter;
    a.watching = true;
    a.own_code = "X7";  // a watcher's own choice plays no part
    ASSERT_TRUE(a.begin(qk1net::wrap_start(host_blob("X3"), "R")));
    EXPECT_EQ(a.look_texts[0], "#3");
    EXPECT_EQ(a.look_texts[1], "*");
    EXPECT_EQ(side.board->look_assignment[0].mode, 3);
    EXPECT_EQ(side.board->look_assignment[0].value, 3);
    EXPECT_EQ(side.board->look_assignment[1].mode, 1);
    EXPECT_TRUE(side.board->looks_on);

    // The players' roles: the host is player 1 with the blob's code; player 2
    // is the peer's text on the host, the own code on the joiner.
    a.watching = false;
    a.hosting = true;
    a.set_peer_text("X5");
    ASSERT_TRUE(a.begin(host_blob("X2")));
    EXPECT_EQ(a.look_texts[0], "#2");
    EXPECT_EQ(a.look_texts[1], "#5");
    a.hosting = false;
    ASSERT_TRUE(a.begin(host_blob()));
    EXPECT_EQ(a.look_texts[0], "");
    EXPECT_EQ(a.look_texts[1], "#7");
    EXPECT_EQ(side.board->look_assignment[0].mode, 0) << "the last match's looks are gone";
}

TEST(AdapterBegin, AGameWithoutAnOptionImageStopsWithTheDrawSwitchAsItWas) {
    // The plain boot program never writes an option image: the first boot leaves none.
    board_test::clean_env env;
    kestrel board(boot_program::regions());
    board.reset();
    qk1net::Adapter a(board, false);
    board.draw_enabled = true;
    EXPECT_FALSE(a.begin(host_blob()));
    EXPECT_TRUE(board.draw_enabled);
    board.draw_enabled = false;
    EXPECT_FALSE(a.begin(host_blob()));
    EXPECT_FALSE(board.draw_enabled);
}

TEST(AdapterBegin, AGameThatNeverBootsGivesUpAfter900FramesEachBoot) {
    board_test::clean_env env;
    boot_program::extras more;
    more.default_options = true;
    more.marker = 0;  // the boot marker's word stays 0
    kestrel board(boot_program::regions(boot_program::main_image(0x1000000, more)));
    board.reset();
    board.draw_enabled = false;
    qk1net::Adapter a(board, false);
    int ticks = 0;
    a.boot_tick = [&] { ++ticks; };
    const u64 start = board.frame_counter;
    EXPECT_FALSE(a.begin(host_blob()));
    EXPECT_EQ(board.frame_counter - start, 1800u);
    EXPECT_EQ(ticks, 30);
    EXPECT_EQ(board.coin_setting(), kestrel::free_play) << "every step ran";
}

TEST(AdapterBegin, TheDumpHoldsTheStateAndItsSectionsAndTheBlobTheTestRounds) {
    // Both variables are read once per process: the checks run in a child
    // started with them set.
    const fs::path dump = program_run::scratch() / "begin_dump";
    if (!std::getenv("QK1_DUMP_BEGIN")) {
        const program_run::result r = program_run::run(
            "/usr/bin/env", {"QK1_DUMP_BEGIN=" + dump.string(), "QK1_TEST_VS_ROUNDS=4", fs::read_symlink("/proc/self/exe").string(),
                             "--gtest_filter=AdapterBegin.TheDumpHoldsTheStateAndItsSectionsAndTheBlobTheTestRounds"},
            true);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
        return;
    }
    const fs::path path = std::getenv("QK1_DUMP_BEGIN");
    match_side side(false);
    const bytes blob = host_blob();
    EXPECT_EQ(load_le16(&blob[qk1net::blob_assignments_at + 2]), 4u) << "QK1_TEST_VS_ROUNDS=4";
    ASSERT_TRUE(side.adapter->begin(blob));

    std::vector<u8> state;
    std::vector<state_section> sections;
    side.board->save_state(state, &sections);
    std::ifstream file(path, std::ios::binary);
    EXPECT_EQ(bytes(std::istreambuf_iterator<char>(file), {}), state);
    std::ifstream text(path.string() + ".txt");
    std::ostringstream expected;
    for (const state_section& s : sections) expected << s.label << ' ' << s.offset << '\n';
    EXPECT_EQ((std::ostringstream() << text.rdbuf()).str(), expected.str());
    EXPECT_NE(expected.str().find("ram "), std::string::npos);
}

} // namespace
} // namespace netgame_test
