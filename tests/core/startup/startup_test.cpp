/*
 * Tests startup. ReadAgentName takes the agent name from an installer's product name.
 * RunStartupRoutine fills AppGlobals from a StartupEnvironment and then either shows the login
 * window or ends after handing over to the updater. RunStartupTask asks a service for agent
 * details and newer releases. The StartupRoutine fixture makes program and run folders in a temp
 * dir and registers this copy as process 42 in FakeProcesses, so any launch is recorded instead of
 * started. Installing the fatal-error handler is counted, which shows whether the routine went
 * past the update check.
 */
#include "core/startup/startup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/api/cipher.h"
#include "core/platform/files.h"
#include "support/fake_processes.h"
#include "support/pe_image.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace kelvari::startup {
namespace {

using testing::ReadFileBytes;
using testing::WriteFileBytes;

TEST(Startup, AgentNameIsTheInstallersProductNameWithoutTheProductWord) {
    testing::TempDir dir;
    struct Case {
        const char* productName;
        const char* agent;
    };
    // Every occurrence of "Kelvari" is removed wherever it stands, so "KelvariAKelvariB" gives
    // "AB"; the match is case-sensitive, so "kelvari" stays.
    for (const Case& c :
         {Case{"Kelvari", ""}, Case{"星辰Kelvari", "星辰"}, Case{"KelvariAKelvariB", "AB"},
          Case{"kelvari", "kelvari"}, Case{"", ""}}) {
        WriteFileBytes(dir.File("uninst.exe"), testing::PeWithProductName(c.productName));
        EXPECT_EQ(ReadAgentName(dir.File("uninst.exe")), c.agent) << c.productName;
    }
    // A missing file and a file with only "MZ" text both give an empty name instead of an error.
    EXPECT_EQ(ReadAgentName(dir.File("missing.exe")), "");
    WriteFileBytes(dir.File("text.exe"), "MZ but nothing more");
    EXPECT_EQ(ReadAgentName(dir.File("text.exe")), "");
}

// A program folder with this copy running from it, and a run directory for Config.ini and logs.
class StartupRoutine : public ::testing::Test {
protected:
    void SetUp() override {
        program = dir.File("program");
        run = dir.File("run");
        platform::MakeFolders(program);
        platform::MakeFolders(run);
        // A single running copy from the program folder; the update test adds a second one to
        // change the outcome.
        processes.Add(42, "kelvari", program + "/kelvari");
        environment.runDirectory = run;
        environment.programFolder = program;
        environment.executableName = "kelvari";
        environment.processes = &processes;
        // The handler is counted instead of installed.
        environment.installFatalErrorHandler = [this] { ++handlersInstalled; };
    }

