/*
 * Tests the batch ordering path: the per-cell row check, and the BatchWorker loop that gathers
 * pending rows into requests of at most 100 rows. They also cover writing each answer back by row
 * id, the cost estimate and its row limit, and CheckSubmission with RunBatch, which turn a press
 * into a context and a run. The BatchTest fixture shares one OrderTable, a FakeParcelService
 * holding 1000, a stop source, the context and the events. Run hands all of them to BatchWorker.
 * Tests script refusals, lost answers or mid-request edits through the service's onCreateParcels.
 */
#include <gtest/gtest.h>

#include <stop_token>

#include "core/api/parcel_protocol.h"
#include "core/api/protocol.h"
#include "core/parcel/address_book.h"
#include "core/parcel/batch_worker.h"
#include "core/parcel/order_estimate.h"
#include "core/parcel/order_submission.h"
#include "core/parcel/row_validation.h"
#include "support/person_names.h"
#include "workflow_fakes.h"

namespace kelvari::parcel {
namespace {

// Written as a user types it. The kSenderNormalised form is what parsing rewrites the cell to:
// province and city suffixes, spaces between parts, and 000000 for a missing postcode.
constexpr const char* kSender = "李四,13912345678,浙江杭州市西湖区文三路1号";
constexpr const char* kSenderNormalised = "李四,13912345678,浙江省 杭州市 西湖区 文三路1号,000000";
constexpr const char* kOtherSender = "王五,13700000000,北京市朝阳区建国路88号,100000";

// A receiver line whose phone (and so the fake's waybill) tells the rows apart.
std::string Receiver(int n) {
    return kelvari::testing::PersonName(n) + "," + std::to_string(13800000000LL + n) +
           ",广东省 深圳市 福田区 联合广场B座,518000";
}

// Same number as in Receiver(n). The expectations build the waybill "W" + phone from it to tell
// which receiver a result belongs to.
std::string Phone(int n) {
    return std::to_string(13800000000LL + n);
}

// Every run starts with a balance of 1000, so the balance and cost numbers below are traced from
// that.
class BatchTest : public ::testing::Test {
protected:
    void SetUp() override { service.balance = 1000; }

    // Numbers the row one past the current count. This relies on rows being added only at the end.
    RowId AddRow(std::string sender, std::string receiver, std::string status = {}) {
        std::vector<std::string> cells(kOrderColumnCount);
        cells[kColumnNumber] = std::to_string(table.RowCount() + 1);
        cells[kColumnSender] = std::move(sender);
        cells[kColumnReceiver] = std::move(receiver);
        cells[kColumnStatus] = std::move(status);
        return table.AppendRow(std::move(cells));
    }

    BatchOutcome Run() { return BatchWorker(table, service, context, stop.get_token(), events); }

    std::string Cell(int row, int column) const { return table.CellText(row, column); }

