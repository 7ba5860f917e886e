// A full disk (a small tmpfs mounted by the test) under an export of a large order table and
// under a save of the settings: a clear failure, the old file intact, nothing left under the
// target's name.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/app/config_store.h"
#include "core/parcel/order_export.h"
#include "core/platform/files.h"
#include "support/temp_dir.h"

namespace kelvari::parcel {
namespace {

// A tmpfs of `size` bytes on a folder of its own, unmounted when the object goes, whatever the
// test did meanwhile.
class SmallDisk {
public:
    explicit SmallDisk(const char* size) {
        mountPoint_ = folder_.File("disk");
        std::filesystem::create_directory(mountPoint_);
        const std::string options = std::string("size=") + size + ",mode=0700";
        if (::mount("kelvari-full", mountPoint_.c_str(), "tmpfs", 0, options.c_str()) == 0)
            mounted_ = true;
        else
            error_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount2(mountPoint_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Error() const { return error_; }
    std::string File(const std::string& name) const { return mountPoint_ + "/" + name; }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(mountPoint_))
            names.push_back(entry.path().filename().string());
        return names;
    }

private:
    kelvari::testing::TempDir folder_;
    std::string mountPoint_;
    bool mounted_ = false;
    std::string error_;
};

// 4000 rows of some 150 bytes each: far more than the disk holds.
void FillLargeTable(OrderTable& table) {
    std::vector<TableRow> rows;
    for (int i = 0; i < 4000; ++i) {
        TableRow row;
        row.cells = {std::to_string(i + 1),
                     "YT" + std::to_string(900000000 + i),
                     "王发货,13912345678,浙江省 杭州市 余杭区 文一西路1号,311100",
                     "收件人" + std::to_string(i) + "," + std::to_string(13800000000LL + i) +
                         ",广东省 深圳市 福田区 幸福路" + std::to_string(i) + "号,518000",
                     "衣服",
                     "1",
                     "2.5",
                     "yto",
                     "2024-06-11 10:00:00",
                     "下单成功"};
        rows.push_back(std::move(row));
    }
    table.AppendRows(std::move(rows));
}

TEST(FullDisk, ExportsAndSettingsFailClearlyAndKeepTheOldFile) {
    SmallDisk disk("64k");
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.Error()
                     << "); the full-disk faults need root or CAP_SYS_ADMIN";

    OrderTable table;
    FillLargeTable(table);
    const std::string old = "旧的文件，不能丢\r\n";
    ExportOptions options;
    options.columns = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    options.titleMode = kTitlesWritten;
    options.separator = "\t";
    for (const char* name : {"orders.txt", "orders.csv", "orders.xls", "orders.xlsx"}) {
        SCOPED_TRACE(name);
        const std::string path = disk.File(name);
        platform::WriteFileAtomically(path, old);
        const ExportResult result = WriteTableExport(path, table, options);
        EXPECT_EQ(result.status, ExportResult::Status::kFailed);
        EXPECT_FALSE(result.message.empty());
        EXPECT_EQ(platform::ReadWholeFile(path), old);
        std::filesystem::remove(path);
        EXPECT_TRUE(disk.Names().empty());
    }

    // The settings: an old Config.ini, then a save of far more than fits.
    const std::string config = disk.File("Config.ini");
    {
        app::ConfigStore small;
        app::TextMap login;
        login.SetText("account", "zhang");
        small.SetSection("login", login);
        ASSERT_TRUE(small.Save(config));
    }
    const std::optional<std::string> before = platform::ReadWholeFile(config);
    ASSERT_TRUE(before.has_value());
    app::ConfigStore large;
    app::TextMap section;
    for (int i = 0; i < 20000; ++i)
        section.SetText("key" + std::to_string(i), std::string(40, 'v'));
    large.SetSection("big", section);
    EXPECT_FALSE(large.Save(config));
    EXPECT_EQ(platform::ReadWholeFile(config), before);
    EXPECT_EQ(disk.Names(), std::vector<std::string>{"Config.ini"});

    // Once there is room again the same save goes through.
    std::filesystem::remove(config);
    app::ConfigStore fits;
    ASSERT_TRUE(fits.Load(*before));
    EXPECT_TRUE(fits.Save(config));
    EXPECT_EQ(platform::ReadWholeFile(config), before);
}

}  // namespace
}  // namespace kelvari::parcel
