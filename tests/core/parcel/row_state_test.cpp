/*
 * Tests RowState, the typed form of the order table's status column. Every status text the table
 * has shown must read as its state and back without changes. Service refusal messages split into
 * retryable failures and refusals. The table stores states, reports status-only changes and
 * supports a test-and-set update. Tables of other columns have no states. The saved pending-rows
 * file and the CSV export must still hold the plain status texts.
 */
#include "core/parcel/row_state.h"

#include <gtest/gtest.h>

#include "core/parcel/order_export.h"
#include "core/parcel/order_reconciliation.h"
#include "core/parcel/order_submission.h"
#include "core/parcel/order_table.h"
#include "core/parcel/pending_rows.h"
#include "core/text/encoding.h"
#include "support/temp_dir.h"

namespace kelvari::parcel {
namespace {

using Kind = TableChange::Kind;

// Every status text the order table has shown, what it stands for, and whether the next press
// orders the row again.
struct StatusText {
    // The status column's text exactly as shown and saved.
    std::string text;
    RowStatus status;
    // The value IsRowPending must return for this text.
    bool pending;
};
// Built once and shared by all tests. Matching is exact: " 余额不足" with a leading space and "下单成功 "
// with a trailing space read as refusals. 服务器繁忙 is a refusal alone but a failure after
// kLostAnswerUncheckedPrefix.
const std::vector<StatusText>& StatusTexts() {
    static const std::vector<StatusText> texts = {
        {"", RowStatus::kPending, true},
        {"正在校验", RowStatus::kChecking, false},
        {"正在下单", RowStatus::kOrdering, false},
        {"下单成功", RowStatus::kOrdered, false},
        {"结果未知，请查询订单", RowStatus::kResultUnknown, false},
        {"库存不足", RowStatus::kFailed, true},
        {"余额不足", RowStatus::kFailed, true},
        {"失败", RowStatus::kFailed, true},
        {"失败:网络连接失败，请确认网络后重试！", RowStatus::kFailed, true},
        {std::string(kLostAnswerUncheckedPrefix) + "服务器繁忙", RowStatus::kFailed, true},
        {"无效的收货信息", RowStatus::kRefused, false},
        {"发货信息中未找到联系电话", RowStatus::kRefused, false},
        {"服务器繁忙", RowStatus::kRefused, false},
        {" 余额不足", RowStatus::kRefused, false},
        {"下单成功 ", RowStatus::kRefused, false},
        {"正在退单", RowStatus::kCancelling, false},
        {"已退单", RowStatus::kCancelled, false},
        {"已发件", RowStatus::kShipped, false},
    };
    return texts;
}

// Number, sender and receiver are filled so the saved pending line has fixed cells around the
// status.
std::vector<std::string> RowCells(const std::string& status) {
    std::vector<std::string> cells(kOrderColumnCount);
    cells[kColumnNumber] = "1";
    cells[kColumnSender] = "s";
    cells[kColumnReceiver] = "r";
    cells[kColumnStatus] = status;
    return cells;
}

// Failed and refused states must keep their exact text, because RowStateText has to return it
// unchanged.
TEST(RowState, EveryStatusTextReadsAsItsStateAndBack) {
    for (const StatusText& t : StatusTexts()) {
        const RowState state = RowStateFromText(t.text);
        EXPECT_EQ(state.status, t.status) << t.text;
        EXPECT_EQ(RowStateText(state), t.text);
        EXPECT_EQ(IsRowPending(state), t.pending) << t.text;
        // The text a state makes reads back as that same state.
        EXPECT_EQ(RowStateFromText(RowStateText(state)), state) << t.text;
    }
}

// The message is kept verbatim as the state's text. Only the status decides whether the row is
// ordered again.
TEST(RowState, TheServicesMessageSendsARowAgainOnlyForAShortageOrAFailure) {
    const std::pair<std::string, RowStatus> cases[] = {
        {"余额不足", RowStatus::kFailed},
        {"库存不足", RowStatus::kFailed},
        {"失败:稍后再试", RowStatus::kFailed},
        {"", RowStatus::kFailed},
        {"地址不在服务范围", RowStatus::kRefused},
        // A message that reads like a status is still a refusal: it names no waybill.
        {"下单成功", RowStatus::kRefused},
        {"已退单", RowStatus::kRefused},
    };
    for (const auto& [message, status] : cases) {
        const RowState state = ServiceRefusal(message);
        EXPECT_EQ(state.status, status) << message;
        EXPECT_EQ(RowStateText(state), message);
    }
}

TEST(RowState, TheTableKeepsTheStateAndShowsItAsTheStatusText) {
    OrderTable table;
    for (const StatusText& t : StatusTexts())
        table.AppendRow(RowCells(t.text));
    const std::vector<TableRow> rows = table.ReadRows(0, table.RowCount());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string& text = StatusTexts()[i].text;
        // Rows were appended in StatusTexts order, so row i's state comes from the text at index
        // i.
        EXPECT_EQ(table.State(static_cast<int>(i)).status, StatusTexts()[i].status) << text;
        EXPECT_EQ(table.CellText(static_cast<int>(i), kColumnStatus), text);
        EXPECT_EQ(rows[i].cells[kColumnStatus], text);
        EXPECT_EQ(rows[i].state, RowStateFromText(text));
        EXPECT_EQ(table.RowById(rows[i].id)->cells, RowCells(text));
    }

