// Config.ini saved over and over by a child process that is killed (SIGKILL) at random moments:
// after every kill the file holds the old or the new contents, never a mix.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

TEST(ConfigKilledWhileSaving, TheFileIsAlwaysTheOldOrTheNewContents) {
    kelvari::testing::TempDir folder;
    const std::string path = folder.File("Config.ini");
    const std::string first = Contents("login", 3000);
    const std::string second = Contents("window", 5000);
    ASSERT_NE(first, second);

    ConfigStore stores[2];
    ASSERT_TRUE(stores[0].Load(first));
    ASSERT_TRUE(stores[1].Load(second));
    ASSERT_TRUE(stores[0].Save(path));

    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> pause(0, 4000);  // microseconds
    int seenFirst = 0;
    int seenSecond = 0;
    for (int round = 0; round < 200; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i)
                if (!stores[(i + round) % 2].Save(path))
                    ::_exit(3);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;

        const std::optional<std::string> now = platform::ReadWholeFile(path);
        ASSERT_TRUE(now.has_value()) << "round " << round;
        ASSERT_TRUE(*now == first || *now == second)
            << "round " << round << ": " << now->size() << " bytes, neither contents";
        ++(*now == first ? seenFirst : seenSecond);
    }
    // The kills fell at different points of the loop.
    EXPECT_GT(seenFirst, 0);
    EXPECT_GT(seenSecond, 0);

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
    RecordProperty("leftover_temporary_files", leftovers);
    std::printf("first %d, second %d, leftover temporary files %d\n", seenFirst, seenSecond,
                leftovers);
}

}  // namespace
}  // namespace kelvari::app
