// Config.ini saved over and over by a child process that is killed (SIGKILL) at random moments:
// after every kill the file holds the contents of the last save that finished or of the one
// under way, never a mix.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "core/app/config_store.h"
#include "core/platform/files.h"
#include "support/temp_dir.h"

namespace kelvari::app {
namespace {

// A store whose file is large enough that a save takes a while.
std::string Contents(const std::string& section, int keys) {
    ConfigStore store;
    TextMap map;
    for (int i = 0; i < keys; ++i)
        map.SetText("key" + std::to_string(i), section + "的值" + std::to_string(i * 7919));
    store.SetSection(section, map);
    return store.ToBytes();
}

// Reads up to `size` bytes, fewer only at the end of the pipe.
std::size_t ReadFully(int fd, void* buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, static_cast<char*>(buffer) + got, size - got);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    return got;
}

// Counts the bytes left in the pipe until its writer is gone.
int DrainCount(int fd) {
    int count = 0;
    char bytes[256];
    for (;;) {
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n > 0)
            count += static_cast<int>(n);
        else if (n == 0 || errno != EINTR)
            return count;
    }
}

// The writer saves the contents in turn, starting with `first`, and reports every save that
// finished on `report`: the first with how long it took (microseconds, 8 bytes), the others
// with one byte each. It never returns.
[[noreturn]] void Writer(ConfigStore (&stores)[3], int first, const std::string& path, int report) {
    const auto start = std::chrono::steady_clock::now();
    if (!stores[first].Save(path))
        ::_exit(3);
    const std::int64_t took = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count();
    if (::write(report, &took, sizeof took) != sizeof took)
        ::_exit(4);
    for (int i = 1;; ++i) {
        if (!stores[(first + i) % 3].Save(path))
            ::_exit(3);
        const char done = 's';
        if (::write(report, &done, 1) != 1)
            ::_exit(4);
    }
}

TEST(ConfigKilledWhileSaving, TheFileIsAlwaysTheOldOrTheNewContents) {
    kelvari::testing::TempDir folder;
    const std::string path = folder.File("Config.ini");
    // Three contents, so that the last finished save and the one under way name one each and
    // the third is wrong.
    const std::array<std::string, 3> contents = {Contents("login", 3000), Contents("window", 5000),
                                                 Contents("plugins", 4000)};
    ConfigStore stores[3];
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(stores[i].Load(contents[i]));
    ASSERT_NE(contents[0], contents[1]);
    ASSERT_NE(contents[1], contents[2]);
    ASSERT_NE(contents[0], contents[2]);

    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> when(0.0, 3.0);  // in lengths of the first save
    int killedBeforeRename = 0;
    int killedAfterRename = 0;
    int killedAfterLaterSaves = 0;
    for (int round = 0; round < 200; ++round) {
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        const int first = round % 3;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe[0]);
            Writer(stores, first, path, pipe[1]);
        }
        ::close(pipe[1]);
        // The kills start once a save has finished, within a few lengths of that save: wherever
        // the machine's speed puts them, they fall inside the saves that follow.
        std::int64_t firstSaveUs = 0;
        const bool reported =
            ReadFully(pipe[0], &firstSaveUs, sizeof firstSaveUs) == sizeof firstSaveUs;
        if (reported)
            std::this_thread::sleep_for(std::chrono::microseconds(
                static_cast<std::int64_t>(when(random) * static_cast<double>(firstSaveUs))));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const int saved = reported ? 1 + DrainCount(pipe[0]) : 0;
        ::close(pipe[0]);
        ASSERT_TRUE(reported) << "round " << round << ": the writer's first save did not finish";
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;

        const std::optional<std::string> now = platform::ReadWholeFile(path);
        ASSERT_TRUE(now.has_value()) << "round " << round;
        const std::string& finished = contents[(first + saved - 1) % 3];
        const std::string& underWay = contents[(first + saved) % 3];
        ASSERT_TRUE(*now == finished || *now == underWay)
            << "round " << round << ", " << saved << " saves finished: " << now->size()
            << " bytes, neither the last finished contents nor the ones under way";
        ++(*now == finished ? killedBeforeRename : killedAfterRename);
        killedAfterLaterSaves += saved > 1 ? 1 : 0;
    }

    // What killed writers leave behind: temporary files next to the target, hidden and readable
    // by the owner only, never taken for the file itself.
    int leftovers = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        const std::string name = entry.path().filename().string();
        if (name == "Config.ini")
            continue;
        ++leftovers;
        EXPECT_EQ(name.rfind(".Config.ini.", 0), 0u) << name;
        struct stat info {};
        ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Kills fell while a save was writing its new file: the file kept the old contents, and the
    // save's temporary file stayed behind.
    EXPECT_GT(killedBeforeRename, 0);
    EXPECT_GT(leftovers, 0);
    RecordProperty("leftover_temporary_files", leftovers);
    std::printf(
        "killed before the rename %d, after it %d, after two or more saves %d, leftover "
        "temporary files %d\n",
        killedBeforeRename, killedAfterRename, killedAfterLaterSaves, leftovers);
}

}  // namespace
}  // namespace kelvari::app
