// The card's texts: sizes, download percentages, messages; the package kind by its name; the
// state block's memory.
#include <gtest/gtest.h>

#include <cstring>

#include "core/plugins/package_install.h"
#include "core/plugins/plugin_record.h"

namespace kelvari::plugins {
namespace {

// Each unit is 1024 of the one before. 1536 bytes gives 1.5KB, and a whole quotient, such as 1024
// or 2^50, prints with no decimals.
TEST(FormatSizeTest, UnitsAndShortestDecimals) {
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0B"},
        {1023, "1023B"},
        {1024, "1KB"},
        {1536, "1.5KB"},
        {1048575, "1024KB"},  // 1023.999 rounds up but stays in its unit
        {1048576, "1MB"},
        {1288490189, "1.2GB"},
        {3650722201, "3.4GB"},
        {1099511627776LL * 1024, "1PB"},
        {1099511627776LL * 1024 * 2048, "2048PB"},  // no unit after PB
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
}

// Status is a bit set. When the update bit is set along with the installed bit, the card names the
// offered version rather than the installed one.
TEST(StateTextTest, TheCardNamesTheInstalledOrOfferedVersion) {
    const struct {
        std::uint32_t status;
        std::int32_t installed, offered;
        const char* text;
    } cases[] = {
        {kNotInstalled, 0, 3, "未安装"},
        {kInstalled, 2, 2, "已安装 v2"},
        {kInstalled, 0, 2, "已安装"},  // a library that names no version
        {kInstalled | kUpdateAvailable, 1, 4, "可更新到 v4"},
    };
    for (const auto& c : cases) {
        PluginRecord record;
        record.status = c.status;
        record.installedVersion = c.installed;
        record.version = c.offered;
        EXPECT_EQ(StateText(record), c.text) << c.text;
    }
}

// The fraction is rounded to two decimals before it becomes a percent. 4970/5000 is 0.994, which
// gives 99, while 4996/5000 is 0.9992, which rounds to 1.00 and so gives 100. A zero total yields
// 0 rather than dividing.
TEST(DownloadPercentTest, FractionRoundedToTwoDecimals) {
    const struct {
        std::int64_t done, total;
        int percent;
    } cases[] = {
        {1234, 5000, 25}, {2500, 5000, 50}, {5000, 5000, 100}, {4996, 5000, 100},  // 0.9992
        {4970, 5000, 99}, {0, 5000, 0},     {10, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DownloadPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
    // DownloadedText wraps the same percent, 25 for 1234/5000, in the card's text.
    EXPECT_EQ(DownloadedText(1234, 5000), "已下载25%");
}

// The plugin's title is set in corner brackets, and the two messages differ only in the action
// named at the end.
TEST(InUseMessageTest, NamesThePluginAndTheAction) {
    EXPECT_EQ(InUseUpdateMessage("演示插件"), "『演示插件』插件正在使用，请任务结束后再进行更新！");
    EXPECT_EQ(InUseRemoveMessage("演示插件"), "『演示插件』插件正在使用，请任务结束后再进行卸载！");
}

// Only the last path component is searched, with either a slash or a backslash ending a folder.
// The case of the extension is kept as written.
TEST(PackageExtensionTest, TextAfterTheLastDotOfTheFileName) {
    const struct {
        const char* path;
        const char* extension;
    } cases[] = {
        {"/run/plugins/4.zip", "zip"},
        {"plugin.ZIP", "ZIP"},  // not "zip": such a package is taken for a library
        {"/run/plugins/kelvari_demo.so", "so"},
        {"/run/plugins/package", ""},
        {"/run/v1.2/package", ""},  // a dot of a folder does not count
        {"C:\\run\\v1.2\\demo.zip", "zip"},
        {"archive.tar.zip", "zip"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PackageExtension(c.path), c.extension) << c.path;
}

// An empty name leaves the block's name pointer null, and StateBlockName reads a null pointer back
// as empty text.
TEST(StateBlockTest, ZeroFilledWithAHeapCopyOfTheName) {
    StateBlockPtr block = NewStateBlock("kelvari_demo");
    ASSERT_TRUE(block);
    EXPECT_EQ(block->state, 0);
    ASSERT_NE(block->name, nullptr);
    EXPECT_STREQ(block->name, "kelvari_demo");
    EXPECT_EQ(StateBlockName(block.get()), "kelvari_demo");

    StateBlockPtr unnamed = NewStateBlock("");
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->name, nullptr);
    EXPECT_EQ(StateBlockName(unnamed.get()), "");
}

}  // namespace
}  // namespace kelvari::plugins
