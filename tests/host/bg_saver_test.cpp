// The background saver and the atomic write: files are written whole or not
// at all, the queue is drained at stop, a failure is logged once per path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/romset/temp_folder.h"
#include "host/files/bg_saver.h"

namespace {

namespace fs = std::filesystem;
using romset_test::bytes_of;
using romset_test::read_file;
using romset_test::temp_folder;
using romset_test::write_file;

/// The files of a folder whose names end in ".tmp".
std::vector<std::string> temporary_files(const fs::path& folder) {
    std::vector<std::string> out;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".tmp") out.push_back(e.path().filename().string());
    return out;
}

/// The name the next write of the target in this process takes: one count
/// past the name this call takes.
std::string next_temporary_name(const std::string& target) {
    const std::string taken = temporary_name(target);
    const std::size_t dash = taken.rfind('-'), dot = taken.rfind('.');
    return taken.substr(0, dash + 1) + std::to_string(std::stoull(taken.substr(dash + 1, dot - dash - 1)) + 1) + ".tmp";
}


TEST(AtomicWrite, ReplacesTheTargetWholeAndLeavesNoTemporaryFile) {
    temp_folder dir("qk_saver");
    const std::string target = dir / "nvram.sav";
    write_file(target, bytes_of("old contents"));
    const std::vector<u8> fresh = bytes_of("new");
    ASSERT_TRUE(write_file_atomic(target, fresh.data(), fresh.size()));
    EXPECT_EQ(read_file(target), fresh);
    EXPECT_TRUE(temporary_files(dir.path()).empty());

    ASSERT_TRUE(write_file_atomic(target, nullptr, 0)) << "a zero-byte write";
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST(AtomicWrite, AFailureLeavesTheOldTargetUntouched) {
    temp_folder dir("qk_saver");
    const std::vector<u8> fresh = bytes_of("new");
    struct case_ {
        const char* name;
        std::string target;
        void (*prepare)(const std::string& target);
    };
    const case_ cases[] = {
        {"the folder does not exist", dir / "missing/nvram.sav", [](const std::string&) {}},
        // A name that fits, whose temporary name is longer than a file name may be, even for root.
        {"the temporary file cannot be made", dir / std::string(250, 'a'), [](const std::string&) {}},
        // The rename fails when the target is a folder with content.
        {"the rename fails", dir / "b.sav",
         [](const std::string& t) {
             fs::create_directory(t);
             write_file(t + "/keep", bytes_of("kept"));
         }},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare(c.target);
        const bool existed = fs::is_regular_file(c.target);
        EXPECT_FALSE(write_file_atomic(c.target, fresh.data(), fresh.size()));
        EXPECT_EQ(fs::is_regular_file(c.target), existed);
        EXPECT_TRUE(temporary_files(dir.path()).empty());
    }
    EXPECT_EQ(read_file(dir / "b.sav/keep"), bytes_of("kept"));
}

TEST(AtomicWrite, EveryWriteHasATemporaryNameOfItsOwnBesideTheTarget) {
    temp_folder dir("qk_saver");
    const std::string target = dir / "nvram.sav";
    const std::string first = temporary_name(target), second = temporary_name(target);
    EXPECT_NE(first, second);
    for (const std::string& name : {first, second}) {
        EXPECT_EQ(fs::path(name).parent_path(), dir.path());
        EXPECT_TRUE(name.starts_with(target + ".")) << name;
        EXPECT_TRUE(name.ends_with(".tmp")) << name;
    }
    // Another process at the same count (a fork copies it) takes another name.
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const std::string mine = next_temporary_name(target);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        const std::string theirs = temporary_name(target);
        ssize_t ignored = ::write(pipe_ends[1], theirs.data(), theirs.size());
        static_cast<void>(ignored);
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    char text[512];
    const ssize_t n = ::read(pipe_ends[0], text, sizeof text);
    ::close(pipe_ends[0]);
    ::waitpid(child, nullptr, 0);
    ASSERT_GT(n, 0);
    EXPECT_NE(std::string(text, static_cast<std::size_t>(n)), mine);
    EXPECT_EQ(temporary_name(target), mine);
}

TEST(AtomicWrite, TwoProcessesSavingOneFileNeverLeaveAMixOfBoth) {
    temp_folder dir("qk_saver");
    const std::string target = dir / "nvram.sav";
    const std::vector<u8> a(1 << 18, 'a'), b(1 << 18, 'b');
    ASSERT_TRUE(write_file_atomic(target, a.data(), a.size(), false));
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = ::fork();
        ASSERT_NE(writers[w], -1);
        if (writers[w] == 0) {
            const std::vector<u8>& mine = w == 0 ? a : b;
            for (int i = 0; i < 150; ++i) write_file_atomic(target, mine.data(), mine.size(), false);
            ::_exit(0);
        }
    }
    int mixed = 0, reads = 0;
    const auto whole = [&](const std::vector<u8>& now) { return now == a || now == b; };
    for (int running = 2; running > 0;) {
        mixed += !whole(read_file(target));
        ++reads;
        running = 0;
        for (const pid_t w : writers) running += ::waitpid(w, nullptr, WNOHANG) == 0;
    }
    for (const pid_t w : writers) ::waitpid(w, nullptr, 0);
    EXPECT_TRUE(whole(read_file(target)));
    EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
    EXPECT_TRUE(temporary_files(dir.path()).empty());
}

