// The game's saves: which file feeds which memory, only files of the exact
// size are taken, and the loop's check queues them only when they changed,
// never while a match has the board.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/board/board_fixture.h"
#include "core/board/io_board.h"
#include "fake_clock.h"
#include "host/files/bg_saver.h"
#include "host/game/game_saves.h"
#include "host/host_program.h"

namespace {

namespace fs = std::filesystem;
using romset_test::bytes_of;
using romset_test::read_file;
using romset_test::temp_folder;
using romset_test::write_file;

// The save check takes its times in nanoseconds.
constexpr u64 second = 1'000'000'000ull;

std::unique_ptr<kestrel> make_board(bool with_io_board) {
    kestrel::regions r = board_test::synthetic_regions();
    // A non-empty ioboard region is what gives the board its io device. Without it board->io is
    // null and the EEPROM lives in io_shared from 0x100.
    if (with_io_board) r.ioboard = std::vector<u8>(0x8000, 0);
    return std::make_unique<kestrel>(std::move(r));
}

// Each case writes one file, loads it into a new board, then checks the memory, the file's place
// and the log together. A file of the wrong size must leave RAM A exactly as the board made it.
TEST(GameSaves, OnlyFilesOfTheExactSizeAreLoadedAndOthersAreKeptAside) {
    struct case_ {
        const char* name;
        const char* file;
        std::size_t size;
        bool taken;
        bool aside; // moved to FILE.bad, with one line
    };
    const case_ cases[] = {{"exact", "nvram.sav", kestrel::ram_a_size, true, false},
                           {"one byte short", "nvram.sav", kestrel::ram_a_size - 1, false, true},
                           {"one byte long", "nvram.sav", kestrel::ram_a_size + 1, false, true},
                           {"empty: nothing to keep", "nvram.sav", 0, false, false},
                           {"an EEPROM image of 129 bytes", "eeprom.sav", 129, false, true}};
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        temp_folder dir("qk_saves");
        const fs::path file = dir.path() / c.file;
        const std::vector<u8> bytes(c.size, 0x5A);
        write_file(file, bytes);
        auto board = make_board(false);
        // Taken before the load, because a refused file must leave this content and not zeros or a
        // part of the file.
        const std::vector<u8> before = board->ram_a;
        ::testing::internal::CaptureStderr();
        load_game_saves(*board, dir.path().string());
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(board->ram_a, c.taken ? std::vector<u8>(kestrel::ram_a_size, 0x5A) : before);
        // The empty file is neither taken nor moved: it stays where it is and nothing is logged.
        EXPECT_EQ(fs::exists(file), !c.aside);
        if (c.aside) {
            EXPECT_EQ(read_file(file.string() + ".bad"), bytes);
            // The name is made a std::string first, since comparing two char pointers would
            // compare addresses and not text.
            const std::size_t wanted = std::string(c.file) == "nvram.sav" ? kestrel::ram_a_size : 128;
            EXPECT_EQ(log, file.string() + " holds " + std::to_string(c.size) + " bytes, not " + std::to_string(wanted) +
                               ": kept aside as " + file.string() + ".bad; the game starts without it\n");
        } else {
            EXPECT_EQ(log, "");
        }
    }
}

