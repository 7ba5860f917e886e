// Unpacking and installing plugin packages: entries that would leave the plugins folder or
// replace what is not theirs are refused before anything is written, a package that fails
// half-way leaves nothing behind, and the previous installation comes back when the new one
// cannot be activated.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/plugins/package_install.h"
#include "core/plugins/plugin_folder.h"
#include "core/plugins/plugin_host.h"
#include "plugin_fixtures.h"
#include "support/temp_dir.h"

namespace kelvari::plugins {
namespace {

namespace fs = std::filesystem;
using kelvari::testing::ReadFileBytes;
using kelvari::testing::TempDir;
using kelvari::testing::WriteFileBytes;
using testing::DemoLibrary;
using testing::Tree;
using testing::WriteZip;
using testing::ZipEntry;
using Strings = std::vector<std::string>;

// Each case gets a fresh root that holds only plugins/unpack. It passes when UnpackArchive fails
// with a message and neither that tree nor the shared outside folder gains a single entry. The
// cases that put a harmless entry first therefore show that every entry is checked before the
// first write.
TEST(UnpackArchiveTest, UnsafeEntriesAreRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    // A folder outside every case root; the absolute and link entries aim at it, so anything
    // written there shows an escape.
    const std::string outside = dir.File("outside");
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        // Default limits unless a case sets one; the last two cases each go one step over a bound,
        // 2000 bytes against 1000 and three entries against two.
        PluginLimits limits;
    };
    const std::vector<Case> cases = {
        {"parent", {{"ok.txt", "fine"}, {"../x", "escaped"}}},
        {"parent inside", {{"a/../../x", "escaped"}}},
        {"backslash parent", {{"a\\..\\..\\x", "escaped"}}},
        {"absolute", {{outside + "/abs.txt", "escaped"}}},
        {"drive", {{"C:/x", "escaped"}}},
        {"link", {{"ok.txt", "fine"}, {"link", outside, ZipEntry::kLink}, {"link/x", "through"}}},
        {"record", {{std::string(kRecordFileName), "name=taobao_orders\nlibrary=x.so\n"}}},
        {"control", {{"a\nb", "odd"}}},
        {"too big", {{"big.bin", std::string(2000, 'x')}}, {.maxUnpackedBytes = 1000}},
        {"too many", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, {.maxEntries = 2}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root = dir.File("case" + std::to_string(++n));
        const std::string target = root + "/plugins/unpack";
        fs::create_directories(target);
        fs::create_directories(outside);
        const std::string archive = dir.File("case" + std::to_string(n) + ".zip");
        ASSERT_TRUE(WriteZip(archive, c.entries));

        UnpackResult result = UnpackArchive(archive, target, c.limits);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.message.empty());
        // Tree lists paths sorted, so exactly these two mean nothing was created under the root.
        EXPECT_EQ(Tree(root), (Strings{"plugins", "plugins/unpack"}));
        EXPECT_EQ(Tree(outside), Strings{});
    }
}

TEST(UnpackArchiveTest, AGoodArchiveUnpacksWithItsFolders) {
    TempDir dir;
    const std::string archive = dir.File("good.zip");
    ASSERT_TRUE(WriteZip(archive, {{"kelvari_demo.so", "library"},
                                   {"data/", "", ZipEntry::kFolder},
                                   {"data/x.txt", "x"},
                                   {"docs/readme.txt", "read me"},
                                   {"docs\\windows.txt", "made on Windows"}}));
    const std::string target = dir.File("unpack");
    fs::create_directories(target);
    UnpackResult result = UnpackArchive(archive, target, {});
    ASSERT_TRUE(result.ok) << result.message;
    // The explicit folder entry, the implied docs folder and the backslash-separated name all end
    // up as ordinary folders and files, with the backslash read as a separator.
    EXPECT_EQ(Tree(target), (Strings{"data", "data/x.txt", "docs", "docs/readme.txt",
                                     "docs/windows.txt", "kelvari_demo.so"}));
    EXPECT_EQ(ReadFileBytes(target + "/docs/readme.txt"), "read me");
    EXPECT_EQ(ReadFileBytes(target + "/docs/windows.txt"), "made on Windows");
    struct stat st {};
    ASSERT_EQ(stat((target + "/kelvari_demo.so").c_str(), &st), 0);
    // Unpacked files are expected at mode 0644, readable by everyone and writable only by the
    // owner.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // Unpacking again into the same folder writes nothing twice.
    EXPECT_FALSE(UnpackArchive(archive, target, {}).ok);
}

// Installs into a temporary run/plugins folder as plugin id 4, activates through a PluginHost that
// it owns, and records every library it was asked to activate.
class InstallPackageTest : public ::testing::Test {
protected:
    // Loads the installed library as the demo plugin, as the catalogue does.
    bool Activate(const std::string& library) {
        // Recorded before loading, so a failed activation still shows in `activated`.
        activated.push_back(library);
        // The host is emptied first, so after the call it holds at most the newly installed
        // library.
        host.Destruct();
        return LoadPluginFile(library, host, nullptr).ok;
    }

