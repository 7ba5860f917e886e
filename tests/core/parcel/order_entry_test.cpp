#include "core/parcel/order_entry.h"

#include <gtest/gtest.h>

#include "core/app/message_pump.h"

namespace kelvari::parcel {
namespace {

// Column texts of every row, from column 0 to `last`.
std::vector<std::vector<std::string>> Cells(const OrderTable& table, int last) {
    std::vector<std::vector<std::string>> out;
    for (const TableRow& row : table.ReadRows(0, table.RowCount()))
        out.emplace_back(row.cells.begin(), row.cells.begin() + last + 1);
    return out;
}

TEST(AddReceiverLines, AppendsTheLinesLastFirstTrimmedAndNumbered) {
    OrderTable table;
    table.AppendRow({"1", "", "old"});
    app::TaskGuard guard;
    ASSERT_TRUE(guard.Begin("停止", true, false));
    const ReceiverBatch batch{"寄件人,1,地址,000000", "衣服", "2", "yuantong"};
    const auto lines = SplitEntryLines("A,1,a\r\n  \r\n\tB,2,b \r\nC,3,c");
    EXPECT_EQ(AddReceiverLines(table, batch, lines, guard), 3);
    guard.End(false);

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

// Asks the guard to stop from inside the event servicing of the second line.
class StoppingPump : public app::MessagePump {
public:
    explicit StoppingPump(app::TaskGuard& guard) : guard_(guard) {}
    void ServicePending() override {
        if (++calls_ == 2)
            guard_.RequestStop();
    }
    void WaitAndService(std::chrono::milliseconds) override { ServicePending(); }

private:
    app::TaskGuard& guard_;
    int calls_ = 0;
};

TEST(AddReceiverLines, StopsWhenTheGuardIsAskedToStop) {
    OrderTable table;
    app::TaskGuard guard;
    StoppingPump pump(guard);
    app::SetThreadMessagePump(&pump);
    ASSERT_TRUE(guard.Begin("停止", true, false));
    const std::vector<std::string> lines = {"A", "B", "C", "D"};
    const int added = AddReceiverLines(table, {}, lines, guard);
    app::SetThreadMessagePump(nullptr);
    guard.End(false);
    // D was added before the events of the second line asked to stop.
    EXPECT_EQ(added, 1);
    EXPECT_EQ(Cells(table, kColumnReceiver),
              (std::vector<std::vector<std::string>>{{"1", "", "", "D"}}));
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
        app::TaskGuard guard;
        ImportResult result = PasteRows(table, c.text, guard);
        EXPECT_EQ(result.status, ImportResult::Status::kImported);
        ASSERT_EQ(result.rows, static_cast<int>(c.rows.size())) << c.text;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            const TableRow row = *table.RowAt(static_cast<int>(i) + 1);
            EXPECT_EQ(row.cells[kColumnNumber], std::to_string(i + 2));
            EXPECT_EQ(std::vector<std::string>(row.cells.begin() + 2, row.cells.begin() + 6),
                      c.rows[i])
                << c.text;
        }
        EXPECT_TRUE(guard.IsIdle());
    }
    // Refused while another job runs.
    OrderTable table;
    app::TaskGuard busy;
    ASSERT_TRUE(busy.Begin("停止", true, false));
    EXPECT_EQ(PasteRows(table, "a,b", busy).status, ImportResult::Status::kBusy);
    EXPECT_EQ(table.RowCount(), 0);
}

}  // namespace
}  // namespace kelvari::parcel