TEST(GameSaves, ASaveKeptAsideNeverReplacesAnEarlierOne) {
    temp_folder dir("qk_saves");
    const fs::path nvram = dir.path() / "nvram.sav";
    write_file(nvram.string() + ".bad", bytes_of("first"));
    write_file(nvram.string() + ".bad.2", bytes_of("second"));
    for (const char* text : {"third", "fourth"}) {
        // Each text is far shorter than RAM A, so each load moves it aside. With .bad and .bad.2
        // taken, "third" goes to .bad.3 and "fourth" to .bad.4.
        write_file(nvram, bytes_of(text));
        auto board = make_board(false);
        ::testing::internal::CaptureStderr();
        load_game_saves(*board, dir.path().string());
        ::testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(read_file(nvram.string() + ".bad"), bytes_of("first"));
    EXPECT_EQ(read_file(nvram.string() + ".bad.2"), bytes_of("second"));
    EXPECT_EQ(read_file(nvram.string() + ".bad.3"), bytes_of("third"));
    EXPECT_EQ(read_file(nvram.string() + ".bad.4"), bytes_of("fourth"));
    // The run's saves then go to nvram.sav itself.
    auto board = make_board(false);
    // Both short files have been moved away by now, so this load finds no nvram.sav, yet the
    // returned record still names that path for writing.
    const game_saves s = load_game_saves(*board, dir.path().string());
    bg_saver saver;
    write_game_saves(s, *board, saver);
    EXPECT_EQ(read_file(nvram).size(), kestrel::ram_a_size);
}

TEST(GameSaves, TheEepromFileFollowsTheBoardsIoBoard) {
    std::vector<u8> image(128);
    // The bytes are 1 to 128, all different, so a swapped or shifted byte can't go unnoticed.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<u8>(i + 1);
    {
        SCOPED_TRACE("the I/O board's image, words low byte first");
        temp_folder dir("qk_saves");
        write_file(dir.path() / "eeprom_93c46.sav", image);
        // A decoy: with an I/O board this file must be ignored, and its 0xEE bytes would show if
        // it were read.
        write_file(dir.path() / "eeprom.sav", std::vector<u8>(128, 0xEE));
        auto board = make_board(true);
        ASSERT_TRUE(board->io);
        const game_saves s = load_game_saves(*board, dir.path().string());
        EXPECT_EQ(s.eeprom_path, (dir.path() / "eeprom_93c46.sav").string());
        // The file's first bytes 01, 02 make the word 0x0201, and its last two, 7F and 80, make
        // 0x807F. eeprom_image must split the words again in the same order.
        EXPECT_EQ(board->io->eeprom[0], 0x0201);
        EXPECT_EQ(board->io->eeprom[63], 0x807F);
        const std::array<u8, 128> back = eeprom_image(*board);
        EXPECT_TRUE(std::equal(back.begin(), back.end(), image.begin()));
    }
    {
        SCOPED_TRACE("the board's own copy in the I/O area, as it stands");
        temp_folder dir("qk_saves");
        write_file(dir.path() / "eeprom.sav", image);
        auto board = make_board(false);
        ASSERT_FALSE(board->io);
        const game_saves s = load_game_saves(*board, dir.path().string());
        EXPECT_EQ(s.eeprom_path, (dir.path() / "eeprom.sav").string());
        // No word conversion here: the file's bytes lie in the shared area in the same order.
        EXPECT_TRUE(std::equal(image.begin(), image.end(), board->io_shared.begin() + 0x100));
    }
}

TEST(GameSaves, TheCheckQueuesEvery60SecondsAndOnlyOnAChange) {
    temp_folder dir("qk_saves");
    auto board = make_board(false);
    game_saves s = load_game_saves(*board, dir.path().string());
    // The starting point for later comparisons, taken after the load so that what the files
    // brought in does not count as a change.
    s.hash = change_hash(*board);
    bg_saver saver;
    const u64 t0 = 5 * second;
    check_game_saves(s, *board, saver, t0);  // the first check falls due a minute later
    board->ram_a[0] ^= 1;
    check_game_saves(s, *board, saver, t0 + 59 * second);
    // The second flip undoes the first, so at 60 seconds the hash equals the recorded one. The
    // check at 59 seconds saw the changed byte but was not yet due.
    board->ram_a[0] ^= 1;
    check_game_saves(s, *board, saver, t0 + 60 * second);  // due, but nothing changed
    // Stopped before looking for the files, so that no queued write can still be on its way. The
    // later checks therefore need a saver of their own.
    saver.stop();
    EXPECT_FALSE(fs::exists(s.nvram_path));
    EXPECT_FALSE(fs::exists(s.eeprom_path));

    bg_saver saver2;
    board->io_shared[0x100] ^= 0x80;  // an EEPROM change alone is a change
    // The check at 60 seconds queued nothing but still moved the due time on, to 120 seconds, so
    // 119 is too early.
    check_game_saves(s, *board, saver2, t0 + 119 * second);
    EXPECT_FALSE(fs::exists(s.nvram_path)) << "not due before the next minute";
    check_game_saves(s, *board, saver2, t0 + 120 * second);
    saver2.stop();
    EXPECT_EQ(read_file(s.nvram_path), board->ram_a);
    EXPECT_EQ(read_file(s.eeprom_path)[0], board->io_shared[0x100]);
    // Queuing also records the new hash; otherwise the same memory would be queued again every
    // minute.
    EXPECT_EQ(s.hash, change_hash(*board));
}

TEST(GameSaves, RankingNamesLoadWhatTheyCanAndAreWrittenOnlyWhenChanged) {
    temp_folder dir("qk_saves");
    auto board = make_board(false);
    // The ranking table's fourth entry (10 bytes from 0x40F800).
    for (u32 k = 0; k < 10; ++k) board->ram_a[0xF800 + 30 + k] = static_cast<u8>(k + 1);
    const std::string garbage = std::string("no line of names\n\xff\x00\x01 \n") +
                                "zz02030405060708090a BAD\n0102030405060708090a\n0102030405060708090a Kai9!\n";
    write_file(dir.path() / "ranking_names.txt", {garbage.begin(), garbage.end()});
    game_saves s = load_game_saves(*board, dir.path().string());
    // The line with the unreadable key and the one without a name give nothing. The last line
    // matches the entry, and of "Kai9!" only "K" remains.
    EXPECT_EQ(board->ranking_names[3], "K") << "what could be read, cleaned";
    s.hash = change_hash(*board);

    // No change: the file stays as the player left it.
    {
        bg_saver saver;
        // The saver is already stopped, as it may be at exit; write_game_saves must still get a
        // changed file written before it returns.
        saver.stop();
        write_game_saves(s, *board, saver);
        EXPECT_EQ(read_file(s.ranking_path), std::vector<u8>(garbage.begin(), garbage.end()));
    }
    // The board renamed an entry: written at exit.
    {
        // The revision alone decides: the names themselves are the same as before, yet the file is
        // now rewritten with just the cleaned line.
        ++board->ranking_revision;
        bg_saver saver;
        saver.stop();
        write_game_saves(s, *board, saver);
        const std::string text = board->ranking_names_text();
        EXPECT_EQ(text, "0102030405060708090a K\n");
        EXPECT_EQ(read_file(s.ranking_path), std::vector<u8>(text.begin(), text.end()));
    }
}

TEST(GameSaves, TheCheckQueuesRankingNamesWithTheMemoryWhenTheyChanged) {
    temp_folder dir("qk_saves");
    auto board = make_board(false);
    game_saves s = load_game_saves(*board, dir.path().string());
    s.hash = change_hash(*board);
    bg_saver saver;
    // Sets the first due time to 61 seconds, which is why the next two checks come at 61 and 121.
    check_game_saves(s, *board, saver, second);
    board->ram_a[0] ^= 1;
    check_game_saves(s, *board, saver, 61 * second);
    saver.stop();
    EXPECT_TRUE(fs::exists(s.nvram_path));
    EXPECT_FALSE(fs::exists(s.ranking_path)) << "the names did not change";
    EXPECT_FALSE(s.ranking_queued);

    bg_saver saver2;
    ++board->ranking_revision;
    // The names go out along with the memory, so RAM A is changed here as well.
    board->ram_a[0] ^= 1;
    check_game_saves(s, *board, saver2, 121 * second);
    saver2.stop();
    EXPECT_TRUE(fs::exists(s.ranking_path));
    EXPECT_TRUE(s.ranking_queued) << "so that the exit writes them too";
    EXPECT_EQ(s.ranking_noted, board->ranking_revision);
}

// The loop's check on the host's record: while a match or a watch has the
// board, its memory is not the player's (theirs waits aside) and is never
// queued, however long it runs and changes; once the match is over the
// player's is saved again as it changes.
TEST(GameSaves, TheLoopNeverSavesAMatchsMemoryAsThePlayers) {
    board_test::clean_env env;
    temp_folder dir("qk_saves");
    // Declared before the host's record, which holds a pointer to it, so the clock outlives its
    // user.
    fake_clock clock;
    host_program h;
    h.board = make_board(false);
    h.saves = load_game_saves(*h.board, dir.path().string());
    h.saves.hash = change_hash(*h.board);
    h.saver = std::make_unique<bg_saver>();
    h.loop.clock = &clock;
    h.check_saves();  // the first check falls due a minute later
    h.netplay.loop.online_board = true;
    for (int minute = 0; minute < 3; ++minute) {
        h.board->ram_a[0] ^= 1;
        h.board->io_shared[0x100] ^= 0x80;
        // More than the 60 second period, so in each round a check would be due and the memory
        // changed; only online_board holds the save back.
        clock.advance_ms(61000);
        h.check_saves();
    }
    h.saver->stop();
    EXPECT_FALSE(fs::exists(h.saves.nvram_path));
    EXPECT_FALSE(fs::exists(h.saves.eeprom_path));

    h.saver = std::make_unique<bg_saver>();
    h.netplay.loop.online_board = false;
    // Against the hash taken after loading, this fourth flip brings RAM A's byte back to its first
    // value, while the EEPROM byte, flipped three times, still differs. The hash covers both, so
    // there is a change to save.
    h.board->ram_a[0] ^= 1;
    clock.advance_ms(61000);
    h.check_saves();
    h.saver->stop();
    EXPECT_EQ(read_file(h.saves.nvram_path), h.board->ram_a);
}

TEST(GameSaves, TheChangeHashCoversRamAThenTheEeprom) {
    auto board = make_board(false);
    // Works the hash out separately: each byte is XORed in, then the sum is multiplied by the
    // 64-bit FNV prime, wrapping at 64 bits. The result depends on the order, so RAM A must come
    // before the 128 EEPROM bytes.
    u64 h = 0x14650FB0739D0383ull;
    for (const u8 b : board->ram_a) h = (h ^ b) * 0x100000001B3ull;
    for (u32 i = 0; i < 128; ++i) h = (h ^ board->io_shared[0x100 + i]) * 0x100000001B3ull;
    EXPECT_EQ(change_hash(*board), h);
}

} // namespace
