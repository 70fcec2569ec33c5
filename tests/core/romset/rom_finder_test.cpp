// Finding the set at start-up: the folders searched, the copy kept, and the
// picker's prompts, driven through a scripted window system.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/common/links.h"
#include "core/romset/rom_files.h"
#include "core/romset/rom_finder.h"
#include "core/romset/rom_import.h"
#include "romset_test_support.h"

using namespace romset_test;

namespace {

// Runs find_rom_set on temporary folders and checks what it leaves behind: the loaded regions, the
// files copied, the exact log and the text of the boxes. A test puts fixtures into the data,
// preference or named folder, queues picks and events in the scripted window system, and only then
// calls find(), which plays that script and captures the log. An empty script therefore also
// proves that the picker stayed shut, because an unplanned opening fails the test. The last tests
// call the link check and the file copy directly.
void copy(const std::string& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

/// One opening of the picker: what the player does there.
using pick = std::function<void(picker_state&)>;

// The path is captured by value because the pick runs long after this call has returned. The file
// is added before done is stored with release order, so a thread that sees done through an acquire
// load also sees the file.
pick choose(const std::string& path) {
    return [path](picker_state& s) {
        s.files.push_back(path);
        s.done.store(true, std::memory_order_release);
    };
}
// Done with no file and no failure is how a player's cancel looks.
pick cancel() {
    return [](picker_state& s) { s.done.store(true, std::memory_order_release); };
}
// Sets failed before done, so whoever waits for done can't mistake a missing picker for a cancel.
pick no_picker() {
    return [](picker_state& s) {
        s.failed.store(true, std::memory_order_release);
        s.done.store(true, std::memory_order_release);
    };
}

/// The window system as a script: the boxes shown are recorded, each picker
/// opening plays the next pick, and queued events are handed out while it waits.
class scripted_ui : public rom_finder_ui {
public:
    void init_video() override { ++video_inits; }
    // The text is recorded even when the box is reported as not shown, so a failed box still
    // counts in boxes.
    bool show_message_box(const std::string& text) override {
        boxes.push_back(text);
        return boxes_work;
    }
    void open_picker(const std::string& filter_name, picker_state& state) override {
        filters.push_back(filter_name);
        // On failure the assertion returns from this function, so front() is never reached on an
        // empty queue.
        ASSERT_FALSE(picks.empty()) << "the picker opened more often than the script says";
        pick p = std::move(picks.front());
        picks.pop_front();
        // On the thread path this call returns before the pick has run, so the pick is copied into
        // the thread, while state is only referenced and must live until done is stored. On the
        // direct path done is already set on return.
        if (from_thread) {
            // Platforms may answer on another thread, some time later.
            std::thread([p, &state] { p(state); }).detach();
        } else {
            p(state);
        }
    }
    // Hands out events oldest first; false tells the caller that the queue is drained.
    bool poll_event(rom_finder_event& event) override {
        if (events.empty()) return false;
        event = events.front();
        events.pop_front();
        return true;
    }
    // Ignores the requested time so that waiting costs no real delay, but yields to let an
    // answering thread run.
    void delay_ms(u32) override { std::this_thread::yield(); }

    int video_inits = 0;
    bool boxes_work = true;
    bool from_thread = false;
    std::vector<std::string> boxes;
    std::vector<std::string> filters;
    std::deque<pick> picks;
    std::deque<rom_finder_event> events;
};

/// A data folder, a preference folder and a named folder under one temporary folder.
struct finder_case {
    temp_folder root{"qk_finder"};
    rom_finder_inputs in;
    kestrel_regions regions;
    std::string link;
    scripted_ui ui;
    std::string log;

    // Only the data folder is set here; a test that wants a preference folder, a named folder or a
    // hidden run sets it before find().
    finder_case() { in.data_folder = root / "data"; }
    fs::path data_roms() const { return root.path() / "data" / "roms"; }
    // Capture ends before the result is returned, so the log can serve as the message of a failed
    // assertion. Each call replaces the log of the one before.
    bool find() {
        testing::internal::CaptureStderr();
        const bool ok = find_rom_set(in, regions, link, ui);
        log = testing::internal::GetCapturedStderr();
        return ok;
    }
};

} // namespace

TEST(RomFinder, ListsOnlyRegularFilesInOrder) {
    temp_folder dir;
    EXPECT_TRUE(list_rom_zips(dir.path().string()).empty());
    fs::create_directories(dir.path() / "qk.zip"); // a folder of that name is no zip
    write_file(dir.path() / "kestrelio.zip", {1});
    EXPECT_EQ(list_rom_zips(dir.path().string()), std::vector<std::string>{dir / "kestrelio.zip"});
    fs::remove(dir.path() / "qk.zip");
    write_file(dir.path() / "qk.zip", {1});
    // The order is fixed, not alphabetical or by age: kestrelio.zip was written first and sorts
    // first, yet qk.zip leads the list.
    EXPECT_EQ(list_rom_zips(dir.path().string()),
              (std::vector<std::string>{dir / "qk.zip", dir / "kestrelio.zip"}));
}

TEST(RomFinder, SetInTheDataFolderIsKeptInThePreferenceFolderBySize) {
    finder_case c;
    c.in.preference_folder = c.root / "pref";
    copy(romset_fixture("full.zip"), c.data_roms() / "qk.zip");
    copy(romset_fixture("kestrelio.zip"), c.data_roms() / "kestrelio.zip");
    const fs::path kept = c.root.path() / "pref" / "roms";
    // Same size, other bytes: left alone. Another size: replaced.
    fs::create_directories(kept);
    write_file(kept / "qk.zip", std::vector<u8>(fs::file_size(romset_fixture("full.zip")), 0xAA));
    write_file(kept / "kestrelio.zip", {1, 2, 3});

    // The kept qk.zip is nothing but 0xAA and can't be opened as a zip, so a filled maincpu shows
    // that the images came from the data folder.
    ASSERT_TRUE(c.find()) << c.log;
    EXPECT_FALSE(c.regions.maincpu.empty());
    EXPECT_FALSE(c.regions.ioboard.empty());
    EXPECT_EQ(read_file(kept / "qk.zip"), std::vector<u8>(fs::file_size(romset_fixture("full.zip")), 0xAA));
    EXPECT_EQ(read_file(kept / "kestrelio.zip"), read_file(romset_fixture("kestrelio.zip")));
    EXPECT_EQ(c.ui.video_inits, 0);
    EXPECT_TRUE(c.ui.boxes.empty());
}

TEST(RomFinder, SetKeptInThePreferenceFolderIsUsedWithoutACopy) {
    finder_case c;
    c.in.preference_folder = c.root / "pref";
    copy(romset_fixture("full.zip"), c.root.path() / "pref" / "roms" / "qk.zip");
    ASSERT_TRUE(c.find()) << c.log;
    // Comparing the whole log also shows that nothing else was reported, such as a copy or a
    // fallback.
    EXPECT_EQ(c.log, "the game from " + (c.root / "pref") + "/roms\n");
    EXPECT_FALSE(fs::exists(c.data_roms()));
}

TEST(RomFinder, NamedFolderThatDoesNotExistFallsBackToTheDataFolder) {
    finder_case c;
    c.in.named_folder = c.root / "mine";
    copy(romset_fixture("full.zip"), c.data_roms() / "qk.zip");
    ASSERT_TRUE(c.find()) << c.log;
    // The first line gives the reason for passing over the named folder, the second the folder
    // that was used in its place.
    EXPECT_EQ(c.log, "ROM folder: no qk.zip in " + c.in.named_folder + " (no such folder): looking in " +
                         c.data_roms().string() + " next\nthe game from " + c.data_roms().string() + "\n");
    EXPECT_FALSE(fs::exists(c.in.named_folder)); // no copy kept for a named folder
}

TEST(RomFinder, PickedSetGoesIntoTheNamedFolderThatDidNotExist) {
    finder_case c;
    c.in.named_folder = c.root / "mine";
    c.ui.picks.push_back(choose(romset_fixture("renamed.zip")));
    ASSERT_TRUE(c.find()) << c.log;
    // The copy is called qk.zip whatever the picked file was called, and the missing folder is
    // made for it.
    EXPECT_EQ(read_file(fs::path(c.in.named_folder) / "qk.zip"), read_file(romset_fixture("renamed.zip")));
    ASSERT_EQ(c.ui.boxes.size(), 1u);
    EXPECT_EQ(c.ui.boxes[0], "Choose your copy of Ringfall: the arcade \"qk\" set (qk.zip).\n\nIt's copied into " +
                                 c.in.named_folder + ", so you only do this once.");
    // A filter is recorded at each opening, so one entry also means the picker opened once.
    EXPECT_EQ(c.ui.filters, std::vector<std::string>{"Arcade ROM sets (zip)"});
}

TEST(RomFinder, BadSetInTheNamedFolderGivesWayToTheDataFolder) {
    finder_case c;
    c.in.named_folder = c.root / "mine";
    copy(romset_fixture("damaged.zip"), fs::path(c.in.named_folder) / "qk.zip");
    copy(romset_fixture("full.zip"), c.data_roms() / "qk.zip");
    ASSERT_TRUE(c.find()) << c.log;
    // The expected reason is taken from the importer itself, so this test checks where the message
    // goes and not its wording.
    const std::string damaged = import_rom_set({romset_fixture("damaged.zip")}).error;
    EXPECT_EQ(c.log, "the game from the ROM folder " + c.in.named_folder + "\nthe ROM folder's set: " + damaged +
                         "; the game from " + c.data_roms().string() + "\n");
}

/// The six images the board needs, as tools/romset.py writes them (short ones: the loader pads them).
void write_images(const fs::path& folder, const std::vector<std::string>& names = {"maincpu.bin", "copro_tables.bin",
                                                                                  "polygons.bin", "sndcpu.bin",
                                                                                  "pcm1.bin", "pcm2.bin"}) {
    fs::create_directories(folder);
    // Each file holds its own name, so a test can tell which file ended up in which region.
    for (const std::string& name : names) std::ofstream(folder / name, std::ios::binary) << "image " << name;
}

TEST(RomFinder, ImagesTheToolMadeInTheDataFolderAreTheGame) {
    // Where tools/romset.py writes without -o: the data folder's roms.
    {
        finder_case c;
        write_images(c.data_roms());
        ASSERT_TRUE(c.find()) << c.log;
        // Searched for and not compared whole, because loading short images also logs a line for
        // each one it pads.
        EXPECT_NE(c.log.find("the game from the images in " + c.data_roms().string() + "\n"), std::string::npos)
            << c.log;
        // "image " is 6 characters and "maincpu.bin" 11, which makes 17; what follows in the
        // region is padding.
        EXPECT_EQ(std::string(c.regions.maincpu.begin(), c.regions.maincpu.begin() + 17), "image maincpu.bin");
        EXPECT_TRUE(c.ui.boxes.empty()) << "nothing asked";
    }
    // A named folder without a set falls back to them too.
    {
        finder_case c;
        c.in.named_folder = c.root / "mine";
        write_images(c.data_roms());
        ASSERT_TRUE(c.find()) << c.log;
        EXPECT_NE(c.log.find("looking in " + c.data_roms().string() + " next\n"), std::string::npos) << c.log;
        EXPECT_NE(c.log.find("the game from the images in " + c.data_roms().string() + "\n"), std::string::npos)
            << c.log;
    }
    // A zip beside them is the set, as it always was.
    {
        finder_case c;
        write_images(c.data_roms());
        copy(romset_fixture("full.zip"), c.data_roms() / "qk.zip");
        ASSERT_TRUE(c.find()) << c.log;
        // With both present the images must not even be mentioned, since the zip takes precedence.
        EXPECT_EQ(c.log.find("the images"), std::string::npos) << c.log;
    }
    // Images that can't be the game: what is wrong, then the question.
    {
        finder_case c;
        write_images(c.data_roms(), {"maincpu.bin"});
        // The box is followed by the picker, so the script needs an answer here for the search to
        // end.
        c.ui.picks.push_back(cancel());
        EXPECT_FALSE(c.find());
        ASSERT_EQ(c.ui.boxes.size(), 1u);
        EXPECT_TRUE(c.ui.boxes[0].starts_with("missing " + c.data_roms().string() + "/copro_tables.bin")) << c.ui.boxes[0];
    }
}

TEST(RomFinder, HiddenRunsNeverAsk) {
    finder_case c;
    c.in.hidden = true;
    // This zip holds the chip that marks a set but lacks others, so it is recognised and then
    // fails to import.
    copy(romset_fixture("marker_only.zip"), c.data_roms() / "qk.zip");
    EXPECT_FALSE(c.find());
    const std::string error = import_rom_set({(c.data_roms() / "qk.zip").string()}).error;
    // A hidden run can't show a box, so the import error and the folder searched both have to
    // reach the log.
    EXPECT_EQ(c.log, error + "\n\nno game found in " + c.data_roms().string() + " (hidden: no picker)\n");
    EXPECT_TRUE(c.ui.boxes.empty());
    EXPECT_EQ(c.ui.video_inits, 0);
}

TEST(RomFinder, PickerPromptsUntilASetIsChosen) {
    finder_case c;
    // Answers arrive after open_picker has returned, so the finder has to wait for done each time.
    c.ui.from_thread = true;
    // Not a set, then a damaged set, then the set under another name with
    // kestrelio.zip beside it.
    temp_folder picked;
    copy(romset_fixture("full.zip"), picked.path() / "my ringfall.zip");
    copy(romset_fixture("kestrelio.zip"), picked.path() / "kestrelio.zip");
    c.ui.picks = {choose(romset_fixture("not_a_set.zip")), choose(romset_fixture("marker_only.zip")),
                  choose(picked / "my ringfall.zip")};
    ASSERT_TRUE(c.find()) << c.log;

    const std::string where = "It's copied into " + c.data_roms().string() + ", so you only do this once.";
    const std::string bad = import_rom_set({romset_fixture("marker_only.zip")}).error;
    ASSERT_EQ(c.ui.boxes.size(), 3u);
    // A zip that is no set at all is named by its file name alone, and the prompt says again where
    // the copy will go.
    EXPECT_EQ(c.ui.boxes[1], "not_a_set.zip isn't the Ringfall arcade set.\n\nChoose your qk.zip.\n\n" + where);
    // A set with something wrong gets the importer's own error instead, followed by a shorter
    // prompt.
    EXPECT_EQ(c.ui.boxes[2], bad + "\n\nChoose the arcade \"qk\" set (qk.zip).");
    EXPECT_EQ(read_file(c.data_roms() / "qk.zip"), read_file(romset_fixture("full.zip")));
    // The neighbour was never picked; it is taken along because it lies in the same folder as the
    // chosen zip.
    EXPECT_EQ(read_file(c.data_roms() / "kestrelio.zip"), read_file(romset_fixture("kestrelio.zip")));
    EXPECT_FALSE(c.regions.ioboard.empty());
    // Three boxes and three openings share a single video start.
    EXPECT_EQ(c.ui.video_inits, 1);
}

TEST(RomFinder, EndsWithoutASetWhenThePlayerCannotOrWillNotChoose) {
    struct row {
        const char* what;
        std::vector<pick> picks;
        bool boxes_work;
        std::size_t boxes;
        bool folder_made;
    };
    // A cancel leaves no folder behind. Without a picker the folder is made, because the second
    // box asks the player to put the zip there. When the box can't be shown the search ends before
    // any picker, so that row queues no pick.
    const row rows[] = {
        {"cancelled", {cancel()}, true, 1, false},
        {"no picker", {no_picker()}, true, 2, true},
        {"no message box", {}, false, 1, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        finder_case c;
        c.ui.picks.assign(r.picks.begin(), r.picks.end());
        c.ui.boxes_work = r.boxes_work;
        EXPECT_FALSE(c.find());
        ASSERT_EQ(c.ui.boxes.size(), r.boxes);
        EXPECT_EQ(fs::is_directory(c.data_roms()), r.folder_made);
        if (r.boxes == 2) {
            EXPECT_EQ(c.ui.boxes[1], "There's no file picker here. Put your qk.zip in this folder, then start the "
                                     "game again:\n\n" +
                                         c.data_roms().string());
        }
    }
}

TEST(RomFinder, LinkDroppedWhileThePickerIsOpenIsKept) {
    finder_case c;
    c.link = "earlier";
    // Only the second event may change the link: the first carries a file path, the third has its
    // first flag off, and the last has no text.
    c.ui.events = {{true, true, "/home/me/qk.zip"}, {true, true, "QK1VAREDI://join/ABCD"}, {false, true, "qk1varedi:x"},
                   {true, false, ""}};
    // The picker answers only after the queue has been emptied.
    c.ui.picks.push_back([&c](picker_state& s) {
        std::thread([&c, &s] {
            while (!c.ui.events.empty()) std::this_thread::yield();
            s.done.store(true, std::memory_order_release);
        }).detach();
    });
    // The pick ends without a file, so the search fails, yet the link that arrived meanwhile must
    // survive with its capitals unchanged.
    EXPECT_FALSE(c.find());
    EXPECT_EQ(c.link, "QK1VAREDI://join/ABCD");
}

TEST(RomFinder, LinkTexts) {
    EXPECT_TRUE(links::is_link("qk1varedi://join/X"));
    EXPECT_TRUE(links::is_link("Qk1VaReDi:a"));
    // The scheme and its colon are enough, with nothing after them; without the colon, or with
    // other text in front, it is no link.
    EXPECT_TRUE(links::is_link("qk1varedi:"));
    EXPECT_FALSE(links::is_link("qk1varedi"));
    EXPECT_FALSE(links::is_link("qk1varedi/x"));
    EXPECT_FALSE(links::is_link("http://qk1varedi:"));
}

TEST(RomFiles, CopyViaTemporary) {
    temp_folder dir;
    // Over two 1 MiB blocks, not a multiple of one.
    std::vector<u8> big(0x280123);
    // i * 7 alone repeats every 256 bytes. Adding i >> 12 shifts the pattern at each 4096: byte 0
    // is 0, while byte 4096 is 1.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<u8>(i * 7 + (i >> 12));
    write_file(dir.path() / "src.bin", big);
    // The target already exists and is shorter, so the copy has to replace it whole.
    write_file(dir.path() / "dst.bin", {9, 9});
    std::string error;
    ASSERT_TRUE(copy_file_via_tmp(dir / "src.bin", dir / "dst.bin", error)) << error;
    EXPECT_EQ(read_file(dir.path() / "dst.bin"), big);
    EXPECT_FALSE(fs::exists(dir.path() / "dst.bin.tmp"));

    EXPECT_FALSE(copy_file_via_tmp(dir / "absent.bin", dir / "dst.bin", error));
    EXPECT_EQ(error, "can't read " + (dir / "absent.bin"));
    EXPECT_FALSE(copy_file_via_tmp(dir / "src.bin", dir / "no/such/dst.bin", error));
    // The error names the .tmp file because that is the one opened for writing, and missing parent
    // folders are not created.
    EXPECT_EQ(error, "can't write " + (dir / "no/such/dst.bin") + ".tmp");
    // A folder where the file should go: written, but the rename fails.
    fs::create_directories(dir.path() / "taken" / "inside");
    // The target folder is not empty, so a file can't be renamed over it.
    EXPECT_FALSE(copy_file_via_tmp(dir / "src.bin", dir / "taken", error));
    EXPECT_EQ(error, "couldn't write " + (dir / "taken"));
    EXPECT_FALSE(fs::exists(dir.path() / "taken.tmp"));
    // The earlier failed copy onto dst.bin had an unreadable source, and it must not have cost the
    // good file already there.
    EXPECT_EQ(read_file(dir.path() / "dst.bin"), big);
}
