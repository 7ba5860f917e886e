/*
 * Tests the startup step that hands a recorded update package to the updater. When the updater
 * section of Config.ini holds a package, HandOverUpdate marks it activable in the store. Unless
 * another copy runs from the same folder, it also launches Updater.exe from that folder.
 * FakeProcesses supplies the process list and records each launch request. EndsProgram tells the
 * caller whether a result means the program should quit. RecordUpdatePackage rewrites the section
 * and saves at once, whereas the activable mark waits for the caller's Save.
 */
#include "core/app/update_handover.h"

#include <gtest/gtest.h>

#include "core/platform/files.h"
#include "support/fake_processes.h"
#include "support/temp_dir.h"

namespace kelvari::app {
namespace {

using testing::FakeProcesses;

// A program folder with Config.ini recording a package, Updater.exe beside it, and this copy of
// the program running from it.
class Handover : public ::testing::Test {
protected:
    void SetUp() override {
        testing::WriteFileBytes(dir.File("Config.ini"),
                                "[updater]\r\npackage={\"version\":\"1.4.0\"}\r\n");
        testing::WriteFileBytes(dir.File("Updater.exe"), "#!/bin/sh\n");
        ASSERT_TRUE(store.Open(dir.File("Config.ini"), true));
        // Process 100 is this copy, running from the program folder. The bash process matches
        // neither its name nor its folder.
        processes.Add(100, "kelvari", dir.File("kelvari"));
        processes.Add(200, "bash", "/usr/bin/bash");
    }
    std::string Saved() {
        EXPECT_TRUE(store.Save());
        return testing::ReadFileBytes(dir.File("Config.ini"));
    }

    testing::TempDir dir;
    ConfigStore store;
    FakeProcesses processes;
};

TEST_F(Handover, RecordedPackageStartsTheUpdaterAndMarksItActivable) {
    EXPECT_EQ(HandOverUpdate(store, dir.path(), "kelvari", processes),
              HandoverResult::UpdaterStarted);
    ASSERT_EQ(processes.launches.size(), 1u);
    EXPECT_EQ(processes.launches[0].first, dir.File("Updater.exe"));
    // The updater is launched with an empty argument string.
    EXPECT_EQ(processes.launches[0].second, "");
    EXPECT_TRUE(EndsProgram(HandoverResult::UpdaterStarted));
    // The mark is made in memory; the file gets it when the store is saved at exit.
    EXPECT_EQ(testing::ReadFileBytes(dir.File("Config.ini")).find("activable"), std::string::npos);
    // The package line is kept, and activable=true is appended to the same section with a CRLF
    // ending.
    EXPECT_EQ(Saved(), "[updater]\r\npackage={\"version\":\"1.4.0\"}\r\nactivable=true\r\n");
}

TEST_F(Handover, ASecondCopyFromTheSameFolderKeepsTheProgramGoing) {
    // The name matches without regard to case and the path is the program folder. So another copy
    // is found, no launch happens, and the package is still marked.
    processes.Add(101, "KELVARI", dir.File("kelvari"));
    EXPECT_EQ(HandOverUpdate(store, dir.path(), "kelvari", processes),
              HandoverResult::OtherCopyRunning);
    EXPECT_TRUE(processes.launches.empty());
    EXPECT_FALSE(EndsProgram(HandoverResult::OtherCopyRunning));
    EXPECT_NE(Saved().find("activable=true"), std::string::npos);
}

TEST_F(Handover, ACopyFromAnotherFolderDoesNotCount) {
    // The same name in a different folder is ignored, so the updater still starts.
    processes.Add(102, "kelvari", "/elsewhere/kelvari");
    EXPECT_EQ(HandOverUpdate(store, dir.path(), "kelvari", processes),
              HandoverResult::UpdaterStarted);
}

TEST_F(Handover, WithoutUpdaterTheProgramStarts) {
    // With no updater in the folder nothing is launched, yet the mark is still made.
    std::remove(dir.File("Updater.exe").c_str());
    EXPECT_EQ(HandOverUpdate(store, dir.path(), "kelvari", processes),
              HandoverResult::UpdaterMissing);
    EXPECT_TRUE(processes.launches.empty());
    EXPECT_NE(Saved().find("activable=true"), std::string::npos);
}

TEST_F(Handover, ADeclinedLaunchStillEndsTheProgram) {
    // The launcher refuses the request. The result is not UpdaterStarted, but EndsProgram is still
    // true for it.
    processes.launchSucceeds = false;
    HandoverResult result = HandOverUpdate(store, dir.path(), "kelvari", processes);
    EXPECT_EQ(result, HandoverResult::UpdaterNotStarted);
    EXPECT_TRUE(EndsProgram(result));
}

TEST_F(Handover, NothingRecordedMeansNothingHappens) {
    // An empty file, an empty package value and a file without the updater section all count as
    // nothing recorded. Neither handover nor marking changes the store, and saving writes the same
    // bytes back.
    for (const char* contents : {"", "[updater]\r\npackage=\r\n", "[login]\r\naccount=a\r\n"}) {
        ConfigStore other;
        testing::WriteFileBytes(dir.File("Config.ini"), contents);
        other.Open(dir.File("Config.ini"), true);
        EXPECT_EQ(HandOverUpdate(other, dir.path(), "kelvari", processes),
                  HandoverResult::NoPendingUpdate);
        EXPECT_FALSE(MarkPackageActivable(other, true));
        ASSERT_TRUE(other.Save());
        EXPECT_EQ(testing::ReadFileBytes(dir.File("Config.ini")), contents);
    }
    EXPECT_TRUE(processes.launches.empty());
}

TEST_F(Handover, RecordingAPackageReplacesTheSectionAndSaves) {
    // Marking succeeds because a package is recorded. Recording a new package then replaces the
    // whole section, so no mark remains, and writes the file at once.
    ASSERT_TRUE(MarkPackageActivable(store, false));
    EXPECT_TRUE(RecordUpdatePackage(store, "{\"version\":\"1.5.0\"}"));
    EXPECT_EQ(testing::ReadFileBytes(dir.File("Config.ini")),
              "[updater]\r\npackage={\"version\":\"1.5.0\"}\r\n");
    // An empty package is refused and the stored one remains.
    EXPECT_FALSE(RecordUpdatePackage(store, ""));
    TextMap section;
    ASSERT_TRUE(store.GetSection(kUpdaterSection, section));
    EXPECT_EQ(section.GetText("package"), "{\"version\":\"1.5.0\"}");
}

}  // namespace
}  // namespace kelvari::app
