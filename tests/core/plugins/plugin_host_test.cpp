// PluginHost with the demo plugin's real library: loading, the slots, the block handed over,
// unloading, and the in-use count with the lock that other processes see.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "core/plugins/plugin_host.h"
#include "plugin_fixtures.h"
#include "support/temp_dir.h"

namespace kelvari::plugins {
namespace {

using testing::DemoLibrary;
using testing::IsMapped;

TEST(PluginHostTest, LoadsTheDemoPluginAndUnloadsItAgain) {
    const std::string library = DemoLibrary(1);
    ASSERT_FALSE(IsMapped(library));
    StateBlockPtr block = NewStateBlock("kelvari_demo");
    block->state = 5;  // loaded five times before: the plugin carries the count on
    PluginHost host;
    LoadedPlugin loaded = LoadPluginFile(library, host, block.get());
    ASSERT_TRUE(loaded.ok) << loaded.message;
    EXPECT_EQ(loaded.name, "kelvari_demo");
    EXPECT_EQ(loaded.state, 6);
    EXPECT_EQ(block->state, 6);
    EXPECT_TRUE(IsMapped(library));
    EXPECT_TRUE(host.IsLoaded());
    EXPECT_EQ(host.Block(), block.get());
    EXPECT_EQ(host.NameText(), "kelvari_demo");
    EXPECT_EQ(host.TitleText(), "演示插件");
    EXPECT_EQ(host.Version(), 1);
    EXPECT_EQ(host.StateValue(), 6);
    EXPECT_NE(host.GetProc("Release"), nullptr);
    EXPECT_EQ(host.GetProc("kelvari_plugin_missing"), nullptr);
    // strlen resolves through the C library the plugin uses; it is not the plugin's export.
    EXPECT_EQ(host.GetProc("strlen"), nullptr);

    host.ReleasePlugin();
    host.Destruct();
    EXPECT_FALSE(host.IsLoaded());
    EXPECT_EQ(host.GetProc("Release"), nullptr);
    EXPECT_EQ(host.Version(), 0);  // the defaults without a library
    EXPECT_EQ(host.NameText(), "");
    EXPECT_FALSE(IsMapped(library));
    EXPECT_EQ(block->state, 6);  // the block outlives the library
}

TEST(PluginHostTest, RefusedLoadsLeaveNothingLoaded) {
    kelvari::testing::TempDir dir;
    const std::string text = dir.File("not-a-library.so");
    kelvari::testing::WriteFileBytes(text, "PK\x03\x04 not a library");
    StateBlockPtr other = NewStateBlock("taobao_orders");
    const struct {
        std::string path;
        PluginStateBlock* block;
    } cases[] = {
        {text, nullptr},
        {dir.File("missing.so"), nullptr},
        {DemoLibrary(2), other.get()},  // the demo refuses a block made for another plugin
    };
    for (const auto& c : cases) {
        PluginHost host;
        LoadedPlugin loaded = LoadPluginFile(c.path, host, c.block);
        EXPECT_FALSE(loaded.ok) << c.path;
        EXPECT_FALSE(loaded.message.empty()) << c.path;
        EXPECT_FALSE(host.IsLoaded()) << c.path;
        EXPECT_FALSE(IsMapped(c.path)) << c.path;
    }
    EXPECT_EQ(other->state, 0);
}

TEST(PluginHostTest, InUseCountAndTheLockOtherProcessesSee) {
    kelvari::testing::TempDir dir;
    PluginHost host;
    host.SetUseLock(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto changeLock = [&dir] {
        int fd = -1;
        ChangeLock lock = TryLockForChange(dir.path(), fd);
        if (fd >= 0)
            close(fd);
        return lock;
    };
    EXPECT_FALSE(host.IsBusy());
    EXPECT_EQ(changeLock(), ChangeLock::kLocked);
    host.Acquire();
    host.Acquire();
    EXPECT_TRUE(host.IsBusy(2));
    EXPECT_FALSE(host.IsBusy(3));
    EXPECT_EQ(changeLock(), ChangeLock::kInUse);
    host.ReleaseUse();
    EXPECT_TRUE(host.IsBusy());
    EXPECT_EQ(changeLock(), ChangeLock::kInUse);
    host.ReleaseUse();
    EXPECT_FALSE(host.IsBusy());
    EXPECT_EQ(changeLock(), ChangeLock::kLocked);
    int fd = -1;
    EXPECT_EQ(TryLockForChange(dir.File("gone"), fd), ChangeLock::kMissing);
    EXPECT_EQ(fd, -1);

    // Many tasks taking and giving back the plugin at once leave the count at zero.
    std::vector<std::thread> tasks;
    for (int t = 0; t < 4; ++t) {
        tasks.emplace_back([&host] {
            for (int i = 0; i < 2000; ++i) {
                host.Acquire();
                host.ReleaseUse();
            }
        });
    }
    for (std::thread& task : tasks)
        task.join();
    EXPECT_FALSE(host.IsBusy());
    EXPECT_EQ(changeLock(), ChangeLock::kLocked);
}

}  // namespace
}  // namespace kelvari::plugins
