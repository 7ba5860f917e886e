/*
 * Checks that NumberedRowAppender holds added rows until a full step has gathered, then appends
 * each step as one insertion numbered on from the rows the table holds at that moment. It also
 * checks that Withdraw removes the rows it appended and drops those it still holds, leaving other
 * rows alone.
 */
#include "core/parcel/numbered_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvari::parcel {
namespace {

TableRow Receiver(const std::string& text) {
    TableRow row;
    row.cells.resize(kOrderColumnCount);
    row.cells[kColumnReceiver] = text;
    return row;
}

std::vector<std::string> Column(const OrderTable& table, int column) {
    std::vector<std::string> cells;
    for (int row = 0; row < table.RowCount(); ++row)
        cells.push_back(table.CellText(row, column));
    return cells;
}

TEST(NumberedRowAppender, HandsOverFullStepsNumberedAfterTheRowsThereAndWithdrawsOnlyItsOwn) {
    OrderTable table;
    table.AppendRow({"1", "", "", "before"});
    const RowId second = table.AppendRow({"2", "", "", "gone"});
    std::vector<TableChange> changes;
    const int handle =
        table.Subscribe([&changes](const TableChange& change) { changes.push_back(change); });

    // With a step of 3, a, b and c go in as rows 2 to 4 when c is added.
    NumberedRowAppender rows(table, 3);
    for (const char* text : {"a", "b", "c", "d"})
        rows.Add(Receiver(text));
    // One step went over whole; the fourth row waits for the next.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], (TableChange{TableChange::Kind::kRowsInserted, 2, 4}));
    // A row taken out meanwhile: the next step follows the rows the table holds then.
    table.RemoveRow(second);
    rows.Add(Receiver("e"));
    rows.Flush();
    rows.Flush();  // nothing held: no change
    EXPECT_EQ(changes.size(), 3u);
    EXPECT_EQ(rows.Added(), 5);
    // a to c were numbered 3 to 5 after two rows; after the removal four rows remain, so d and e
    // take 5 and 6, and 5 appears twice.
    EXPECT_EQ(Column(table, kColumnNumber),
              (std::vector<std::string>{"1", "3", "4", "5", "5", "6"}));
    EXPECT_EQ(Column(table, kColumnReceiver),
              (std::vector<std::string>{"before", "a", "b", "c", "d", "e"}));

    rows.Add(Receiver("held"));
    rows.Withdraw();
    EXPECT_EQ(Column(table, kColumnReceiver), std::vector<std::string>{"before"});
    EXPECT_EQ(rows.Added(), 0);
    table.Unsubscribe(handle);
}

}  // namespace
}  // namespace kelvari::parcel
