/*
 * Tests saving the order rows that still await an order to a per-account file and loading them
 * back, and how an account name becomes that file's path. SavePendingRows writes the rows it
 * keeps, or leaves no file when it keeps none. LoadPendingRows returns an empty list when the file
 * is absent.
 */
#include "core/parcel/pending_rows.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace kelvari::parcel {
namespace {

std::vector<std::string> Cells(std::string receiver, std::string status) {
    std::vector<std::string> cells(kOrderColumnCount);
    cells[kColumnNumber] = "1";
    cells[kColumnSender] = "王发货,13912345678,浙江省 杭州市 余杭区 文一西路1号,311100";
    cells[kColumnReceiver] = std::move(receiver);
    cells[kColumnStatus] = std::move(status);
    return cells;
}

TEST(PendingRows, OnlyRowsNotYetOrderedAreKeptAndReadBackWhole) {
    testing::TempDir dir;
    const std::string path = PendingRowsPath(dir.path(), "zhang01");
    OrderTable table;
    // Commas, quotes, a line break and empty cells all come back as they were.
    table.AppendRow(Cells("收件人,\"甲\"\r\n第二行", ""));
    table.AppendRow(Cells("已下单", "下单成功"));
    table.AppendRow(Cells("余额不足的", "余额不足"));
    const RowId lost = table.AppendRow(Cells("失败的", "失败:网络连接失败，请确认网络后重试！"));
    table.SetLostAnswer(lost, LostAnswer{1767225600, "yto,\"圆通\""});
    table.AppendRow(Cells("地址错的", "收货信息中未找到联系电话"));
    ASSERT_TRUE(SavePendingRows(table, path));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the owner may read and write the saved file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::vector<TableRow> rows = LoadPendingRows(path, kOrderColumnCount);
    // Five rows go in and three come back: rows with status 下单成功 or 收货信息中未找到联系电话 are not kept, and
    // the rest keep their order.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].cells, table.RowAt(0)->cells);
    EXPECT_EQ(rows[1].cells[kColumnReceiver], "余额不足的");
    EXPECT_EQ(rows[2].cells[kColumnReceiver], "失败的");
    // The mark of a request without an answer comes back with its row, and only there.
    EXPECT_FALSE(rows[1].lostAnswer.has_value());
    EXPECT_EQ(rows[2].lostAnswer, (LostAnswer{1767225600, "yto,\"圆通\""}));
    // The row carrying the answer mark still has one cell per order column.
    EXPECT_EQ(rows[2].cells.size(), static_cast<std::size_t>(kOrderColumnCount));

    // Nothing pending any more: the file goes.
    table.Clear();
    table.AppendRow(Cells("已下单", "下单成功"));
    ASSERT_TRUE(SavePendingRows(table, path));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(LoadPendingRows(path, kOrderColumnCount).empty());
}

TEST(PendingRows, TheAccountOnlyNamesAFileInsideTheFolder) {
    // An account name holding path steps still yields a file directly inside /run/pending, with a
    // name 36 characters long.
    const std::string a = PendingRowsPath("/run", "../../etc/passwd");
    const std::string b = PendingRowsPath("/run", "zhang01");
    EXPECT_EQ(std::filesystem::path(a).parent_path(), std::filesystem::path("/run/pending"));
    EXPECT_EQ(std::filesystem::path(a).filename().string().size(), 32u + 4u);
    EXPECT_NE(a, b);
    // The path for an account is repeatable, so a load can find the file a save wrote.
    EXPECT_EQ(b, PendingRowsPath("/run", "zhang01"));
}

}  // namespace
}  // namespace kelvari::parcel