    OrderTable table;
    fake::FakeParcelService service;
    std::stop_source stop;
    // Company "yto", the sender above, the goods, and weight 2: the form's values for rows whose
    // own cells are empty.
    BatchContext context{"yto", kSender, "衣服", 2};
    BatchEvents events;
};

// Each case puts one cell in an empty row and checks three things: validity, what the cell holds
// afterwards, and the status written. An invalid cell is left as typed, with the reason in the
// status. The valid case turns full-width comma and digits into plain ones, adds the province
// suffix and spacing, and fills postcode 000000. The final check shows that an id with no row is
// invalid rather than an error.
TEST(ValidateRowCell, WritesTheNormalisedContactOrTheReason) {
    struct Case {
        int column;
        std::string cell;
        bool valid;
        std::string cellAfter;
        std::string status;
    };
    const Case cases[] = {
        {kColumnSender, "", false, "", "无效的发货信息"},
        {kColumnReceiver, "", false, "", "无效的收货信息"},
        {kColumnReceiver, "张三,广东省 深圳市 福田区 联合广场B座", false,
         "张三,广东省 深圳市 福田区 联合广场B座", "收货信息中未找到联系电话"},
        {kColumnSender, "张三,18888888888,广东省深圳市联合广场", false,
         "张三,18888888888,广东省深圳市联合广场", "发货信息中未找到区县"},
        {kColumnReceiver, "张三，１８８８８８８８８８８，广东深圳市福田区联合广场B座", true,
         "张三,18888888888,广东省 深圳市 福田区 联合广场B座,000000", ""},
    };
    for (const Case& c : cases) {
        OrderTable table;
        std::vector<std::string> cells(kOrderColumnCount);
        cells[c.column] = c.cell;
        const RowId id = table.AppendRow(cells);
        const RowCellCheck check = ValidateRowCell(table, id, c.column);
        EXPECT_EQ(check.valid, c.valid) << c.cell;
        EXPECT_EQ(table.CellText(0, c.column), c.cellAfter);
        EXPECT_EQ(table.CellText(0, kColumnStatus), c.status);
        if (c.valid) {
            EXPECT_EQ(check.fields.CellText(), c.cellAfter);
        }
    }
    OrderTable table;
    EXPECT_FALSE(ValidateRowCell(table, 99, kColumnReceiver).valid);
}

// 250 rows give requests of 100, 100 and 50. At 2.5 each, the cost is 625, and the balance drops
// to 750, 500 and 375, reported once per request. The row ids the service is expected to give come
// back as items 1000 + i.
TEST_F(BatchTest, SendsRequestsOfAtMostOneHundredRowsAndFillsTheRows) {
    for (int i = 0; i < 250; ++i)
        AddRow(kSender, Receiver(i));
    std::vector<double> balances;
    events.balanceChanged = [&](double b) { balances.push_back(b); };
    int lastProgress = 0;
    events.progress = [&](int done, int total) {
        EXPECT_EQ(total, 250);
        lastProgress = done;
    };

    const BatchOutcome outcome = Run();
    EXPECT_EQ(outcome, (BatchOutcome{250, 0, 0, 625.0}));
    EXPECT_EQ(lastProgress, 250);
    ASSERT_EQ(service.orderRequests.size(), 3u);
    const std::size_t sizes[] = {100, 100, 50};
    for (std::size_t r = 0; r < 3; ++r) {
        const auto& groups = service.orderRequests[r];
        ASSERT_EQ(groups.size(), 1u);  // one sender: one group per request
        EXPECT_EQ(groups[0].receivers.size(), sizes[r]);
        EXPECT_EQ(groups[0].senderName, "李四");
        EXPECT_EQ(groups[0].senderAddress, "浙江省 杭州市 西湖区 文三路1号");
        EXPECT_EQ(groups[0].senderPostcode, "000000");
        EXPECT_EQ(groups[0].company, "yto");
        EXPECT_EQ(groups[0].goods, "衣服");
        EXPECT_EQ(groups[0].weight, 2);
        EXPECT_EQ(groups[0].receivers.front().row, static_cast<int>(r * 100));
    }
    EXPECT_EQ(balances, (std::vector<double>{750, 500, 375}));
    EXPECT_DOUBLE_EQ(service.balance, 375);

    for (int i = 0; i < 250; ++i) {
        EXPECT_EQ(Cell(i, kColumnWaybill), "W" + Phone(i));
        EXPECT_EQ(Cell(i, kColumnPrice), "2.5");
        EXPECT_EQ(Cell(i, kColumnOrderTime), "2026-03-01 10:00:00");
        EXPECT_EQ(Cell(i, kColumnStatus), "下单成功");
        EXPECT_EQ(Cell(i, kColumnGoods), "衣服");
        EXPECT_EQ(Cell(i, kColumnWeight), "2");
        EXPECT_EQ(Cell(i, kColumnCompany), "yto");
        EXPECT_EQ(table.RowAt(i)->item, 1000 + i);
        // The sender is parsed (and its cell rewritten) only where a request's group starts.
        EXPECT_EQ(Cell(i, kColumnSender), i % 100 == 0 ? kSenderNormalised : kSender) << i;
    }
}

// Of these statuses, only the empty one, the two shortages and a "失败:"-prefixed failure count as
// pending. So rows 0, 2, 3 and 4 go out, and the other rows keep their text.
TEST_F(BatchTest, OnlyPendingRowsAreSent) {
    const std::vector<std::string> statuses = {"",
                                               "下单成功",
                                               "余额不足",
                                               "库存不足",
                                               "失败:网络连接失败",
                                               "无效的发货信息",
                                               "已退单",
                                               "已发件",
                                               "结果未知，请查询订单",
                                               "服务器繁忙"};
    for (std::size_t i = 0; i < statuses.size(); ++i)
        AddRow(kSender, Receiver(static_cast<int>(i)), statuses[i]);
    EXPECT_EQ(Run().successes, 4);
    ASSERT_EQ(service.orderRequests.size(), 1u);
    std::vector<int> sent;
    for (const auto& r : service.orderRequests[0][0].receivers)
        sent.push_back(r.row);
    EXPECT_EQ(sent, (std::vector<int>{0, 2, 3, 4}));
    EXPECT_EQ(Cell(5, kColumnStatus), "无效的发货信息");
    EXPECT_EQ(Cell(9, kColumnStatus), "服务器繁忙");
}

// A row refused by the check (no phone) is not sent again on later runs. A shortage answer from
// the service leaves its row pending, so it is sent again.
TEST_F(BatchTest, ARefusedRowWaitsUntilItIsEditedAndAShortageIsSentAgain) {
    const RowId refused = AddRow(kSender, "客户1,广东省 深圳市 福田区 联合广场B座");  // no phone
    AddRow(kSender, Receiver(1));
    service.onCreateParcels = [](const auto&) {
        return std::vector<api::OrderResult>{{1, "", 0, 0, "", "余额不足"}};
    };
    EXPECT_EQ(Run(), (BatchOutcome{0, 2, 0, 0}));
    EXPECT_EQ(table.State(0), (RowState{RowStatus::kRefused, "收货信息中未找到联系电话"}));
    EXPECT_EQ(table.State(1), (RowState{RowStatus::kFailed, "余额不足"}));

    // Topped up: the shortage goes out again, the refused row stays where it is.
    service.onCreateParcels = nullptr;
    service.orderRequests.clear();
    EXPECT_EQ(Run().successes, 1);
    ASSERT_EQ(service.orderRequests.size(), 1u);
    EXPECT_EQ(service.orderRequests[0][0].receivers.size(), 1u);
    EXPECT_EQ(service.orderRequests[0][0].receivers[0].row, 1);
    EXPECT_EQ(table.State(0).status, RowStatus::kRefused);

    // Corrected as the editor does it: the row is pending again and the next press orders it.
    const std::pair<int, std::string> corrected[] = {{kColumnReceiver, Receiver(0)}};
    // Passing an empty RowState with the new cells is what clears the refusal and makes the row
    // pending again.
    table.SetCells(refused, corrected, RowState{});
    service.orderRequests.clear();
    EXPECT_EQ(Run().successes, 1);
    ASSERT_EQ(service.orderRequests.size(), 1u);
    ASSERT_EQ(service.orderRequests[0][0].receivers.size(), 1u);  // the ordered one not again
    EXPECT_EQ(service.orderRequests[0][0].receivers[0].row, 0);
    EXPECT_EQ(Cell(0, kColumnStatus), "下单成功");
}

// 150 rows make two requests, both refused. The first request's rows keep the bare message, which
// is not pending. The last request's rows get the "失败:" prefix and stay pending. No money is
// taken.
TEST_F(BatchTest, AFailedMiddleRequestKeepsTheMessageAndAFailedLastOneIsMarkedForRetry) {
    for (int i = 0; i < 150; ++i)
        AddRow(kSender, Receiver(i));
    service.onCreateParcels = [](const auto&) {
        return Answer<std::vector<api::OrderResult>>::Refused("服务器繁忙");
    };
    const BatchOutcome outcome = Run();
    EXPECT_EQ(outcome, (BatchOutcome{0, 150, 0, 0}));
    EXPECT_EQ(service.orderRequests.size(), 2u);
    for (int i = 0; i < 150; ++i) {
        EXPECT_EQ(Cell(i, kColumnStatus), i < 100 ? "服务器繁忙" : "失败:服务器繁忙") << i;
        EXPECT_EQ(IsRowPending(table, i), i >= 100) << i;
    }
    EXPECT_DOUBLE_EQ(service.balance, 1000);

    // The next press sends only the rows of the failed last request.
    service.onCreateParcels = nullptr;
    service.orderRequests.clear();
    EXPECT_EQ(Run().successes, 50);
    ASSERT_EQ(service.orderRequests.size(), 1u);
    EXPECT_EQ(service.orderRequests[0][0].receivers.front().row, 100);
}

// A lost answer is marked for retry even on the middle request, unlike the refusal above. Rows 100
// to 199 are the only ones left pending, and exactly those 100 make up the next run.
TEST_F(BatchTest, ARequestWithoutAnAnswerIsMarkedForRetryWhereverItFalls) {
    for (int i = 0; i < 250; ++i)
        AddRow(kSender, Receiver(i));
    const std::string network(api::kNetworkMessage);
    // The second request gets no answer; the first and the last are ordered.
    int request = 0;
    service.onCreateParcels = [&](const auto& groups) {
        if (++request == 2)
            return Answer<std::vector<api::OrderResult>>::Lost(network);
        return Answer<std::vector<api::OrderResult>>(fake::AcceptAll(groups));
    };
    const BatchOutcome outcome = Run();
    EXPECT_EQ(outcome.successes, 150);
    EXPECT_EQ(outcome.failures, 100);
    for (int i = 0; i < 250; ++i) {
        const bool lost = i >= 100 && i < 200;
        EXPECT_EQ(Cell(i, kColumnStatus), lost ? "失败:" + network : "下单成功") << i;
        EXPECT_EQ(IsRowPending(table, i), lost) << i;
    }

    // The next press sends exactly the rows of the unanswered request.
    service.onCreateParcels = nullptr;
    service.orderRequests.clear();
    EXPECT_EQ(Run().successes, 100);
    ASSERT_EQ(service.orderRequests.size(), 1u);
    std::vector<int> sent;
    for (const auto& group : service.orderRequests[0])
        for (const auto& r : group.receivers)
            sent.push_back(r.row);
    ASSERT_EQ(sent.size(), 100u);
    EXPECT_EQ(sent.front(), 100);
    EXPECT_EQ(sent.back(), 199);
}

// The second row fails its check and is left out. The rows on either side have different senders,
// so they go as two groups in one request: 2 × 2.5 = 5.
TEST_F(BatchTest, RowsAreGroupedBySenderAndAnInvalidRowFailsAlone) {
    AddRow(kOtherSender, Receiver(0));                          // A under S1
    AddRow(kSender, "客户1,广东省 深圳市 福田区 联合广场B座");  // B: no phone
    AddRow(kSender, Receiver(2));                               // C under S2
    const BatchOutcome outcome = Run();
    EXPECT_EQ(outcome, (BatchOutcome{2, 1, 0, 5.0}));
    ASSERT_EQ(service.orderRequests.size(), 1u);
    const auto& groups = service.orderRequests[0];
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].senderName, "王五");
    ASSERT_EQ(groups[0].receivers.size(), 1u);
    EXPECT_EQ(groups[0].receivers[0].row, 0);
    EXPECT_EQ(groups[1].senderName, "李四");
    ASSERT_EQ(groups[1].receivers.size(), 1u);
    EXPECT_EQ(groups[1].receivers[0].row, 2);
    EXPECT_EQ(Cell(1, kColumnStatus), "收货信息中未找到联系电话");
}