    // A state set through the table announces the status column and no other.
    {
        std::vector<TableChange> changes;
        const int handle = table.Subscribe([&](const TableChange& c) { changes.push_back(c); });
        // Index 3 is the 下单成功 row.
        const RowId id = table.IdAt(3);
        EXPECT_TRUE(table.SetState(id, RowState{RowStatus::kCancelling}));
        const std::pair<int, std::string> waybill[] = {{kColumnWaybill, "YT9"}};
        // Setting a waybill with the state gives one change spanning the waybill column through
        // the status column.
        EXPECT_TRUE(table.SetCells(id, waybill, RowState{RowStatus::kCancelled}));
        // A text written into the column is read as a state, as appended ones are.
        EXPECT_TRUE(table.SetCell(id, kColumnStatus, "余额不足"));
        table.Unsubscribe(handle);
        EXPECT_EQ(changes, (std::vector<TableChange>{
                               {Kind::kCellsChanged, 3, 3, kColumnStatus, kColumnStatus},
                               {Kind::kCellsChanged, 3, 3, kColumnWaybill, kColumnStatus},
                               {Kind::kCellsChanged, 3, 3, kColumnStatus, kColumnStatus}}));
        // The last write of plain text wins, read as a failure that keeps its message.
        EXPECT_EQ(table.State(3), (RowState{RowStatus::kFailed, "余额不足"}));
        EXPECT_EQ(table.CellText(3, kColumnWaybill), "YT9");
        // An unknown id changes nothing and returns false.
        EXPECT_FALSE(table.SetState(9999, RowState{}));
    }

    // A test and a change in one step: the second taker finds the row taken.
    const RowId ordered = table.AppendRow(RowCells("下单成功"));
    auto isOrdered = [](const RowFacts& f) { return f.status == RowStatus::kOrdered; };
    EXPECT_TRUE(table.SetStateIf(ordered, RowState{RowStatus::kCancelling}, isOrdered));
    // The first call moved the row to 正在退单, so the predicate now fails and nothing is written.
    EXPECT_FALSE(table.SetStateIf(ordered, RowState{RowStatus::kCancelling}, isOrdered));
    EXPECT_EQ(table.CellTextById(ordered, kColumnStatus), "正在退单");

    // A table of other columns has no states: its last column stays a text.
    OrderTable records(ConsumptionColumnTitles());
    // A consumption table's last column is a remark, so SetState is refused and State stays
    // default-constructed.
    const RowId record = records.AppendRow({"P1", "2.50", "消费", "t", "下单成功"});
    EXPECT_FALSE(records.SetState(record, RowState{RowStatus::kOrdered}));
    EXPECT_EQ(records.CellText(0, kConsumptionRemark), "下单成功");
    EXPECT_EQ(records.State(0), RowState{});
}

// Only pending rows are saved, one CSV line each with CRLF endings. The export writes every row's
// sender and status columns.
TEST(RowState, TheKeptRowsFileAndExportsHoldTheTextsAsBefore) {
    kelvari::testing::TempDir dir;
    OrderTable table;
    std::string kept;
    std::string exported;
    for (const StatusText& t : StatusTexts()) {
        table.AppendRow(RowCells(t.text));
        if (t.pending)
            kept += "1,,s,r,,,,,," + t.text + "\r\n";
        exported += "s," + t.text + "\r\n";
    }
    const std::string keptPath = PendingRowsPath(dir.path(), "zhang01");
    ASSERT_TRUE(SavePendingRows(table, keptPath));
    EXPECT_EQ(kelvari::testing::ReadFileBytes(keptPath), kept);
    // Read back, each row has the state of its text.
    for (const TableRow& row : LoadPendingRows(keptPath, kOrderColumnCount))
        EXPECT_EQ(row.state, RowStateFromText(row.cells[kColumnStatus]));

    const std::string csv = dir.File("orders.csv");
    // Exports sender and status without title rows.
    ASSERT_EQ(
        WriteTableExport(csv, table, {{kColumnSender, kColumnStatus}, kTitlesNone, ""}).status,
        ExportResult::Status::kWritten);
    // The export is written in the local encoding, so it is converted to UTF-8 before comparing.
    EXPECT_EQ(text::LocalToUtf8(kelvari::testing::ReadFileBytes(csv)), exported);
}

}  // namespace
}  // namespace kelvari::parcel
