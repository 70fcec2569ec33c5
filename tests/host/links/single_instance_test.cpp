// One running copy and the link handed to it, through real processes: what
// running.pid may hold and whom it names (a live copy of this program, this
// copy, another program, a copy at another path, a zombie, the dead, no
// number at all), the hand-off's link.txt written whole under a temporary
// name that never stays behind, and the taking of a link (fresh, stale, too
// long, not a link). The test program's own copies stand in for the game's.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/romset/temp_folder.h"
#include "host/links/process_private.h"
#include "host/links/single_instance.h"
#include "link_processes.h"

namespace {

namespace fs = std::filesystem;
using link_processes::waiter;
using romset_test::temp_folder;

// A copy of this test program started with this switch stands in for another
// running copy of the program: it waits until its standard input closes.
const bool waiting_copy = [] {
    if (std::getenv("QK_LINKS_TEST_WAIT") == nullptr) return false;
    char c = 0;
    while (::read(0, &c, 1) > 0) {
    }
    ::_exit(0);
}();

std::string text_of(const fs::path& file) { return links::read_all(file); }

using link_processes::write_text;

/// The folder's names that begin "link.txt", the temporary files among them.
std::vector<std::string> link_files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        if (e.path().filename().string().starts_with("link.txt")) names.push_back(e.path().filename().string());
    return names;
}

/// A copy of this test program at another path of the folder.
fs::path copy_of_test(const fs::path& folder) {
    const fs::path copy = folder / "copy" / "test_copy";
    fs::create_directories(copy.parent_path());
    fs::copy_file(link_processes::own_executable(), copy, fs::copy_options::overwrite_existing);
    return copy;
}

