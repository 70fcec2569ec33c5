// The background saver and the atomic write: files are written whole or not
// at all, the queue is drained at stop, a failure is logged once per path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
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


TEST(AtomicWrite, ReplacesTheTargetWholeAndLeavesNoTemporaryFile) {
    temp_folder dir("qk_saver");
    const std::string target = dir / "nvram.sav";
    write_file(target, bytes_of("old contents"));
    const std::vector<u8> fresh = bytes_of("new");
    ASSERT_TRUE(write_file_atomic(target, fresh.data(), fresh.size()));
    EXPECT_EQ(read_file(target), fresh);
    EXPECT_FALSE(fs::exists(target + ".tmp"));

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
        // A folder in the temporary file's place cannot be opened, even by root.
        {"the temporary file cannot be made", dir / "a.sav",
         [](const std::string& t) { fs::create_directory(t + ".tmp"); }},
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
        if (!fs::is_directory(c.target + ".tmp")) {
            EXPECT_FALSE(fs::exists(c.target + ".tmp"));
        }
    }
    EXPECT_EQ(read_file(dir / "b.sav/keep"), bytes_of("kept"));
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
    // A pipe in place of a.tmp holds the thread inside its first batch until
    // the test reads the pipe; two puts of b meanwhile make one write of b.
    temp_folder dir("qk_saver");
    const std::string a = dir / "a", b = dir / "b";
    ASSERT_EQ(::mkfifo((a + ".tmp").c_str(), 0600), 0);
    const int watch = ::inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_MOVED_TO), 0);

    ::testing::internal::CaptureStderr();
    bg_saver saver;
    const std::vector<u8> big(1 << 20, 'a'), first = bytes_of("first"), second = bytes_of("second");
    saver.put(a, big.data(), big.size());
    // Returns once the thread has opened the pipe; more than a pipe's worth
    // of bytes keeps it writing until they are read.
    const int pipe_end = ::open((a + ".tmp").c_str(), O_RDONLY);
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