TEST_F(BatchTest, ARowWithoutSenderTakesTheChosenOne) {
    // With no sender chosen the context carries the list's placeholder text.
    context.sender = std::string(kSenderPlaceholder);
    AddRow("", Receiver(0));
    AddRow(kOtherSender, Receiver(1));
    const BatchOutcome outcome = Run();
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(Cell(0, kColumnSender), "请选择发货信息");
    EXPECT_EQ(Cell(0, kColumnStatus), "发货信息中未找到联系电话");
    ASSERT_EQ(service.orderRequests.size(), 1u);
    EXPECT_EQ(service.orderRequests[0][0].receivers[0].row, 1);
}

// What a row shows is what it orders: its own goods, weight and company, the form's where its
// cells are empty (and then shown); rows are grouped by sender, company, goods and weight.
TEST_F(BatchTest, EachRowOrdersWhatItShows) {
    // Each company has an identifier, a title and three prices. A row's company cell may name
    // either the identifier or the title.
    context.companies = {{"yto", "圆通速递", 2.5, 2.3, 2.1}, {"sto", "申通快递", 3, 2.8, 2.6}};
    struct RowCase {
        std::string sender, goods, weight, company;
    };
    const RowCase rows[] = {
        {kSender, "", "", ""},               // 0: the form's values
        {kSender, "", "", ""},               // 1: joins 0
        {kSender, "鞋子", "5", ""},          // 2: a group of its own
        {kSender, "鞋子", "5", "申通快递"},  // 3: by the company's title
        {kSender, "鞋子", "5", "sto"},       // 4: by its identifier: joins 3
        {kOtherSender, "鞋子", "5", "sto"},  // 5: another sender
        {kSender, "", "0", "韵达"},          // 6: no such company: refused, not sent
        {kSender, "", "", "yto"},            // 7: as the form, after others
    };
    for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
        const RowId id = AddRow(rows[i].sender, Receiver(i));
        const std::pair<int, std::string> cells[] = {{kColumnGoods, rows[i].goods},
                                                     {kColumnWeight, rows[i].weight},
                                                     {kColumnCompany, rows[i].company}};
        table.SetCells(id, cells);
    }
    const BatchOutcome outcome = Run();
    EXPECT_EQ(outcome.successes, 7);
    EXPECT_EQ(outcome.failures, 1);
    ASSERT_EQ(service.orderRequests.size(), 1u);
    struct GroupCase {
        std::string sender, company, goods;
        int weight;
        std::vector<int> rows;
    };
    const GroupCase expected[] = {
        {"李四", "yto", "衣服", 2, {0, 1}}, {"李四", "yto", "鞋子", 5, {2}},
        {"李四", "sto", "鞋子", 5, {3, 4}}, {"王五", "sto", "鞋子", 5, {5}},
        {"李四", "yto", "衣服", 2, {7}},
    };
    const auto& groups = service.orderRequests[0];
    ASSERT_EQ(groups.size(), std::size(expected));
    for (std::size_t g = 0; g < groups.size(); ++g) {
        EXPECT_EQ(groups[g].senderName, expected[g].sender) << g;
        EXPECT_EQ(groups[g].company, expected[g].company) << g;
        EXPECT_EQ(groups[g].goods, expected[g].goods) << g;
        EXPECT_EQ(groups[g].weight, expected[g].weight) << g;
        std::vector<int> sent;
        for (const auto& r : groups[g].receivers)
            sent.push_back(r.row);
        EXPECT_EQ(sent, expected[g].rows) << g;
    }
    // Empty cells show what was ordered; filled ones stay as written.
    EXPECT_EQ(Cell(0, kColumnGoods), "衣服");
    EXPECT_EQ(Cell(0, kColumnWeight), "2");
    EXPECT_EQ(Cell(0, kColumnCompany), "yto");
    EXPECT_EQ(Cell(3, kColumnCompany), "申通快递");
    EXPECT_EQ(Cell(6, kColumnStatus), "快递公司不存在");
}

