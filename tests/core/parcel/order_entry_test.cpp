#include "core/parcel/order_entry.h"

#include <gtest/gtest.h>

#include <optional>
#include <stop_token>

namespace kelvari::parcel {
namespace {

// Column texts of every row, from column 0 to `last`.
std::vector<std::vector<std::string>> Cells(const OrderTable& table, int last) {
    std::vector<std::vector<std::string>> out;
    for (const TableRow& row : table.ReadRows(0, table.RowCount()))
        out.emplace_back(row.cells.begin(), row.cells.begin() + last + 1);
    return out;
}

// The row ranges of the insertions a view was told of.
std::vector<std::pair<int, int>> Insertions(const std::vector<TableChange>& changes) {
    std::vector<std::pair<int, int>> out;
    for (const TableChange& change : changes) {
        EXPECT_EQ(change.kind, TableChange::Kind::kRowsInserted);
        out.emplace_back(change.firstRow, change.lastRow);
    }
    return out;
}

// How a job is asked to stop: by the guard's token, or by its progress callback.
enum class StopWay { kToken, kProgress };

TEST(AddReceiverLines, AppendsTheLinesLastFirstTrimmedAndNumbered) {
    OrderTable table;
    table.AppendRow({"1", "", "old"});
    const ReceiverBatch batch{"寄件人,1,地址,000000", "衣服", "2", "yuantong"};
    const auto lines = SplitEntryLines("A,1,a\r\n  \r\n\tB,2,b \r\nC,3,c");
    EXPECT_EQ(AddReceiverLines(table, batch, lines), 3);

    ASSERT_EQ(table.RowCount(), 4);
    EXPECT_EQ(table.CellText(1, kColumnReceiver), "C,3,c");
    EXPECT_EQ(table.CellText(2, kColumnReceiver), "B,2,b");
    EXPECT_EQ(table.CellText(3, kColumnReceiver), "A,1,a");
    for (int row = 1; row < 4; ++row) {
        EXPECT_EQ(table.CellText(row, kColumnNumber), std::to_string(row + 1));
        EXPECT_EQ(table.CellText(row, kColumnSender), batch.sender);
        EXPECT_EQ(table.CellText(row, kColumnGoods), "衣服");
        EXPECT_EQ(table.CellText(row, kColumnWeight), "2");
        EXPECT_EQ(table.CellText(row, kColumnCompany), "yuantong");
        EXPECT_EQ(table.CellText(row, kColumnStatus), "");
    }
}

// A long entry reaches the view in a few steps, numbered on across them, while progress counts
// every line.
TEST(AddReceiverLines, ALongEntryArrivesInStepsWithItsProgress) {
    OrderTable table;
    table.AppendRow({"1", "", "old"});
    std::vector<TableChange> changes;
    table.Subscribe([&](const TableChange& change) { changes.push_back(change); });
    const int count = 2 * static_cast<int>(kEntryAppendStep) + 452;
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(i == 7 ? "   " : "R" + std::to_string(i));
    std::vector<std::uint64_t> progress;
    const int added = AddReceiverLines(table, {}, lines, {}, [&](std::uint64_t done, auto total) {
        EXPECT_EQ(total, static_cast<std::uint64_t>(count));
        progress.push_back(done);
        return true;
    });

    EXPECT_EQ(added, count - 1);
    const int step = static_cast<int>(kEntryAppendStep);
    EXPECT_EQ(Insertions(changes),
              (std::vector<std::pair<int, int>>{
                  {1, step}, {step + 1, 2 * step}, {2 * step + 1, count - 1}}));
    ASSERT_EQ(progress.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(progress[i], static_cast<std::uint64_t>(i + 1));
    ASSERT_EQ(table.RowCount(), count);
    for (int row = 1; row < count; ++row) {
        ASSERT_EQ(table.CellText(row, kColumnNumber), std::to_string(row + 1));
        const int line = count - row - (row > count - 8 ? 1 : 0);
        ASSERT_EQ(table.CellText(row, kColumnReceiver), "R" + std::to_string(line)) << row;
    }
}

// A stop asked for while the second line is told: the callback's refusal keeps only the row of
// the first (the last line), the token also lets the second be made; no further line is looked
// at. A token stopped before the walk makes no row.
TEST(AddReceiverLines, AStopEndsTheWalkBeforeTheNextLine) {
    const std::vector<std::string> lines = {"A", "B", "C", "D"};
    for (StopWay way : {StopWay::kToken, StopWay::kProgress}) {
        SCOPED_TRACE(way == StopWay::kToken ? "token" : "progress");
        OrderTable table;
        std::stop_source stop;
        std::vector<std::uint64_t> told;
        const int added = AddReceiverLines(table, {}, lines, stop.get_token(),
                                           [&](std::uint64_t done, std::uint64_t) {
                                               told.push_back(done);
                                               if (done < 2)
                                                   return true;
                                               if (way == StopWay::kProgress)
                                                   return false;
                                               stop.request_stop();
                                               return true;
                                           });
        EXPECT_EQ(told, (std::vector<std::uint64_t>{1, 2}));
        std::vector<std::vector<std::string>> rows = {{"1", "", "", "D"}};
        if (way == StopWay::kToken)
            rows.push_back({"2", "", "", "C"});
        EXPECT_EQ(added, static_cast<int>(rows.size()));
        EXPECT_EQ(Cells(table, kColumnReceiver), rows);
    }
    OrderTable table;
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_EQ(AddReceiverLines(table, {}, lines, stopped.get_token()), 0);
    EXPECT_EQ(table.RowCount(), 0);
}

TEST(PasteRows, SplitsSpreadsheetCellsAtTabsElseAtTheFirstSeparatorFoundInTheText) {
    struct Case {
        std::string text;
        std::vector<std::vector<std::string>> rows;  // columns 2 to 5
    };
    const Case cases[] = {
        // A comma and no bar: every line at ",".
        {"a,b,c,d,e\r\nf\r\n\r\n", {{"a", "b", "c", "d"}, {"f", "", "", ""}}},
        // A bar anywhere wins over commas, and over tabs that not every line holds.
        {"s,1,x\ta| r \r\nq|w", {{"s,1,x\ta", "r", "", ""}, {"q", "w", "", ""}}},
        {"x\ty\n", {{"x", "y", "", ""}}},
        // Cells copied from a spreadsheet: every line holds tabs, so commas stay inside their
        // cells; empty cells keep their place, a row of empty cells is no row.
        {"王发货,13912345678,杭州,311100\t张三,13800000001,深圳,000000\t衣服\t2\r\n"
         "\t\t\t\r\n"
         "\t李四,13900000002,广州,000000\t\t1\r\n",
         {{"王发货,13912345678,杭州,311100", "张三,13800000001,深圳,000000", "衣服", "2"},
          {"", "李四,13900000002,广州,000000", "", "1"}}},
        {"s|a,b\tc\r\nq\tw,1", {{"s|a,b", "c", "", ""}, {"q", "w,1", "", ""}}},
    };
    for (const Case& c : cases) {
        OrderTable table;
        table.AppendRow({"1"});
        ImportResult result = PasteRows(table, c.text);
        EXPECT_EQ(result.status, ImportResult::Status::kImported);
        ASSERT_EQ(result.rows, static_cast<int>(c.rows.size())) << c.text;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            const TableRow row = *table.RowAt(static_cast<int>(i) + 1);
            EXPECT_EQ(row.cells[kColumnNumber], std::to_string(i + 2));
            EXPECT_EQ(std::vector<std::string>(row.cells.begin() + 2, row.cells.begin() + 6),
                      c.rows[i])
                << c.text;
        }
    }
}

// Progress counts bytes of the text and reaches its end; a long paste arrives in steps.
TEST(PasteRows, ALongPasteArrivesInStepsWithItsProgressInBytes) {
    std::string text;
    const int count = static_cast<int>(kEntryAppendStep) + 10;
    for (int i = 0; i < count; ++i)
        text += "s" + std::to_string(i) + "|r\r\n";
    OrderTable table;
    std::vector<TableChange> changes;
    table.Subscribe([&](const TableChange& change) { changes.push_back(change); });
    std::uint64_t last = 0;
    int calls = 0;
    const ImportResult result = PasteRows(table, text, {}, [&](std::uint64_t done, auto total) {
        EXPECT_EQ(total, text.size());
        EXPECT_GT(done, last);
        last = done;
        ++calls;
        return true;
    });
    EXPECT_EQ(result.status, ImportResult::Status::kImported);
    EXPECT_EQ(result.rows, count);
    EXPECT_EQ(calls, count);
    EXPECT_EQ(last, text.size());
    EXPECT_EQ(Insertions(changes),
              (std::vector<std::pair<int, int>>{{0, count - 11}, {count - 10, count - 1}}));
    EXPECT_EQ(table.CellText(count - 1, kColumnSender), "s" + std::to_string(count - 1));
}

// A stop ends the paste with kStopped and keeps the rows made before it.
TEST(PasteRows, AStopKeepsTheRowsPastedSoFar) {
    const std::string text = "a,1\r\nb,2\r\n\r\nc,3\r\nd,4\r\n";
    for (StopWay way : {StopWay::kToken, StopWay::kProgress}) {
        SCOPED_TRACE(way == StopWay::kToken ? "token" : "progress");
        OrderTable table;
        std::stop_source stop;
        int calls = 0;
        const ImportResult result =
            PasteRows(table, text, stop.get_token(), [&](std::uint64_t, std::uint64_t) {
                // Told of the third row ("c"): the token stops the paste before the fourth,
                // the callback's refusal before the third.
                if (++calls < 3)
                    return true;
                if (way == StopWay::kProgress)
                    return false;
                stop.request_stop();
                return true;
            });
        EXPECT_EQ(result.status, ImportResult::Status::kStopped);
        const int rows = way == StopWay::kToken ? 3 : 2;
        EXPECT_EQ(result.rows, rows);
        ASSERT_EQ(table.RowCount(), rows);
        EXPECT_EQ(table.CellText(rows - 1, kColumnNumber), std::to_string(rows));
    }
}

constexpr const char* kSenderCell = "王发货,13912345678,浙江省杭州市余杭区文一西路1号,311100";

// Whether a paste is receiver lines or rows in the table's layout is decided from all its lines.
TEST(ReadPasteKind, ReceiverLinesWhateverTheirSeparatorsTableRowsByTheirContactCells) {
    struct Case {
        const char* what;
        std::string text;
        PasteKind kind;
    };
    const std::string sender = kSenderCell;
    const std::string receiver = "张三,13800000001,广东省 深圳市 福田区 幸福路1号,000000";
    const Case cases[] = {
        {"commas, with and without a postcode",
         "张三,13800000001,广东省深圳市福田区幸福路1号\r\n"
         "李四,13900000002,浙江省杭州市西湖区文三路90号,310000\r\n",
         PasteKind::kReceivers},
        {"chat and shop platform forms",
         "+86 136-9876-5432 王芳 浙江省杭州市西湖区文三路90号\n"
         "收货人: 赵六 手机号码: 13712345678 所在地区: 浙江省 杭州市 西湖区 详细地址: 文三路1号\n"
         "【钱七】(0571)88886666 浙江省杭州市上城区解放路2号",
         PasteKind::kReceivers},
        {"tabs between the parts, a comma in the address",
         "王芳\t13698765432\t浙江省杭州市西湖区文三路90号\n"
         "赵六\t13712345678\t浙江省杭州市西湖区文三路1号,3栋",
         PasteKind::kReceivers},
        {"a whole receiver before a comma",
         "张三 13800000001 广东省深圳市福田区幸福路1号3栋, 502室", PasteKind::kReceivers},
        {"a line the reader refuses among receivers",
         "收货人 电话 地址\n张三,13800000001,广东省深圳市福田区幸福路1号\n\n  \n",
         PasteKind::kReceivers},
        {"import template cells", sender + "\t" + receiver + "\t衣服\t2\n\t" + receiver + "\t\t",
         PasteKind::kTableRows},
        {"an import text line", "丙|" + receiver, PasteKind::kTableRows},
        {"a row copied from the table",
         "YT1\t" + sender + "\t" + receiver +
             "\t衣服\t1\t2.1\tyto\t2026-12-14 10:00:00\t下单成功\t",
         PasteKind::kTableRows},
        {"a row copied from the table before its sender was filled",
         "\t\t" + receiver + "\t\t\t\t\t\t\t", PasteKind::kTableRows},
        {"contacts between commas",
         "王发货 13912345678 浙江省杭州市余杭区文一西路1号, 张三 13800000001 "
         "广东省深圳市福田区幸福路1号, 衣服, 1",
         PasteKind::kTableRows},
        {"receivers with one table row",
         "李四,13900000002,浙江省杭州市西湖区文三路90号\n" + sender + "\t" + receiver,
         PasteKind::kTableRows},
        {"nothing that reads as a receiver", "a,b,c,d,e\r\nf\r\n", PasteKind::kTableRows},
        {"blank lines only", "\r\n \r\n\t\t\r\n", PasteKind::kTableRows},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadPasteKind(c.text), c.kind) << c.what;
}

TEST(PasteText, ReceiversBecomeRowsWithTheChosenSenderAndTableRowsKeepTheirColumns) {
    const ReceiverBatch batch{"王发货,13912345678,浙江省杭州市余杭区文一西路1号,311100"};
    // Receivers, a line without a phone among them: added as typed lines are, last line first,
    // into 收货信息 with the sender; goods, weight and company wait for the order form.
    OrderTable table;
    table.AppendRow({"1", "", "old"});
    const std::string receivers =
        "备注\t请尽快发货\r\n"
        "王芳\t13698765432\t浙江省杭州市西湖区文三路90号\r\n\r\n"
        "赵六\t13712345678\t浙江省杭州市西湖区文三路1号\r\n";
    PasteResult result = PasteText(table, receivers, batch);
    EXPECT_EQ(result.kind, PasteKind::kReceivers);
    EXPECT_EQ(result.import.status, ImportResult::Status::kImported);
    EXPECT_EQ(result.import.rows, 3);
    const std::vector<std::vector<std::string>> rows = {
        {"1", "", "old", "", "", "", "", "", "", ""},
        {"2", "", batch.sender, "赵六\t13712345678\t浙江省杭州市西湖区文三路1号", "", "", "", "",
         "", ""},
        {"3", "", batch.sender, "王芳\t13698765432\t浙江省杭州市西湖区文三路90号", "", "", "", "",
         "", ""},
        {"4", "", batch.sender, "备注\t请尽快发货", "", "", "", "", "", ""},
    };
    EXPECT_EQ(Cells(table, kColumnStatus), rows);

    // Without a chosen sender nothing goes in: the window asks for one.
    result = PasteText(table, receivers, std::nullopt);
    EXPECT_EQ(result.kind, PasteKind::kReceivers);
    EXPECT_EQ(result.import.rows, 0);
    EXPECT_EQ(table.RowCount(), 4);

    // Template cells: the sender and the receiver whole in their columns, the chosen sender
    // unused.
    const std::string receiver = "张三,13800000001,广东省 深圳市 福田区 幸福路1号,000000";
    result = PasteText(table, std::string(kSenderCell) + "\t" + receiver + "\t衣服\t2\r\n", batch);
    EXPECT_EQ(result.kind, PasteKind::kTableRows);
    EXPECT_EQ(result.import.rows, 1);
    ASSERT_EQ(table.RowCount(), 5);
    const TableRow row = *table.RowAt(4);
    EXPECT_EQ(std::vector<std::string>(row.cells.begin(), row.cells.begin() + 6),
              (std::vector<std::string>{"5", "", kSenderCell, receiver, "衣服", "2"}));

    // A stop before the paste is read adds nothing.
    std::stop_source stop;
    stop.request_stop();
    for (const std::string& text : {receivers, std::string("丙|") + receiver}) {
        result = PasteText(table, text, batch, stop.get_token());
        EXPECT_EQ(result.import.status, ImportResult::Status::kStopped);
        EXPECT_EQ(result.import.rows, 0);
    }
    EXPECT_EQ(table.RowCount(), 5);
}

}  // namespace
}  // namespace kelvari::parcel
