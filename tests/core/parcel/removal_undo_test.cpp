/*
 * Tests for RemovalUndo, where Remember takes a snapshot of the table and Undo puts it back. Undo
 * restores removed rows in their old places while keeping later edits and added rows. After a
 * query, Undo brings back the remembered rows plus any new unordered rows. With nothing
 * remembered, Undo brings back the rows held in SetAsideRows. CanUndo and Undo both report whether
 * there is anything to restore.
 */
#include "core/parcel/removal_undo.h"

#include <gtest/gtest.h>

namespace kelvari::parcel {
namespace {

// A full-width order row with only the receiver and status filled, so tests can compare rows by
// receiver alone.
std::vector<std::string> Row(std::string receiver, std::string status = "") {
    std::vector<std::string> cells(kOrderColumnCount);
    cells[kColumnReceiver] = std::move(receiver);
    cells[kColumnStatus] = std::move(status);
    return cells;
}

// Receiver names in table order, so a whole table can be checked with one vector comparison.
std::vector<std::string> Receivers(const OrderTable& table) {
    std::vector<std::string> names;
    for (const TableRow& row : table.ReadRows(0, table.RowCount()))
        names.push_back(row.cells[kColumnReceiver]);
    return names;
}

using Names = std::vector<std::string>;

TEST(RemovalUndo, ADeleteComesBackInPlaceKeepingLaterChangesAndAddedRows) {
    OrderTable table;
    SetAsideRows aside;
    RemovalUndo undo;
    const RowId first = table.AppendRow(Row("甲"));
    const RowId second = table.AppendRow(Row("乙"));
    table.AppendRow(Row("丙"));
    EXPECT_FALSE(undo.CanUndo(aside));
    EXPECT_FALSE(undo.Undo(table, aside));

    // The snapshot is taken before the removal; 乙 must come back between 甲 and 丙 while 甲 keeps its
    // later status and 丁 stays last.
    undo.Remember(table, false);
    table.RemoveRows(std::vector<RowId>{second});
    table.SetCell(first, kColumnStatus, "下单成功");
    table.AppendRow(Row("丁"));
    ASSERT_TRUE(undo.CanUndo(aside));
    EXPECT_TRUE(undo.Undo(table, aside));
    EXPECT_EQ(Receivers(table), (Names{"甲", "乙", "丙", "丁"}));
    EXPECT_EQ(table.ReadRows(0, 1).front().cells[kColumnStatus], "下单成功");
    EXPECT_FALSE(undo.CanUndo(aside));

    // An empty table leaves what was remembered before.
    undo.Remember(table, false);
    // Remembering an empty table keeps the earlier four-row snapshot, so the Undo below restores
    // four rows instead of nothing.
    table.Clear();
    undo.Remember(table, false);
    EXPECT_TRUE(undo.Undo(table, aside));
    EXPECT_EQ(table.RowCount(), 4);
}

TEST(RemovalUndo, AQueryIsUndoneByItsRowsAndOnlyNewUnsentRowsStay) {
    OrderTable table;
    SetAsideRows aside;
    RemovalUndo undo;
    table.AppendRow(Row("甲"));
    table.AppendRow(Row("乙"));
    // The true argument marks this as the query case; the two rows are also set aside before the
    // query page replaces them.
    undo.Remember(table, true);
    aside.AddPending(table.ReadRows(0, table.RowCount()));
    std::vector<TableRow> page(2);
    page[0].cells = Row("历史一", "下单成功");
    page[1].cells = Row("历史二", "下单成功");
    table.ReplaceRows(std::move(page));
    table.AppendRow(Row("新"));
    table.AppendRow(Row("新已下单", "下单成功"));

    // The history rows and 新已下单, whose status is 下单成功, are dropped; only the unordered 新 stays
    // after the restored rows.
    EXPECT_TRUE(undo.Undo(table, aside));
    EXPECT_EQ(Receivers(table), (Names{"甲", "乙", "新"}));
    EXPECT_EQ(aside.Count(), 0);  // back in the table, no longer kept aside
}

TEST(RemovalUndo, WithNothingRememberedTheSetAsideRowsComeBack) {
    OrderTable table;
    SetAsideRows aside;
    RemovalUndo undo;
    table.AppendRow(Row("甲"));
    table.AppendRow(Row("乙", "下单成功"));
    aside.AddPending(table.ReadRows(0, table.RowCount()));
    table.Clear();
    table.AppendRow(Row("丙"));
    // Two rows were set aside, but only 甲 counts; 乙's 下单成功 row is not kept.
    ASSERT_EQ(aside.Count(), 1);
    ASSERT_TRUE(undo.CanUndo(aside));

    EXPECT_TRUE(undo.Undo(table, aside));
    // With no snapshot, the set-aside row is appended after the current rows, not put back in
    // front.
    EXPECT_EQ(Receivers(table), (Names{"丙", "甲"}));
    EXPECT_EQ(aside.Count(), 0);
    EXPECT_FALSE(undo.Undo(table, aside));
}

}  // namespace
}  // namespace kelvari::parcel