    testing::TempDir dir;
    std::string program, run;
    testing::FakeProcesses processes;
    StartupEnvironment environment;
    int handlersInstalled = 0;
};

TEST_F(StartupRoutine, PreparesEverythingBeforeTheLoginWindow) {
    WriteFileBytes(program + "/uninst.exe", testing::PeWithProductName("星辰Kelvari"));
    WriteFileBytes(run + "/Config.ini", "[login]\r\naccount=demo1\r\n");
    WriteFileBytes(run + "/old-setup.exe", "old");
    WriteFileBytes(dir.File("keep.txt"), "keep");
    // The first argument names a file in the run folder, which the routine deletes before the
    // login window.
    environment.arguments = {run + "/old-setup.exe", "-N"};
    AppGlobals globals;
    EXPECT_EQ(RunStartupRoutine(globals, environment), StartupOutcome::ShowLoginWindow);
    EXPECT_EQ(handlersInstalled, 1);
    EXPECT_FALSE(std::filesystem::exists(run + "/old-setup.exe"));
    // A file outside the program and run folders is left untouched.
    EXPECT_EQ(ReadFileBytes(dir.File("keep.txt")), "keep");
    EXPECT_EQ(globals.agent.Name(), "星辰");
    // The routine stores the configured base URL with a trailing slash.
    EXPECT_EQ(globals.api.BaseUrl(), api::ConfiguredBaseUrl() + "/");
    app::TextMap login;
    EXPECT_TRUE(globals.config.GetSection("login", login));
    EXPECT_EQ(globals.config.RememberedPath(), run + "/Config.ini");
    EXPECT_EQ(globals.log.Folder(), run + "/logs/");
    // With no update recorded in Config.ini, nothing is launched.
    EXPECT_TRUE(processes.launches.empty());

    // Shut-down writes both files.
    globals.log.LogInfo("started");
    app::TextMap extra;
    extra.SetText("account", "demo2");
    globals.config.SetSection("login", extra);
    // ShutDown writes Config.ini as CRLF sections and writes the logged line to the current log
    // file.
    globals.ShutDown();
    EXPECT_EQ(ReadFileBytes(run + "/Config.ini"), "[login]\r\naccount=demo2\r\n");
    EXPECT_NE(ReadFileBytes(globals.log.CurrentFilePath()).find("started"), std::string::npos);
}

TEST_F(StartupRoutine, NothingOrAFolderAsFirstArgumentDeletesNothing) {
    platform::MakeFolders(dir.File("folder"));
    for (std::vector<std::string> arguments :
         {std::vector<std::string>{}, {""}, {dir.File("folder")}, {dir.File("missing")}}) {
        environment.arguments = arguments;
        AppGlobals globals;
        EXPECT_EQ(RunStartupRoutine(globals, environment), StartupOutcome::ShowLoginWindow);
        EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder")));
        EXPECT_EQ(globals.agent.Name(), "");  // no uninst.exe
    }
}

TEST_F(StartupRoutine, OnlyAFileOfTheProgramOrRunFolderIsDeleted) {
    // A spreadsheet dropped on the launcher arrives as the first argument: it stays. So does a
    // name that leads out of the folders through "..".
    WriteFileBytes(dir.File("orders.xlsx"), "mine");
    WriteFileBytes(program + "/old-setup.exe", "old");
    // The second path resolves through ".." to the same file outside both folders, so it is kept
    // as well.
    for (const std::string& kept : {dir.File("orders.xlsx"), run + "/../orders.xlsx"}) {
        environment.arguments = {kept};
        AppGlobals globals;
        EXPECT_EQ(RunStartupRoutine(globals, environment), StartupOutcome::ShowLoginWindow);
        EXPECT_EQ(ReadFileBytes(dir.File("orders.xlsx")), "mine") << kept;
    }
    environment.arguments = {program + "/old-setup.exe"};
    AppGlobals globals;
    RunStartupRoutine(globals, environment);
    EXPECT_FALSE(std::filesystem::exists(program + "/old-setup.exe"));
}

TEST_F(StartupRoutine, RecordedUpdateIsHandedOverWithoutAWindow) {
    // A package recorded in the updater section makes the routine launch Updater.exe from the
    // program folder and end.
    WriteFileBytes(run + "/Config.ini", "[updater]\r\npackage=pkg-1.4.0\r\n");
    WriteFileBytes(program + "/Updater.exe", "#!/bin/sh\n");
    WriteFileBytes(run + "/old-setup.exe", "old");
    environment.arguments = {run + "/old-setup.exe"};
    {
        AppGlobals globals;
        EXPECT_EQ(RunStartupRoutine(globals, environment), StartupOutcome::EndWithoutWindow);
        EXPECT_EQ(handlersInstalled, 0);  // the routine ended right after the hand-over
    }
    ASSERT_EQ(processes.launches.size(), 1u);
    EXPECT_EQ(processes.launches[0].first, program + "/Updater.exe");
    // old-setup.exe survives because the routine ended before it deleted the first argument.
    EXPECT_TRUE(std::filesystem::exists(run + "/old-setup.exe"));
    // Before ending, the routine appends activable=true to the updater section.
    EXPECT_EQ(ReadFileBytes(run + "/Config.ini"),
              "[updater]\r\npackage=pkg-1.4.0\r\nactivable=true\r\n");

    // With a second copy running from the same folder the program starts as usual.
    processes.Add(43, "kelvari", program + "/kelvari");
    AppGlobals globals;
    // With process 43 running from the same folder, nothing further is launched and the routine
    // goes on to delete old-setup.exe.
    EXPECT_EQ(RunStartupRoutine(globals, environment), StartupOutcome::ShowLoginWindow);
    EXPECT_EQ(processes.launches.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(run + "/old-setup.exe"));
}

TEST(StartupTask, LooksUpTheAgentAndRecordsANewerRelease) {
    // The service runs as a separate demo process; the admin command registers the agent and
    // publishes releases.
    testing::ServiceProcess service({.demo = true});
    ASSERT_TRUE(service.Started()) << service.Error();
    testing::TempDir dir;
    // A one-pixel PNG as the agent's icon.
    const std::string png = api::Base64Decode(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5Erk"
        "Jggg==");
    WriteFileBytes(dir.File("icon.png"), png);
    auto agent = service.Admin({"set-agent", "--name", "xingchen", "--url", "https://xc.example",
                                "--qq", "客服:1001", "--icon", dir.File("icon.png")});
    ASSERT_EQ(agent.exitCode, 0) << agent.output;

    AppGlobals globals;
    globals.config.Open(dir.File("Config.ini"), true);
    globals.api.SetBaseUrl(service.BaseUrl());
    globals.agent.SetName("xingchen");
    RunStartupTask(globals);
    api::AgentInfo info = globals.agent.Get();
    EXPECT_EQ(info.name, "xingchen");
    EXPECT_EQ(info.webAddress, "https://xc.example");
    EXPECT_EQ(info.qq, "客服:1001");
    EXPECT_EQ(info.icon, png);
    // No release newer than this version: nothing is recorded.
    EXPECT_EQ(ReadFileBytes(dir.File("Config.ini")), "");

    auto release = service.Admin({"publish-release", "--version", "1.4.0", "--package",
                                  "{\"url\":\"http://127.0.0.1/p.zip\"}"});
    ASSERT_EQ(release.exitCode, 0) << release.output;
    // An unknown agent name makes the lookup fail, while the release check still runs.
    globals.agent.SetName("nobody-by-that-name");
    RunStartupTask(globals);
    EXPECT_EQ(globals.agent.Get().webAddress, "https://xc.example");  // a failed lookup keeps it
    // The published package text is written unchanged as the updater section's package value.
    EXPECT_EQ(ReadFileBytes(dir.File("Config.ini")),
              "[updater]\r\npackage={\"url\":\"http://127.0.0.1/p.zip\"}\r\n");
}

}  // namespace
}  // namespace kelvari::startup