TEST(BgSaver, StopWritesEverythingQueuedAndTheLastContentsOfAPath) {
    temp_folder dir("qk_saver");
    const std::vector<u8> a1 = bytes_of("first"), a2 = bytes_of("second"), b = bytes_of("b"), c = bytes_of("c");
    bg_saver saver;
    saver.put(dir / "a", a1.data(), a1.size());
    saver.put(dir / "a", a2.data(), a2.size());
    saver.put(dir / "b", b.data(), b.size());
    saver.put(dir / "c", c.data(), c.size());
    saver.stop();
    EXPECT_EQ(read_file(dir / "a"), a2) << "whichever batch took it, the later put is the file";
    EXPECT_EQ(read_file(dir / "b"), b);
    EXPECT_EQ(read_file(dir / "c"), c);

    const std::vector<u8> late = bytes_of("late");
    saver.put(dir / "late", late.data(), late.size());
    saver.stop();
    EXPECT_FALSE(fs::exists(dir / "late")) << "a put after the stop is dropped";
}

TEST(BgSaver, PutsWhileABatchIsWrittenGoIntoTheNextOneWrittenOnce) {
    // A pipe in place of a's temporary file holds the thread inside its first
    // batch until the test reads the pipe; two puts of b meanwhile make one write of b.
    temp_folder dir("qk_saver");
    const std::string a = dir / "a", b = dir / "b";
    const std::string a_temporary = next_temporary_name(a);
    ASSERT_EQ(::mkfifo(a_temporary.c_str(), 0600), 0);
    const int watch = ::inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_MOVED_TO), 0);

    ::testing::internal::CaptureStderr();
    bg_saver saver;
    const std::vector<u8> big(1 << 20, 'a'), first = bytes_of("first"), second = bytes_of("second");
    saver.put(a, big.data(), big.size());
    // Returns once the thread has opened the pipe; more than a pipe's worth
    // of bytes keeps it writing until they are read.
    const int pipe_end = ::open(a_temporary.c_str(), O_RDONLY);
    ASSERT_GE(pipe_end, 0);
    saver.put(b, first.data(), first.size());
    saver.put(b, second.data(), second.size());
    char sink[65536];
    while (::read(pipe_end, sink, sizeof sink) > 0) {
    }
    ::close(pipe_end);
    saver.stop();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "couldn't save " + a + "\n") << "a pipe cannot be committed";

    EXPECT_EQ(read_file(b), second);
    int renames_to_b = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
        for (char* p = events; p < events + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            if (e->len && std::string(e->name) == "b") ++renames_to_b;
            p += sizeof(inotify_event) + e->len;
        }
    }
    ::close(watch);
    EXPECT_EQ(renames_to_b, 1);
}

TEST(BgSaver, AFailedPathIsLoggedOncePerRun) {
    temp_folder dir("qk_saver");
    const std::string path = dir / "missing/nvram.sav";
    const std::vector<u8> bytes = bytes_of("x");
    ::testing::internal::CaptureStderr();
    {
        bg_saver saver;
        saver.put(path, bytes.data(), bytes.size());
        saver.stop();
        saver.report_failure(path);  // the shut-down's own write failing again
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "couldn't save " + path + "\n");
}

TEST(BgSaver, PutsFromTheMainThreadWhileTheSaverWrites) {
    // Many puts while batches are being written: each path ends with its last contents.
    temp_folder dir("qk_saver");
    const std::string names[] = {dir / "f0", dir / "f1", dir / "f2"};
    bg_saver saver;
    for (int round = 0; round < 200; ++round) {
        const std::vector<u8> bytes = bytes_of(std::to_string(round));
        saver.put(names[round % 3], bytes.data(), bytes.size());
    }
    saver.stop();
    EXPECT_EQ(read_file(dir / "f0"), bytes_of("198"));
    EXPECT_EQ(read_file(dir / "f1"), bytes_of("199"));
    EXPECT_EQ(read_file(dir / "f2"), bytes_of("197"));
}

} // namespace