TEST(SingleInstance, RunningPidNamesALiveCopyOfThisProgramOrNobody) {
    temp_folder data("qk_links");
    const std::string folder = data.path().string();
    waiter same(link_processes::own_executable());
    waiter other_program("/bin/cat", {}, false);
    waiter elsewhere(copy_of_test(data.path()));
    waiter zombie(link_processes::own_executable());
    ASSERT_TRUE(zombie.zombie());
    waiter dead(link_processes::own_executable());
    dead.reap();
    const std::string own = std::to_string(::getpid());

    const struct {
        const char* why;
        std::string pid_file;  ///< running.pid's text; "-" none
        bool handed;
    } cases[] = {
        {"a live copy of this program", std::to_string(same.pid()), true},
        {"atol's reading: a blank before, a line end after", " " + std::to_string(same.pid()) + "\n", true},
        {"no file", "-", false},
        {"an empty file", "", false},
        {"0", "0", false},
        {"a negative number", "-" + std::to_string(same.pid()), false},
        {"text", "copy", false},
        {"a number past an int that cut would name the copy",
         std::to_string((1ll << 32) + same.pid()), false},
        {"this copy itself", own, false},
        {"a dead process", std::to_string(dead.pid()), false},
        {"a zombie copy", std::to_string(zombie.pid()), false},
        {"another program", std::to_string(other_program.pid()), false},
        {"a copy of the program at another path", std::to_string(elsewhere.pid()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fs::remove(links::link_file(folder));
        fs::remove(links::pid_file(folder));
        if (c.pid_file != "-") write_text(links::pid_file(folder), c.pid_file);

        EXPECT_EQ(links::hand_off(folder, "qk1varedi://QK1/join/abc-def"), c.handed);
        if (c.handed) {
            EXPECT_EQ(text_of(links::link_file(folder)), "qk1varedi://qk1/join/ABCDEF");
            EXPECT_EQ(link_files_in(data.path()), std::vector<std::string>{"link.txt"});
        } else {
            EXPECT_TRUE(link_files_in(data.path()).empty());
        }

        // Claiming: only a live copy keeps its claim.
        links::write_pid(folder);
        EXPECT_EQ(text_of(links::pid_file(folder)), c.handed ? c.pid_file : own);
    }
}

TEST(SingleInstance, ALinkThatDoesNotParseIsNotHandedOn) {
    temp_folder data("qk_links");
    const std::string folder = data.path().string();
    waiter same(link_processes::own_executable());
    write_text(links::pid_file(folder), std::to_string(same.pid()));
    for (const char* link : {"qk1varedi://qk1/host/ABCDEF", "qk1varedi:", "qk1varedi://qk1/join/ABCDEF?x"})
        EXPECT_FALSE(links::hand_off(folder, link)) << link;
    EXPECT_TRUE(link_files_in(data.path()).empty());
}

TEST(SingleInstance, AFailedHandOffLeavesNoTemporaryFile) {
    temp_folder data("qk_links");
    const std::string folder = data.path().string();
    waiter same(link_processes::own_executable());
    write_text(links::pid_file(folder), std::to_string(same.pid()));
    // The rename fails: a folder that is not empty holds the name link.txt.
    fs::create_directories(links::link_file(folder) / "held");
    EXPECT_FALSE(links::hand_off(folder, "qk1varedi://qk1/watch/ABCDEF"));
    EXPECT_EQ(link_files_in(data.path()), std::vector<std::string>{"link.txt"});
    EXPECT_TRUE(fs::is_directory(links::link_file(folder) / "held"));
}

TEST(SingleInstance, AReadOnlyDataFolderHandsNothingOverAndKeepsNoTemporaryFile) {
    // Root writes anywhere: the whole case runs in a child as nobody, with a
    // waiting copy of its own (a fork: nobody may not reach the libraries the
    // test program was linked from), so the folder's permissions count.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
        // Changing the user made the process undumpable, and with it its forks' /proc entries unreadable.
        ::prctl(PR_SET_DUMPABLE, 1);
        int failed = 0;
        {
            temp_folder data("qk_links_ro");
            const std::string folder = data.path().string();
            waiter same;
            write_text(links::pid_file(folder), std::to_string(same.pid()));
            // Writable, the same hand-off goes through: the failure below is the folder's.
            if (!links::hand_off(folder, "qk1varedi://qk1/join/ABCDEF")) failed = 1;
            fs::remove(links::link_file(folder));
            fs::permissions(data.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
            if (links::hand_off(folder, "qk1varedi://qk1/join/ABCDEF")) failed = 2;
            else if (!link_files_in(data.path()).empty()) failed = 3;
            fs::permissions(data.path(), fs::perms::owner_all);
        }
        ::_exit(failed);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not handed while writable, 2: handed, 3: a file left, 10: no nobody";
}

TEST(SingleInstance, TakingALinkReadsAtMost64BytesAndDropsTheStale) {
    temp_folder data("qk_links");
    const std::string folder = data.path().string();
    const std::string good = "qk1varedi://qk1/join/ABCDEF";
    const std::string seventy = good + std::string(70 - good.size(), 'X');
    const struct {
        const char* why;
        std::string file;  ///< link.txt's text; "-" none
        int age_s;         ///< how old its last write is
        bool taken;
        std::string link;  ///< the text afterwards
    } cases[] = {
        {"no link waits", "-", 0, false, "kept"},
        {"a fresh link", good, 0, true, good},
        {"a fresh link a minute old", good, 50, true, good},
        {"a stale link", good, 61, false, good},
        {"70 bytes read as 64", seventy, 0, false, seventy.substr(0, 64)},
        {"not a link", "hello", 0, false, "hello"},
        {"an empty file", "", 0, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const fs::path file = links::link_file(folder);
        if (c.file != "-") {
            write_text(file, c.file);
            fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(c.age_s));
        }
        std::string link = "kept";
        EXPECT_EQ(links::take_link(folder, link), c.taken);
        EXPECT_EQ(link, c.link);
        EXPECT_FALSE(fs::exists(file)) << "link.txt is removed once read";
    }
}

TEST(SingleInstance, TakingClaimsRunningPidOnceItsHolderIsGone) {
    temp_folder data("qk_links");
    const std::string folder = data.path().string();
    const std::string own = std::to_string(::getpid());
    waiter first(link_processes::own_executable());
    write_text(links::pid_file(folder), std::to_string(first.pid()));
    std::string link;
    EXPECT_FALSE(links::take_link(folder, link));
    EXPECT_EQ(text_of(links::pid_file(folder)), std::to_string(first.pid())) << "a live copy keeps its claim";
    first.reap();
    EXPECT_FALSE(links::take_link(folder, link));
    EXPECT_EQ(text_of(links::pid_file(folder)), own);

    // Forgetting: only this copy's claim goes.
    waiter other(link_processes::own_executable());
    write_text(links::pid_file(folder), std::to_string(other.pid()));
    links::forget_pid(folder);
    EXPECT_TRUE(fs::exists(links::pid_file(folder)));
    write_text(links::pid_file(folder), own);
    links::forget_pid(folder);
    EXPECT_FALSE(fs::exists(links::pid_file(folder)));
    links::forget_pid(folder);
}

TEST(SingleInstance, FilesThatArentPlainFilesAreNeitherReadThroughNorWrittenThrough) {
    temp_folder data("qk_links");
    const std::string folder = data.path().string();
    const fs::path pid = links::pid_file(folder), link = links::link_file(folder);
    const fs::path elsewhere = data.path() / "elsewhere.txt";

    // A FIFO as link.txt: nobody writes it, and it is taken (empty) and removed at once.
    ASSERT_EQ(::mkfifo(link.c_str(), 0600), 0);
    std::string taken = "kept";
    EXPECT_FALSE(links::take_link(folder, taken));
    EXPECT_EQ(taken, "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));

    // running.pid a link to a device that never ends: nobody's, and never grown into memory.
    fs::remove(pid);
    fs::create_symlink("/dev/zero", pid);
    EXPECT_EQ(links::read_pid(folder), 0);
    EXPECT_EQ(text_of(pid), "");
    // Nor written through: the claim leaves the link and what it names alone.
    write_text(elsewhere, "the player's own");
    fs::remove(pid);
    fs::create_symlink(elsewhere, pid);
    links::write_pid(folder);
    EXPECT_TRUE(fs::is_symlink(pid));
    EXPECT_EQ(text_of(elsewhere), "the player's own");

    // The hand-off's temporary file a link: nothing written through it, and it goes.
    waiter first(link_processes::own_executable());
    fs::remove(pid);
    write_text(pid, std::to_string(first.pid()));
    const fs::path temporary = data.path() / ("link.txt." + std::to_string(::getpid()));
    fs::create_symlink(elsewhere, temporary);
    EXPECT_FALSE(links::hand_off(folder, "qk1varedi://qk1/join/ABCDEF"));
    EXPECT_EQ(text_of(elsewhere), "the player's own");
    EXPECT_TRUE(link_files_in(data.path()).empty());
}

TEST(SingleInstance, ADeletedExecutableIsNobodysProgram) {
    temp_folder data("qk_links");
    const fs::path copy = copy_of_test(data.path());
    waiter running(copy);
    EXPECT_EQ(links::executable_of(std::to_string(running.pid())), copy.string());
    fs::remove(copy);
    EXPECT_EQ(links::executable_of(std::to_string(running.pid())), "");
    EXPECT_EQ(links::executable_of("self"), link_processes::own_executable().string());
}

}  // namespace