    InstallOutcome Install(const std::string& package) {
        host.Destruct();  // the catalogue lets go of a plugin before it replaces it
        // The plugins folder, id 4 and the name kelvari_demo: the install lands in plugins/4, and
        // FindInstalled finds it by that name.
        PackageTarget target{plugins, 4, "kelvari_demo", {}};
        return InstallPackage(package, target,
                              [this](const std::string& library) { return Activate(library); });
    }

    std::string Zip(const std::string& name, const std::vector<ZipEntry>& entries,
                    bool stored = false) {
        const std::string path = dir.File(name);
        EXPECT_TRUE(WriteZip(path, entries, stored));
        return path;
    }

    TempDir dir;
    // The test never creates this folder; the first install must create it.
    const std::string plugins = dir.File("run/plugins");
    // Both builds are read once; an empty string means the demo library was not built, which the
    // first test checks.
    const std::string v1 = ReadFileBytes(DemoLibrary(1));
    const std::string v2 = ReadFileBytes(DemoLibrary(2));
    PluginHost host;
    Strings activated;
};

TEST_F(InstallPackageTest, InstallsReplacesAndRemoves) {
    ASSERT_FALSE(v1.empty());
    const std::string package =
        Zip("4.zip", {{"kelvari_demo.so", v1}, {"help/README.txt", "演示插件"}});
    InstallOutcome first = Install(package);
    ASSERT_TRUE(first.ok) << first.message;
    // An archive's library keeps its own file name inside the id's folder.
    EXPECT_EQ(first.library, plugins + "/4/kelvari_demo.so");
    EXPECT_EQ(activated, Strings{first.library});
    EXPECT_EQ(host.Version(), 1);
    // Besides the archive's own entries, the folder gains .kelvari-plugin.
    EXPECT_EQ(Tree(plugins), (Strings{"4", "4/.kelvari-plugin", "4/help", "4/help/README.txt",
                                      "4/kelvari_demo.so"}));
    // A successful install deletes its archive, while a failed one keeps it, as the next test
    // checks.
    EXPECT_FALSE(fs::exists(package));  // the archive goes once it is unpacked
    std::optional<InstalledPlugin> found = FindInstalled(plugins, "kelvari_demo");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, 4);
    EXPECT_EQ(found->library, first.library);
    EXPECT_FALSE(FindInstalled(plugins, "taobao_orders"));

    // A bare library takes the place of the archive's files.
    const std::string bare = dir.File("4.so");
    WriteFileBytes(bare, v2);
    // A file without a .zip ending is installed as the library itself, under its own name 4.so.
    InstallOutcome second = Install(bare);
    ASSERT_TRUE(second.ok) << second.message;
    EXPECT_EQ(host.Version(), 2);
    // The earlier help folder and library are gone, so an install replaces the whole folder
    // instead of adding to it.
    EXPECT_EQ(Tree(plugins), (Strings{"4", "4/.kelvari-plugin", "4/4.so"}));
    EXPECT_EQ(FindInstalled(plugins, "kelvari_demo")->library, plugins + "/4/4.so");

    host.Destruct();
    EXPECT_TRUE(RemovePackage(plugins, 4).ok);
    EXPECT_EQ(Tree(plugins), Strings{});
    EXPECT_TRUE(RemovePackage(plugins, 4).ok);  // nothing left to remove
}

