/*
 * Tests the process helpers against a FakeProcesses table that each test fills with id, name and
 * an optional image path, and once against the live system table. NormaliseModulePath rewrites the
 * Windows-style prefixes a process may report, and ProcessImagePath and CountRunningCopies are
 * expected to apply that rewriting before they compare, here with the Windows folder taken from
 * the SystemRoot environment variable. LaunchElevated is checked by running a shell script whose
 * output file shows that it ran.
 */
#include "core/platform/processes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/platform/paths.h"
#include "support/fake_processes.h"
#include "support/temp_dir.h"

namespace kelvari::platform {
namespace {

using testing::FakeProcesses;

TEST(Processes, PrefixRulesOfModulePaths) {
    struct Case {
        const char* reported;
        const char* expected;
    };
    const Case cases[] = {
        {"\\SystemRoot\\System32\\smss.exe", "C:\\Windows\\System32\\smss.exe"},
        {"\\??\\C:\\Program Files\\Kelvari\\kelvari.exe",
         "C:\\Program Files\\Kelvari\\kelvari.exe"},
        {"\\systemroot\\x.exe", "\\systemroot\\x.exe"},  // the prefix is compared exactly
        {"/opt/kelvari/kelvari", "/opt/kelvari/kelvari"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormaliseModulePath(c.reported, "C:\\Windows"), c.expected) << c.reported;
}

TEST(Processes, CountsCopiesByNameAndByFullPath) {
    FakeProcesses fake;
    fake.Add(10, "kelvari", "/opt/kelvari/kelvari");
    fake.Add(11, "Kelvari", "/opt/Kelvari/KELVARI");
    fake.Add(12, "kelvari", "/home/u/other/kelvari");  // same name, other folder
    fake.Add(13, "kelvari", std::nullopt);             // path unreadable
    fake.Add(14, "bash", "/usr/bin/bash");

    // As the expectations show, the last two arguments switch on full-path matching and
    // case-insensitive matching: by exact name 10, 12 and 13 count (3); ignoring case adds 11 (4);
    // by full path only 10 matches, because 12 is in another folder and 13 has no readable path
    // (1); ignoring case there adds 11's path (2).
    EXPECT_EQ(CountRunningCopies(fake, "kelvari", "/opt/kelvari", false, false), 3);
    EXPECT_EQ(CountRunningCopies(fake, "kelvari", "/opt/kelvari", false, true), 4);
    EXPECT_EQ(CountRunningCopies(fake, "kelvari", "/opt/kelvari", true, false), 1);
    // A trailing slash on the folder still matches the same single process.
    EXPECT_EQ(CountRunningCopies(fake, "kelvari", "/opt/kelvari/", true, false), 1);
    EXPECT_EQ(CountRunningCopies(fake, "kelvari", "/opt/kelvari", true, true), 2);
    EXPECT_EQ(CountRunningCopies(fake, "notepad", "/opt/kelvari", true, true), 0);
    // A failed snapshot counts as no copies rather than as an error.
    fake.failSnapshot = true;
    EXPECT_EQ(CountRunningCopies(fake, "kelvari", "/opt/kelvari", false, true), 0);
}

TEST(Processes, SystemRootPrefixIsReplacedBeforeTheComparison) {
    ::setenv("SystemRoot", "/win", 1);
    FakeProcesses fake;
    fake.Add(4, "kelvari", "\\SystemRoot/kelvari");
    fake.Add(5, "kelvari", "\\??\\/win/kelvari");
    EXPECT_EQ(ProcessImagePath(fake, 4), "/win/kelvari");
    // An id that is not in the table gives an empty path.
    EXPECT_EQ(ProcessImagePath(fake, 6), "");
    EXPECT_EQ(CountRunningCopies(fake, "kelvari", "/win", true, false), 2);
    ::unsetenv("SystemRoot");
}

TEST(Processes, TheSystemTableHoldsThisProcess) {
    ProcessLayer& system = SystemProcesses();
    const std::string name = OwnExecutableName();
    ASSERT_FALSE(name.empty());
    auto snapshot = system.Snapshot();
    ASSERT_TRUE(snapshot);
    bool found = false;
    for (const ProcessEntry& p : *snapshot)
        found = found || (p.id == ::getpid() && p.exeName == name);
    EXPECT_TRUE(found);
    EXPECT_EQ(ProcessImagePath(system, ::getpid()), ExecutableDirectory() + "/" + name);
    // At least one rather than exactly one, which leaves room for other copies of the same
    // executable.
    EXPECT_GE(CountRunningCopies(system, name, ExecutableDirectory(), true, true), 1);
    EXPECT_EQ(CountRunningCopies(system, name, "/nowhere", true, true), 0);
}

TEST(Processes, LaunchStartsAProgramDetached) {
    testing::TempDir dir;
    const std::string script = dir.File("Updater.exe");
    const std::string marker = dir.File("ran");
    testing::WriteFileBytes(script, "#!/bin/sh\necho \"$1\" > '" + marker + "'\n");
    // owner_all replaces the mode with read, write and execute for the owner only, enough to run
    // the script directly.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // Without pkexec on the search path the start is a plain one.
    const char* oldPath = std::getenv("PATH");
    std::string saved = oldPath ? oldPath : "";
    ::setenv("PATH", dir.path().c_str(), 1);
    EXPECT_TRUE(LaunchElevated(script, "hello"));
    EXPECT_FALSE(LaunchElevated(dir.File("missing"), ""));
    ::setenv("PATH", saved.c_str(), 1);
    // The program is started detached, so its output is polled for up to 200 × 10 ms = 2 s instead
    // of being assumed ready.
    for (int i = 0; i < 200 && testing::ReadFileBytes(marker).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // echo writes the passed argument followed by a newline.
    EXPECT_EQ(testing::ReadFileBytes(marker), "hello\n");
}

}  // namespace
}  // namespace kelvari::platform
