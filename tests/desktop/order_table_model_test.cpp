/*
 * Tests that OrderTableModel mirrors an OrderTable only as the table's change notifications reach
 * the model's thread, whether they arrive through the event loop or through ApplyPendingChanges.
 * Structural changes become row inserts, removals and resets, while cell writes are gathered and
 * announced as one dataChanged range. Selections become RowIds that keep naming rows after earlier
 * rows go. A view and QAbstractItemModelTester read the model while a worker thread writes to the
 * table.
 */
#include "desktop/parcel/order_table_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTableView>
#include <atomic>
#include <random>
#include <thread>

#include "desktop_testing.h"

namespace kelvari::desktop {
namespace {

using parcel::OrderTable;
using parcel::RowId;

// Builds a full-width row of empty cells with only the receiver column set, so tests can tell rows
// apart by that one column.
std::vector<std::string> Cells(const std::string& receiver) {
    std::vector<std::string> cells(parcel::kOrderColumnCount);
    cells[parcel::kColumnReceiver] = receiver;
    return cells;
}

// Reads the displayed text through the public model API, defaulting to the receiver column that
// Cells fills.
QString Shown(const OrderTableModel& model, int row, int column = parcel::kColumnReceiver) {
    return model.data(model.index(row, column)).toString();
}

// The model shows exactly the table's rows, in order, with their cells.
void ExpectInStep(const OrderTableModel& model, const OrderTable& table) {
    ASSERT_EQ(model.rowCount(), table.RowCount());
    for (int row = 0; row < table.RowCount(); ++row) {
        ASSERT_EQ(model.RowIdAt(row), table.IdAt(row)) << row;
        for (int column = 0; column < table.ColumnCount(); ++column)
            ASSERT_EQ(Shown(model, row, column).toStdString(), table.CellText(row, column));
    }
}

TEST(OrderTableModel, FollowsTheTableOnlyAsTheNotificationsArrive) {
    OrderTable table;
    table.AppendRow(Cells("已有"));
    OrderTableModel model(table);
    // Fatal mode makes any broken model invariant abort the test rather than only log it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.columnCount(), 10);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("快递单号"));
    ASSERT_EQ(model.rowCount(), 1);  // what was there when it was made

    // A worker appends: until the change reaches the model's thread, the model shows the rows
    // it has been told of, and no more.
    std::thread writer([&] {
        std::vector<parcel::TableRow> rows(3);
        for (int i = 0; i < 3; ++i)
            rows[i].cells = Cells("批量" + std::to_string(i));
        table.AppendRows(std::move(rows));
    });
    writer.join();
    EXPECT_EQ(table.RowCount(), 4);
    // The worker has finished, yet the model still reports only the row it has been told of,
    // because the append's notification hasn't been processed on this thread.
    EXPECT_EQ(model.rowCount(), 1);
    // The spy is attached only now, so it counts just what the wait below delivers; a count of one
    // shows the three rows arrived as a single insert.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    ASSERT_TRUE(testing::WaitFor([&] { return model.rowCount() == 4; }));
    EXPECT_EQ(inserted.count(), 1);
    ExpectInStep(model, table);

    // Removal and reset.
    table.RemoveRow(table.IdAt(1));
    table.ReplaceRows({parcel::TableRow{0, Cells("查询结果"), 7}});
    // Takes in the queued removal and replacement at once instead of waiting on the event loop, so
    // the check below can run straight after.
    model.ApplyPendingChanges();
    ExpectInStep(model, table);
}

TEST(OrderTableModel, ACellOfARowDeletedMeanwhileReadsEmptyNotAnotherRows) {
    OrderTable table;
    for (const char* r : {"甲", "乙", "丙"})
        table.AppendRow(Cells(r));
    OrderTableModel model(table);
    table.RemoveRow(table.IdAt(0));
    // Not yet told: row 0 is still 甲's place, and it reads empty rather than 乙.
    ASSERT_EQ(model.rowCount(), 3);
    // Row 0 still maps to 甲's id, which the table no longer holds, so the lookup by id yields
    // empty text instead of shifting to the next row's cell.
    EXPECT_EQ(Shown(model, 0), QString());
    EXPECT_EQ(Shown(model, 1), QStringLiteral("乙"));
    model.ApplyPendingChanges();
    EXPECT_EQ(Shown(model, 0), QStringLiteral("乙"));
}

TEST(OrderTableModel, CellChangesAreAnnouncedTogether) {
    OrderTable table;
    std::vector<parcel::TableRow> rows(500);
    for (auto& r : rows)
        r.cells = Cells("收货");
    table.AppendRows(std::move(rows));
    OrderTableModel model(table);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    std::thread writer([&] {
        for (int i = 0; i < 500; ++i)
            table.SetCell(table.IdAt(i), parcel::kColumnStatus, "下单成功");
    });
    writer.join();
    model.ApplyPendingChanges();
    // ApplyPendingChanges took in the 500 writes, but their dataChanged is sent later, from the
    // event loop.
    EXPECT_EQ(changed.count(), 0);  // gathered, not yet announced
    ASSERT_TRUE(testing::WaitFor([&] { return changed.count() > 0; }));
    // All 500 writes in one column collapse into one range, rows 0 to 499.
    ASSERT_EQ(changed.count(), 1);
    const auto topLeft = changed[0][0].value<QModelIndex>();
    const auto bottomRight = changed[0][1].value<QModelIndex>();
    EXPECT_EQ(topLeft.row(), 0);
    EXPECT_EQ(bottomRight.row(), 499);
    EXPECT_EQ(topLeft.column(), parcel::kColumnStatus);
    EXPECT_EQ(Shown(model, 499, parcel::kColumnStatus), QStringLiteral("下单成功"));

    // A structural change announces the gathered cells first, at the places they had.
    table.SetCell(table.IdAt(10), parcel::kColumnStatus, "失败:网络");
    table.RemoveRow(table.IdAt(0));
    model.ApplyPendingChanges();
    // Removing row 0 first flushes the pending write, so its range reports row 10, the place it
    // had before the removal.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed[1][0].value<QModelIndex>().row(), 10);
}

TEST(OrderTableModel, SelectionBecomesRowIds) {
    OrderTable table;
    for (const char* r : {"甲", "乙", "丙", "丁"})
        table.AppendRow(Cells(r));
    OrderTableModel model(table);
    const QModelIndexList picked = {model.index(3, 0), model.index(1, 2), model.index(1, 0)};
    const std::vector<RowId> ids = model.RowIds(picked);
    // Three indexes, two of them on row 1, give two ids ordered by row: the duplicate drops and
    // the pick order is not kept.
    ASSERT_EQ(ids, (std::vector<RowId>{table.IdAt(1), table.IdAt(3)}));
    // The ids still name those rows after rows before them have gone.
    table.RemoveRow(table.IdAt(0));
    // The table resolves the id straight away, before the model has heard of the removal.
    EXPECT_EQ(table.CellTextById(ids[1], parcel::kColumnReceiver), "丁");
    model.ApplyPendingChanges();
    EXPECT_EQ(model.RowOf(ids[0]), 0);
    // After the model applies the removal, 乙 moves from row 1 to 0 and 丁 from 3 to 2; an id never
    // issued, 99, gives -1.
    EXPECT_EQ(model.RowOf(ids[1]), 2);
    EXPECT_EQ(model.RowOf(99), -1);
}

TEST(OrderTableModel, AViewReadsSafelyWhileAWorkerAppendsDeletesAndWritesResults) {
    OrderTable table;
    OrderTableModel model(table);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QTableView view;
    view.setModel(&model);
    view.resize(600, 400);
    view.show();

    std::atomic<bool> done{false};
    std::thread writer([&] {
        // A fixed seed keeps the sequence of appends, writes and removals the same on each run.
        std::mt19937 random(7);
        for (int round = 0; round < 300; ++round) {
            std::vector<parcel::TableRow> rows(1 + random() % 20);
            for (auto& r : rows)
                r.cells = Cells("行" + std::to_string(round));
            table.AppendRows(std::move(rows));
            const int count = table.RowCount();
            for (int i = 0; i < 5 && count > 0; ++i)
                table.SetCell(table.IdAt(random() % count), parcel::kColumnStatus, "下单成功");
            if (count > 10 && random() % 3 == 0) {
                std::vector<RowId> gone{table.IdAt(random() % count), table.IdAt(random() % count)};
                table.RemoveRows(gone);
            }
            // Rounds 96, 193 and 290 clear the whole table, so the model also meets resets under
            // load.
            if (round % 97 == 96)
                table.Clear();
        }
        done = true;
    });
    // Meanwhile the GUI thread draws and reads whatever the model has.
    while (!done) {
        QCoreApplication::processEvents();
        view.scrollToBottom();
        for (int row = 0; row < model.rowCount(); row += 7) {
            // Every row the model shows must carry a nonzero id, even when the worker has already
            // removed that row from the table.
            ASSERT_NE(model.RowIdAt(row), 0u) << row;
            model.data(model.index(row, parcel::kColumnReceiver));
        }
    }
    writer.join();
    // The last notifications may still be queued when the loop sees done, so they are applied
    // before the final comparison.
    model.ApplyPendingChanges();
    ExpectInStep(model, table);
}

}  // namespace
}  // namespace kelvari::desktop
