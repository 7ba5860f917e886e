// `cmake --install` of the build folder into a temporary root (prefix /usr, with DESTDIR): the
// tree holds exactly the programs and their desktop files, the programs answer --help without a
// display, the desktop entry, metainfo and man pages pass their tools, and the installed client
// keeps its files in the per-user folder.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
using kelvari::testing::TempDir;

namespace {

struct Outcome {
    int status = -1;
    std::string output;  // standard output and standard error
};

Outcome Shell(const std::string& command) {
    Outcome outcome;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return outcome;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        outcome.output.append(buffer, n);
    const int status = ::pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Every file and link under root, as paths relative to it.
std::set<std::string> TreeOf(const std::string& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory() || entry.is_symlink())
            files.insert(fs::relative(entry.path(), root).string());
    }
    return files;
}

class Install : public ::testing::Test {
protected:
    void SetUp() override {
        const char* build = std::getenv("KELVARI_BUILD_DIR");
        ASSERT_TRUE(build && *build) << "KELVARI_BUILD_DIR is not set";
        const Outcome installed =
            Shell("DESTDIR=" + Quote(root_.path()) + " " KELVARI_CMAKE_COMMAND " --install " +
                  Quote(build) + " --prefix /usr");
        ASSERT_EQ(installed.status, 0) << installed.output;
    }

    std::string Path(const std::string& inside) const { return root_.path() + "/" + inside; }

    // A program of the tree run as an installed one is: no display, no build folder settings.
    Outcome RunInstalled(const std::string& program, const std::string& arguments,
                         const std::string& home) const {
        return Shell(
            "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u KELVARI_HOME "
            "-u XDG_DATA_HOME -u KELVARI_BUILD_DIR HOME=" +
            Quote(home) + " " + Quote(Path("usr/bin/" + program)) + " " + arguments);
    }

    TempDir root_;
};

TEST_F(Install, TreeHoldsTheProgramsAndTheirDesktopFilesOnly) {
    std::set<std::string> expected = {
        "etc/default/kelvari-service",
        "usr/bin/kelvari-cli",
        "usr/bin/kelvari-service",
        "usr/lib/kelvari/demo-plugin/v1/kelvari_demo.so",
        "usr/lib/kelvari/demo-plugin/v2/kelvari_demo.so",
        "usr/lib/systemd/system/kelvari-service.service",
        "usr/share/bash-completion/completions/kelvari-cli",
        "usr/share/man/man1/kelvari-cli.1",
        "usr/share/man/man1/kelvari-service.1",
    };
    if (KELVARI_WITH_DESKTOP) {
        expected.insert({"usr/bin/kelvari", "usr/share/man/man1/kelvari.1",
                         "usr/share/applications/org.kelvari.Kelvari.desktop",
                         "usr/share/metainfo/org.kelvari.Kelvari.metainfo.xml",
                         "usr/share/icons/hicolor/scalable/apps/kelvari.svg"});
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
            expected.insert("usr/share/icons/hicolor/" + std::to_string(size) + "x" +
                            std::to_string(size) + "/apps/kelvari.png");
        }
    }
    // Nothing else: no test, benchmark, fuzzer or build tool.
    EXPECT_EQ(TreeOf(root_.path()), expected);
}

TEST_F(Install, ProgramsHelpAndDesktopFilesPassTheirChecks) {
    TempDir home;
    std::vector<std::string> programs = {"kelvari-cli", "kelvari-service"};
    if (KELVARI_WITH_DESKTOP)
        programs.push_back("kelvari");
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        const Outcome help = RunInstalled(program, "--help", home.path());
        EXPECT_EQ(help.status, 0) << help.output;
        EXPECT_EQ(help.output.rfind("Usage:", 0), 0u) << help.output;

        // The page renders without a warning and says what --help says.
        const std::string page = Quote(Path("usr/share/man/man1/" + program + ".1"));
        const Outcome warnings = Shell("groff -mandoc -Tutf8 -ww -z " + page);
        EXPECT_EQ(warnings.status, 0);
        EXPECT_EQ(warnings.output, "");
        const Outcome text = Shell("MANWIDTH=100 man -l " + page);
        EXPECT_EQ(text.status, 0) << text.output;
        EXPECT_NE(text.output.find(program + " - "), std::string::npos) << text.output;
    }

    const Outcome completion =
        Shell("bash -n " + Quote(Path("usr/share/bash-completion/completions/kelvari-cli")));
    EXPECT_EQ(completion.status, 0) << completion.output;

    if (KELVARI_WITH_DESKTOP) {
        const Outcome entry =
            Shell("desktop-file-validate " +
                  Quote(Path("usr/share/applications/org.kelvari.Kelvari.desktop")));
        EXPECT_EQ(entry.status, 0) << entry.output;
        EXPECT_EQ(entry.output, "");
        const Outcome metainfo =
            Shell("appstreamcli validate --no-net --strict " +
                  Quote(Path("usr/share/metainfo/org.kelvari.Kelvari.metainfo.xml")));
        EXPECT_EQ(metainfo.status, 0) << metainfo.output;
    }
}

TEST_F(Install, InstalledClientKeepsItsFilesInThePerUserFolder) {
    // Even where it could write beside itself (this tree is the test's own): the plugin list
    // opens the run folder before it asks the (absent) service.
    TempDir home;
    const std::set<std::string> before = TreeOf(root_.path());
    const Outcome listed =
        RunInstalled("kelvari-cli", "plugins list --api http://127.0.0.1:1/v2", home.path());
    EXPECT_NE(listed.status, 0) << listed.output;
    EXPECT_TRUE(fs::is_directory(home.path() + "/.local/share/kelvari")) << listed.output;
    EXPECT_EQ(TreeOf(root_.path()), before);
}

}  // namespace
