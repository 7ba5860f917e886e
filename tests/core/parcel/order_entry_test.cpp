#include "core/parcel/order_entry.h"

#include <gtest/gtest.h>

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

TEST(PasteRows, SplitsAtTheFirstSeparatorFoundInTheText) {
    struct Case {
        std::string text;
        std::vector<std::vector<std::string>> rows;  // columns 2 to 5
    };
    const Case cases[] = {
        // A comma and no bar: every line at ",".
        {"a,b,c,d,e\r\nf\r\n\r\n", {{"a", "b", "c", "d"}, {"f", "", "", ""}}},
        // A bar anywhere wins over commas and tabs.
        {"s,1,x\ta| r \r\nq|w", {{"s,1,x\ta", "r", "", ""}, {"q", "w", "", ""}}},
        {"x\ty\n", {{"x", "y", "", ""}}},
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

}  // namespace
}  // namespace kelvari::parcel
