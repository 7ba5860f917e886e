/*
 * Exercises OrderTable's column layouts, row ids that stay valid while positions shift, and the
 * row ranges its change notifications carry. It also covers the order in which listeners hear
 * changes made from inside a listener, and appends and reads from several threads at once. A
 * Recorder subscribes for its own lifetime and collects every change, so a test can compare the
 * whole sequence at the end.
 */
#include "core/parcel/order_table.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace kelvari::parcel {
namespace {

using Kind = TableChange::Kind;

// Rows holding only a number cell, counting up from `from`; the ids compared later are the ones
// the table gives, not these zeros.
std::vector<TableRow> NumberedRows(int count, int from = 1) {
    std::vector<TableRow> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(TableRow{0, {std::to_string(from + i)}, 0});
    return rows;
}

// Records every notification.
struct Recorder {
    explicit Recorder(OrderTable& table) : table(table) {
        handle = table.Subscribe([this](const TableChange& c) { changes.push_back(c); });
    }
    ~Recorder() { table.Unsubscribe(handle); }
    OrderTable& table;
    int handle;
    std::vector<TableChange> changes;
};

// The default layout has ten order columns, while a table built from other titles takes their
// count.
TEST(OrderTable, HasTheColumnsOfBothTables) {
    OrderTable orders;
    ASSERT_EQ(orders.ColumnCount(), 10);
    EXPECT_EQ(orders.ColumnTitle(kColumnWaybill), "快递单号");
    EXPECT_EQ(orders.ColumnTitle(kColumnStatus), "状态");
    OrderTable consumption(ConsumptionColumnTitles());
    EXPECT_EQ(consumption.ColumnTitles(),
              (std::vector<std::string>{"订单号", "金额", "类型", "时间", "说明"}));
    RowId id = consumption.AppendRow({"A1", "2.00", "消费", "t", "r", "extra"});
    EXPECT_EQ(consumption.RowById(id)->cells.size(), 5u);  // cut to the columns
}

TEST(OrderTable, RowIdsSurviveTheRemovalOfOtherRows) {
    OrderTable table;
    table.AppendRows(NumberedRows(5));
    const RowId third = table.IdAt(2), fifth = table.IdAt(4);
    ASSERT_TRUE(table.RemoveRow(table.IdAt(0)));
    const RowId fourth = table.IdAt(2);
    // Id 9999 names no row and is skipped, so only two of the three are removed.
    EXPECT_EQ(table.RemoveRows(std::vector<RowId>{table.IdAt(0), fourth, 9999}), 2);
    ASSERT_EQ(table.RowCount(), 2);
    EXPECT_EQ(table.IndexOf(third), 0);
    EXPECT_EQ(table.IndexOf(fifth), 1);
    // The removed row's id now gives -1, while the third and fifth rows' ids follow them to their
    // new positions.
    EXPECT_EQ(table.IndexOf(fourth), -1);
    EXPECT_TRUE(table.SetCell(fifth, kColumnStatus, "下单成功"));
    EXPECT_TRUE(table.SetItem(fifth, 42));
    EXPECT_EQ(table.CellText(1, kColumnStatus), "下单成功");
    EXPECT_EQ(table.RowAt(1)->item, 42);
    EXPECT_FALSE(table.SetCell(fourth, kColumnStatus, "x"));  // gone
    EXPECT_FALSE(table.SetCell(fifth, 10, "x"));              // no such column
    // New rows never take an old id.
    RowId next = table.AppendRow({"6"});
    EXPECT_GT(next, fifth);
}

TEST(OrderTable, NotifiesChangesWithRowRanges) {
    OrderTable table;
    table.AppendRows(NumberedRows(3));
    Recorder recorder(table);

    table.AppendRows(NumberedRows(100000, 4));  // a bulk append is one notification
    table.AppendRow({"x"});
    const RowId id = table.IdAt(5);
    const std::pair<int, std::string> results[] = {{kColumnWaybill, "YT1"},
                                                   {kColumnStatus, "下单成功"}};
    // Two cells of one row give a single change spanning the columns from waybill to status.
    table.SetCells(id, results);
    // Rows 1, 2 and 5 go: two runs, announced from the last so indexes stay valid in order.
    table.RemoveRows(std::vector<RowId>{table.IdAt(1), table.IdAt(5), table.IdAt(2)});
    table.Clear();

    const std::vector<TableChange> expected = {
        {Kind::kRowsInserted, 3, 100002},
        {Kind::kRowsInserted, 100003, 100003},
        {Kind::kCellsChanged, 5, 5, kColumnWaybill, kColumnStatus},
        {Kind::kRowsRemoved, 5, 5},
        {Kind::kRowsRemoved, 1, 2},
        {Kind::kReset},
    };
    // Ranges are 0-based and inclusive: the 100000 rows appended after three occupy indexes 3 to
    // 100002.
    EXPECT_EQ(recorder.changes, expected);
    EXPECT_EQ(table.RowCount(), 0);
}

TEST(OrderTable, ChangesMadeByAListenerAreAnnouncedAfterTheCurrentOne) {
    OrderTable table;
    std::vector<std::string> seen;
    int first = table.Subscribe([&](const TableChange& c) {
        seen.push_back("a" + std::to_string(c.firstRow));
        if (c.kind == Kind::kRowsInserted && c.firstRow == 0)
            table.AppendRow({"from listener"});  // reads and writes are allowed here
    });
    int second = table.Subscribe([&](const TableChange& c) {
        seen.push_back("b" + std::to_string(c.firstRow) + "/" + std::to_string(table.RowCount()));
    });
    table.AppendRow({"1"});
    // The listener's append is announced only after b has heard the first change, yet b already
    // counts two rows because the append itself took place at once.
    EXPECT_EQ(seen, (std::vector<std::string>{"a0", "b0/2", "a1", "b1/2"}));
    table.Unsubscribe(first);
    table.Unsubscribe(second);
    seen.clear();
    table.AppendRow({"3"});
    EXPECT_TRUE(seen.empty());
}

TEST(OrderTable, ConcurrentWritersAndReadersKeepEveryRow) {
    OrderTable table;
    std::size_t notified = 0;
    table.Subscribe([&](const TableChange& c) { notified += c.lastRow - c.firstRow + 1; });
    auto writer = [&](int base) {
        for (int i = 0; i < 2000; ++i) {
            if (i % 2)
                table.AppendRow({std::to_string(base + i)});
            else
                table.AppendRows(NumberedRows(3, base + i));
        }
    };
    std::thread a(writer, 0), b(writer, 100000);
    std::thread reader([&] {
        for (int i = 0; i < 2000; ++i) {
            int count = table.RowCount();
            if (count > 0) {
                // Rows only grow here, so reading from the last index counted yields at least that
                // row.
                auto rows = table.ReadRows(count - 1, 5);
                EXPECT_FALSE(rows.empty());
            }
        }
    });
    a.join(), b.join(), reader.join();
    // Each writer adds 1000 single rows and 1000 runs of three, 4000 rows in all; two writers make
    // 8000, and the notified ranges must add up to the same.
    ASSERT_EQ(table.RowCount(), 2 * (1000 + 3000));
    EXPECT_EQ(notified, 8000u);
    std::set<RowId> ids;
    RowId last = 0;
    for (const TableRow& row : table.ReadRows(0, table.RowCount())) {
        EXPECT_GT(row.id, last);  // ids ascend with the position
        last = row.id;
        ids.insert(row.id);
    }
    EXPECT_EQ(ids.size(), 8000u);
}

}  // namespace
}  // namespace kelvari::parcel