// The balance covers the first rows: a limit orders exactly those, and the summary says how
// many were left and why; the estimate counts per company at the account's prices.
TEST_F(BatchTest, ALimitOrdersTheFirstRowsAndTheEstimateSaysWhichTheBalanceCovers) {
    // Even rows use yto and odd rows sto. The Vip estimate takes each company's second price (2.3
    // and 2.8), giving 3 × 2.3 + 3 × 2.8 for the six pending valid rows.
    context.companies = {{"yto", "圆通速递", 2.5, 2.3, 2.1}, {"sto", "申通快递", 3, 2.8, 2.6}};
    for (int i = 0; i < 6; ++i) {
        const RowId id = AddRow(kSender, Receiver(i));
        table.SetCell(id, kColumnCompany, i % 2 == 0 ? "yto" : "sto");
    }
    // Counted as refused by the estimate, not as a row. The row marked done after it counts for
    // neither.
    AddRow(kSender, "客户,广东省 深圳市 福田区 联合广场B座");  // no phone: costs nothing
    AddRow(kSender, Receiver(9), "下单成功");                  // not taken up again

    const BatchEstimate vip = EstimateBatch(table, context, api::PriceTier::Vip, 12.0);
    EXPECT_EQ(vip.rows, 6);
    EXPECT_EQ(vip.refused, 1);
    EXPECT_NEAR(vip.cost, 3 * 2.3 + 3 * 2.8, 1e-9);
    ASSERT_EQ(vip.byCompany.size(), 2u);
    EXPECT_EQ(vip.byCompany[0], (CompanyCost{"yto", "圆通速递", 3, 3 * 2.3}));
    EXPECT_NEAR(vip.byCompany[1].cost, 3 * 2.8, 1e-9);
    EXPECT_EQ(vip.coveredRows, 4);  // 2.3 + 2.8 + 2.3 + 2.8 = 10.2; the fifth would make 12.5
    EXPECT_NEAR(vip.coveredCost, 10.2, 1e-9);
    EXPECT_FALSE(vip.Covered());
    const std::string text = EstimateText(vip);
    EXPECT_NE(text.find("将下单 6 行（圆通速递 3 行 6.90 元，申通快递 3 行 8.40 元）"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("只够下单前 4 行（10.20 元）"), std::string::npos) << text;
    EXPECT_TRUE(EstimateBatch(table, context, api::PriceTier::Standard, 100).Covered());

    // Limiting to the four covered rows orders rows 0 to 3. Rows 4 and 5 and the row without a
    // phone stay untouched, which makes notTaken 3 and sets limited.
    context.rowLimit = vip.coveredRows;
    const BatchOutcome outcome = Run();
    EXPECT_EQ(outcome.successes, 4);
    EXPECT_EQ(outcome.failures, 0);
    EXPECT_EQ(outcome.notTaken, 3);  // two rows and the one without a phone, still pending
    EXPECT_TRUE(outcome.limited);
    for (int i = 4; i < 7; ++i)
        EXPECT_EQ(Cell(i, kColumnStatus), "") << i;
    const std::string summary = SummaryText(outcome, {2026, 3, 1, 10, 0, 0});
    EXPECT_TRUE(summary.starts_with("下单完成！成功：4 笔，失败：0 笔")) << summary;
    EXPECT_TRUE(summary.ends_with("另有 3 行未下单：余额不足，充值后再次下单即可。")) << summary;
}

// The stop comes when the sixth row is queued. The loop ends, but those six still go out in one
// request, and rows 6 to 19 keep an empty status.
TEST_F(BatchTest, AStopEndsTheLoopAndTheCollectedRowsAreStillSent) {
    for (int i = 0; i < 20; ++i)
        AddRow(kSender, Receiver(i));
    int queued = 0;
    events.rowQueued = [&](RowId) {
        if (++queued == 6)
            stop.request_stop();
    };
    const BatchOutcome outcome = Run();
    EXPECT_EQ(outcome.successes, 6);
    ASSERT_EQ(service.orderRequests.size(), 1u);
    EXPECT_EQ(service.orderRequests[0][0].receivers.size(), 6u);
    for (int i = 6; i < 20; ++i)
        EXPECT_EQ(Cell(i, kColumnStatus), "") << i;
}

// Results are written by RowId, not by position. After the first two rows are deleted, table row r
// holds what was row r + 2, and it gets that row's waybill and item.
TEST_F(BatchTest, ResultsLandOnTheRowsThatWereSentWhenRowsAreDeletedMeanwhile) {
    for (int i = 0; i < 6; ++i)
        AddRow(kSender, Receiver(i));
    // While the request is out the user deletes the first two rows.
    service.onCreateParcels = [this](const std::vector<api::ParcelGroup>& groups) {
        table.RemoveRow(table.IdAt(0));
        table.RemoveRow(table.IdAt(0));
        return fake::AcceptAll(groups);
    };
    EXPECT_EQ(Run().successes, 6);
    ASSERT_EQ(table.RowCount(), 4);
    for (int row = 0; row < 4; ++row) {
        const std::string receiver = Cell(row, kColumnReceiver);
        EXPECT_EQ(Cell(row, kColumnWaybill), "W" + Phone(row + 2)) << receiver;
        EXPECT_EQ(table.RowAt(row)->item, 1000 + row + 2);
    }
}

// Only rows 0 and 2 get waybills, at 3 each: cost 6 and a balance of 994. Row 1, which no result
// names, becomes unknown and stops being pending. Row 3's shortage stays pending. In each
// expectation here the third count equals the rows marked unknown.
TEST_F(BatchTest, RowsTheAnswerSaysNothingAboutAreNotLeftPending) {
    for (int i = 0; i < 4; ++i)
        AddRow(kSender, Receiver(i));
    // Results for rows 0 and 2, one for a row never sent, one without orderNo (which must not
    // be taken for row 0), and a refusal for row 3.
    service.onCreateParcels = [](const auto&) {
        return std::vector<api::OrderResult>{{0, "A0", 3, 1, "t", ""},
                                             {2, "A2", 3, 2, "t", ""},
                                             {77, "X", 3, 3, "t", ""},
                                             {std::nullopt, "Y", 3, 4, "t", ""},
                                             {3, "", 0, 0, "", "余额不足"}};
    };
    const BatchOutcome outcome = Run();
    EXPECT_EQ(outcome, (BatchOutcome{2, 2, 1, 6.0}));
    EXPECT_EQ(Cell(0, kColumnWaybill), "A0");
    EXPECT_EQ(Cell(1, kColumnStatus), "结果未知，请查询订单");
    EXPECT_EQ(Cell(2, kColumnWaybill), "A2");
    EXPECT_EQ(Cell(3, kColumnStatus), "余额不足");
    EXPECT_DOUBLE_EQ(service.balance, 994);
    EXPECT_FALSE(IsRowPending(table, 1));
    EXPECT_TRUE(IsRowPending(table, 3));

    // An accepted request whose answer cannot be read leaves every row it sent unknown: the
    // shortage sent again and a new row.
    AddRow(kSender, Receiver(4));
    service.onCreateParcels = [](const auto&) { return api::ReadOrderResults("<html>"); };
    EXPECT_EQ(Run(), (BatchOutcome{0, 2, 2, 0}));
    for (int row : {3, 4}) {
        EXPECT_EQ(Cell(row, kColumnStatus), "结果未知，请查询订单") << row;
        EXPECT_FALSE(IsRowPending(table, row)) << row;
    }
}

// Only the result whose orderNo is the text "2" names a sent row. Row 2 gets waybill S at price 1,
// taking the balance from 100 to 99. Rows 0 and 1 get no usable result and end unknown, which
// gives the counts 1, 2, 2 and 1.0.
TEST(ApplyResults, AnOrderNoThatIsNoWholeNumberNamesNoRow) {
    // null, text, a fraction or true would read as 0 or 1 and land on rows 0 and 1; text of
    // digits is the row it spells.
    fake::FakeParcelService service;
    service.balance = 100;
    OrderTable table;
    const RowId a = table.AppendRow(std::vector<std::string>(kOrderColumnCount));
    const RowId b = table.AppendRow(std::vector<std::string>(kOrderColumnCount));
    const RowId c = table.AppendRow(std::vector<std::string>(kOrderColumnCount));
    const SentRow sent[] = {{0, a}, {1, b}, {2, c}};
    BatchOutcome counts;
    const Answer<std::vector<api::OrderResult>> results =
        api::ReadOrderResults(R"([{"orderNo":null,"waybill":"N","price":1,"id":1},)"
                              R"({"orderNo":"abc","waybill":"T","price":1,"id":2},)"
                              R"({"orderNo":1.5,"waybill":"F","price":1,"id":3},)"
                              R"({"orderNo":true,"waybill":"B","price":1,"id":4},)"
                              R"({"orderNo":"2","waybill":"S","price":1,"id":5}])");
    ASSERT_TRUE(results.Ok());
    EXPECT_EQ(ApplyResults(table, sent, results.Value(), service, counts), 1);
    EXPECT_EQ(counts, (BatchOutcome{1, 2, 2, 1.0}));
    EXPECT_EQ(table.CellText(0, kColumnWaybill), "");
    EXPECT_EQ(table.CellText(0, kColumnStatus), "结果未知，请查询订单");
    EXPECT_EQ(table.CellText(1, kColumnWaybill), "");
    EXPECT_EQ(table.CellText(2, kColumnWaybill), "S");
    EXPECT_DOUBLE_EQ(service.balance, 99);
}

// The middle entry's id 99 has no row, so only the two existing rows can show the status.
TEST(MarkBatchFailed, MarksEveryRowThatStillExists) {
    OrderTable table;
    const RowId a = table.AppendRow(std::vector<std::string>(kOrderColumnCount));
    const RowId b = table.AppendRow(std::vector<std::string>(kOrderColumnCount));
    const SentRow rows[] = {{0, a}, {1, 99}, {2, b}};
    EXPECT_EQ(MarkBatchFailed(table, rows, RowState{RowStatus::kFailed, "失败:网络连接失败"}), 3);
    EXPECT_EQ(table.CellText(0, kColumnStatus), "失败:网络连接失败");
    EXPECT_EQ(table.CellText(1, kColumnStatus), "失败:网络连接失败");
}

// The first field is the company, where nullopt is the unchosen placeholder. The fourth value
// decides what happens when the placeholder sender is still chosen: with 1 the user is offered the
// address book, with 3 they are told to pick a sender. The "table rows only" case, with no typed
// receivers, starts even with the placeholder sender.
TEST(CheckSubmission, DecidesWhatAPressDoes) {
    using Action = SubmitCheck::Action;
    struct Case {
        std::string name;
        SubmitForm form;
        bool running;
        Action action;
        std::string message;
    };
    const Case cases[] = {
        {"running", {"yto", "a", 1, 2, "S", "", ""}, true, Action::kStop, ""},
        {"placeholder company",
         {std::nullopt, "", 1, 2, "S", "", ""},
         false,
         Action::kShowMessage,
         "请选择快递公司！"},
        {"no sender, empty book",
         {"yto", "a", 0, 1, "请选择发货信息", "", ""},
         false,
         Action::kOfferAddressBook,
         "您还没有添加常用发货信息，是否立即前往添加？"},
        {"no sender chosen",
         {"yto", "a", 0, 3, "请选择发货信息", "", ""},
         false,
         Action::kShowMessage,
         "请选择发货信息！"},
        {"table rows only", {"yto", "", 0, 1, "请选择发货信息", "", ""}, false, Action::kStart, ""},
        {"typed receivers", {"", "a", 2, 3, "S", "", ""}, false, Action::kStart, ""},
    };
    for (const Case& c : cases) {
        const SubmitCheck check = CheckSubmission(c.form, c.running);
        EXPECT_EQ(check.action, c.action) << c.name;
        EXPECT_EQ(check.message, c.message) << c.name;
    }
}

// Weights that are empty, zero, not a number or negative become 1. "2.7" keeps its whole part 2,
// and " 12kg" reads as 12. The typed text is split on CRLF into lines.
TEST(CheckSubmission, BuildsTheContextAndTheWeightIsAtLeastOne) {
    const std::pair<std::string, int> weights[] = {{"", 1},  {"0", 1},   {"abc", 1},   {"-5", 1},
                                                   {"3", 3}, {"2.7", 2}, {" 12kg", 12}};
    for (const auto& [text, weight] : weights) {
        const SubmitCheck check =
            CheckSubmission({"zto", "A\r\nB", 1, 2, "S,1,a,0", "书", text}, false);
        ASSERT_EQ(check.action, SubmitCheck::Action::kStart);
        EXPECT_EQ(check.context.weight, weight) << text;
        EXPECT_EQ(check.context.company, "zto");
        EXPECT_EQ(check.context.sender, "S,1,a,0");
        EXPECT_EQ(check.context.goods, "书");
        EXPECT_EQ(check.lines, (std::vector<std::string>{"A", "B"}));
    }
}

// A press with receivers typed: they become rows, last line first, with the press's goods,
// weight and company, and are ordered with the chosen sender. A press that did not pass its
// checks does nothing.
TEST(RunBatch, AppendsTheTypedLinesLastFirstAndOrdersThem) {
    OrderTable table;
    fake::FakeParcelService service;
    const std::string typed = Receiver(0) + "\r\n" + Receiver(1) + "\r\n" + Receiver(2);
    const SubmitCheck check = CheckSubmission({"yto", typed, 1, 2, kSender, "书", "3"}, false);
    ASSERT_EQ(check.action, SubmitCheck::Action::kStart);
    const BatchOutcome outcome = RunBatch(table, service, check);

    EXPECT_EQ(outcome.successes, 3);
    ASSERT_EQ(table.RowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(table.CellText(row, kColumnWaybill), "W" + Phone(2 - row)) << row;
        EXPECT_EQ(table.CellText(row, kColumnNumber), std::to_string(row + 1));
        EXPECT_EQ(table.CellText(row, kColumnGoods), "书");
        EXPECT_EQ(table.CellText(row, kColumnWeight), "3");
        EXPECT_EQ(table.CellText(row, kColumnCompany), "yto");
    }
    ASSERT_EQ(service.orderRequests.size(), 1u);
    EXPECT_EQ(service.orderRequests[0][0].receivers.size(), 3u);

    const SubmitCheck refused =
        CheckSubmission({std::nullopt, typed, 1, 2, kSender, "", ""}, false);
    ASSERT_NE(refused.action, SubmitCheck::Action::kStart);
    EXPECT_EQ(RunBatch(table, service, refused), BatchOutcome{});
    EXPECT_EQ(table.RowCount(), 3);
    EXPECT_EQ(service.orderRequests.size(), 1u);
}

// A stop that comes while the typed lines are appended keeps the rows appended and sends none of
// them (nor the rows that were there before).
TEST(RunBatch, AStopWhileTheLinesAreAppendedSendsNothing) {
    OrderTable table;
    std::vector<std::string> cells(kOrderColumnCount);
    cells[kColumnReceiver] = Receiver(9);
    table.AppendRow(cells);
    fake::FakeParcelService service;
    std::stop_source stop;
    // Requests the stop the moment rows are inserted, that is, after the typed lines are appended
    // but before any request is built.
    table.Subscribe([&](const TableChange& change) {
        if (change.kind == TableChange::Kind::kRowsInserted)
            stop.request_stop();
    });
    const SubmitCheck check =
        CheckSubmission({"yto", Receiver(0) + "\n" + Receiver(1), 1, 2, kSender, "", ""}, false);
    EXPECT_EQ(RunBatch(table, service, check, stop.get_token()), BatchOutcome{});
    EXPECT_TRUE(service.orderRequests.empty());
    ASSERT_EQ(table.RowCount(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(table.CellText(row, kColumnStatus), "") << row;
}

// Before 20:00 the latest time is 16:00 the next day; from 20:00 on it is 16:00 the day after. The
// cases also cross a year end and land on 29 February 2028.
TEST(SummaryText, CountsMoneyAndTheLatestTrackingTime) {
    struct Case {
        text::DateTime now;
        std::string latest;
    };
    const Case cases[] = {
        {{2026, 1, 31, 19, 59, 59}, "2026-02-01 16:00:00"},
        {{2026, 1, 31, 20, 0, 0}, "2026-02-02 16:00:00"},
        {{2026, 12, 31, 23, 0, 0}, "2027-01-02 16:00:00"},
        {{2028, 2, 28, 8, 0, 0}, "2028-02-29 16:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LatestTrackingTime(c.now), c.latest);

    // 3 successes and 2 failures with a cost of 1234.5. The cost is shown with a thousands
    // separator and two decimals, and since 19:59 is before 20:00 the latest time is the next day.
    EXPECT_EQ(SummaryText({3, 2, 0, 1234.5}, {2026, 1, 31, 19, 59, 0}),
              "下单完成！成功：3 笔，失败：2 笔，共计消费：1,234.50 元！\r\n\r\n"
              "根据您的下单时间推断，物流信息最迟将在：2026-02-01 16:00:00 "
              "前显示。如若未显示物流信息，请联系我们！\r\n\r\n"
              "警告：单号只适用于对应平台发货使用，不得用于退换货及其它非法用途，"
              "如若使用不当导致无法出现物流信息，概不退费！");
}

}  // namespace
}  // namespace kelvari::parcel