TEST_F(InstallPackageTest, FailedInstallsLeaveThePreviousOneAsItWas) {
    // Version 1 is installed first, so each failure below can be checked against it.
    ASSERT_TRUE(Install(Zip("4.zip", {{"kelvari_demo.so", v1}})).ok);
    const Strings before = Tree(plugins);

    // A damaged entry after a good one: the unpack fails half-way.
    const std::string damaged =
        Zip("damaged.zip", {{"kelvari_demo.so", v2}, {"notes.txt", "hello hello hello"}}, true);
    std::string bytes = ReadFileBytes(damaged);
    const std::size_t at = bytes.find("hello hello hello");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'j';
    WriteFileBytes(damaged, bytes);

    const struct {
        const char* what;
        std::string package;
    } cases[] = {
        {"damaged", damaged},
        {"no library", Zip("readme.zip", {{"README.txt", "no plugin here"}})},
        {"two libraries", Zip("two.zip", {{"kelvari_demo.so", v2}, {"other.so", v2}})},
        {"upper-case ZIP is no archive", Zip("plugin.ZIP", {{"kelvari_demo.so", v2}})},
        {"not loadable", Zip("broken.zip", {{"kelvari_demo.so", "not a library"}})},
        {"unsafe", Zip("unsafe.zip", {{"kelvari_demo.so", v2}, {"../escape.txt", "x"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InstallOutcome outcome = Install(c.package);
        EXPECT_FALSE(outcome.ok);
        EXPECT_FALSE(outcome.message.empty());
        EXPECT_EQ(Tree(plugins), before);  // no work folder either
        EXPECT_EQ(ReadFileBytes(plugins + "/4/kelvari_demo.so"), v1);
        EXPECT_TRUE(fs::exists(c.package));  // a failed package stays where it was
    }
    // The unsafe case's escaping entry never reached the folder above plugins.
    EXPECT_FALSE(fs::exists(dir.File("run/plugins/../escape.txt")));
    // An empty package path fails too.
    EXPECT_FALSE(Install("").ok);
}

TEST_F(InstallPackageTest, APluginAnotherProcessHoldsIsNeitherReplacedNorRemoved) {
    ASSERT_TRUE(Install(Zip("4.zip", {{"kelvari_demo.so", v1}})).ok);
    const Strings before = Tree(plugins);
    // What a process holding the plugin has: a shared lock on its folder.
    const int held = open((plugins + "/4").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // The shared lock lasts until `held` is closed; install and remove must notice it and report
    // inUse instead of touching the folder.
    ASSERT_EQ(flock(held, LOCK_SH), 0);

    const std::string update = Zip("update.zip", {{"kelvari_demo.so", v2}});
    InstallOutcome replaced = Install(update);
    EXPECT_FALSE(replaced.ok);
    // inUse tells a held folder apart from other failures.
    EXPECT_TRUE(replaced.inUse);
    InstallOutcome removed = RemovePackage(plugins, 4);
    EXPECT_FALSE(removed.ok);
    EXPECT_TRUE(removed.inUse);
    EXPECT_EQ(Tree(plugins), before);
    EXPECT_EQ(ReadFileBytes(plugins + "/4/kelvari_demo.so"), v1);

    // Closing the only descriptor releases the flock, so the same update now goes through.
    close(held);
    EXPECT_TRUE(Install(update).ok);
    EXPECT_EQ(ReadFileBytes(plugins + "/4/kelvari_demo.so"), v2);
}

TEST(PluginFolderTest, StaleWorkFoldersGoButHeldOnesStay) {
    TempDir dir;
    const std::string plugins = dir.File("plugins");
    // A leftover work folder that no WorkFolder object holds, with a half-written file inside.
    fs::create_directories(plugins + "/.work-4-abcdef/files");
    WriteFileBytes(plugins + "/.work-4-abcdef/files/half.so", "half");
    {
        // A live WorkFolder for id 5 in the same plugins folder.
        WorkFolder held(plugins, 5);
        ASSERT_TRUE(held.Ok());
        RemoveStaleWork(plugins);
        // Only the held folder is left; its name is whatever WorkFolder chose, so it is read back
        // from Path().
        EXPECT_EQ(Tree(plugins), Strings{fs::path(held.Path()).filename().string()});
    }
    // Leaving the scope removed the held folder as well.
    EXPECT_EQ(Tree(plugins), Strings{});
}

}  // namespace
}  // namespace kelvari::plugins
