/*
 * Checks the order history against a fake parcel service: how a page of orders is queried into an
 * `OrderTable`, how rows not yet ordered are set aside and saved to a per-account pending file,
 * how the page line and questions read, and how cancellation, copying and the table menus behave.
 * `QueryOrders` takes the table, the service, the stored query, a page step (0 for a new query, +1
 * or -1 for paging), an optional pointer to new filters, then optionally a stop token, a log and a
 * `SetAsideRows`. Cancelling needs `BeginCancellation` to mark rows before `RequestCancellation`
 * or `RequestCancellations` will send them. `OrdersPage` and `AddOrder` build the fake answers and
 * table rows the tests share.
 */
#include "core/parcel/order_history.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stop_token>

#include "core/api/parcel_protocol.h"
#include "core/app/log_writer.h"
#include "core/text/encoding.h"
#include "support/temp_dir.h"
#include "workflow_fakes.h"

namespace kelvari::parcel {
namespace {

// An orders page of `count` orders; the first has status codes from `statuses` in turn.
api::OrderPage OrdersPage(int page, int perPage, int count, std::vector<int> statuses = {0},
                          bool previous = false, bool next = false) {
    // Order ids run from 500 and waybills from "YT0"; statuses are cycled with `i %
    // statuses.size()`, so `statuses` must not be empty.
    api::OrderPage out;
    for (int i = 0; i < count; ++i) {
        out.data.push_back({500 + i, "YT" + std::to_string(i), "yto", "李四", "13912345678",
                            "浙江省 杭州市 西湖区 文三路1号", "310000", "张三", "18888888888",
                            "广东省 深圳市 福田区 联合广场B座", "000000", "衣服", 2, 2.3,
                            statuses[i % statuses.size()], "2026-03-01 10:00:00"});
    }
    out.currentPage = page;
    out.perPage = perPage;
    // Only whether these links are empty matters to the tests, which read them back as
    // `showPrevious` and `showNext`.
    out.prevPageUrl = previous ? "http://x/v2/kelvari?page=1" : "";
    out.nextPageUrl = next ? "http://x/v2/kelvari?page=3" : "";
    return out;
}

TEST(OrderStatusText, NamesTheThreeStates) {
    const std::pair<int, std::string_view> cases[] = {
        {0, "下单成功"}, {1, "已发件"}, {2, "已退单"}, {5, "下单成功"}, {-1, "下单成功"}};
    for (const auto& [code, text] : cases)
        EXPECT_EQ(OrderStatusText(code), text) << code;
    std::vector<int> codes;
    for (const StatusChoice& c : OrderStatusChoices())
        codes.push_back(c.code);
    // The filter choices come in this order, with -1 first.
    EXPECT_EQ(codes, (std::vector<int>{-1, 0, 2, 1}));
}

TEST(QueryOrders, FillsTheRowsOfAPageNumberedByItsPlace) {
    fake::FakeParcelService service;
    // The answer is page 3 of 20 rows per page, statuses cycling 0, 1, 2, 5, with a previous link
    // and no next link.
    service.parcels = OrdersPage(3, 20, 20, {0, 1, 2, 5}, true, false);
    OrderTable table;
    table.AppendRow({"1", "", "unsent row"});
    OrderQuery stored;
    const OrderQuery filters{"", 1, {2026, 1, 1, 0, 0, 0}, {2026, 3, 31, 23, 59, 59}, 9};
    // Step 0 with a filters pointer is a new query, so the service is asked for page 1 with these
    // filters.
    const PageResult result = QueryOrders(table, service, stored, 0, &filters);

    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.rows, 20);
    EXPECT_TRUE(result.showPrevious);
    EXPECT_FALSE(result.showNext);
    ASSERT_EQ(table.RowCount(), 20);  // the query replaced every row
    // Numbers follow the page the answer names, not the page asked for: (3 - 1) * 20 + 1 = 41 for
    // the first row, 60 for the twentieth.
    EXPECT_EQ(table.CellText(0, kColumnNumber), "41");
    EXPECT_EQ(table.CellText(19, kColumnNumber), "60");
    // The receiver and sender cells each join name, phone, address and postcode with commas.
    EXPECT_EQ(table.RowAt(0)->cells,
              (std::vector<std::string>{
                  "41", "YT0", "李四,13912345678,浙江省 杭州市 西湖区 文三路1号,310000",
                  "张三,18888888888,广东省 深圳市 福田区 联合广场B座,000000", "衣服", "2", "2.3",
                  "yto", "2026-03-01 10:00:00", "下单成功"}));
    // The row's item holds the order id, 500 for the first order.
    EXPECT_EQ(table.RowAt(0)->item, 500);
    EXPECT_EQ(table.CellText(1, kColumnStatus), "已发件");
    EXPECT_EQ(table.CellText(2, kColumnStatus), "已退单");
    // Status 5, the fourth in the cycle, shows as an order placed.
    EXPECT_EQ(table.CellText(3, kColumnStatus), "下单成功");
    ASSERT_EQ(service.orderQueries.size(), 1u);
    EXPECT_EQ(service.orderQueries[0].page, 1);  // a new query starts on page 1
    EXPECT_EQ(service.orderQueries[0].status, 1);
}

TEST(QueryOrders, RowsNotYetOrderedAreSetAsideAndStayKeptUntilTheyComeBack) {
    kelvari::testing::TempDir dir;
    // The pending file is named per account, so each account keeps its own rows.
    const std::string path = PendingRowsPath(dir.path(), "zhang01");
    fake::FakeParcelService service;
    service.parcels = OrdersPage(1, 20, 2);
    OrderTable table;
    // Of the three rows, the first has no waybill, the second is ordered as "YT9", and the third
    // failed and carries a lost answer.
    const RowId unsent = table.AppendRow({"1", "", "发货", "甲"});
    table.AppendRow({"2", "YT9", "发货", "乙", "", "", "", "", "", "下单成功"});
    const RowId failed = table.AppendRow({"3", "", "发货", "丙", "", "", "", "", "", "余额不足"});
    table.SetLostAnswer(failed, LostAnswer{1767225600, "yto"});
    SetAsideRows aside;
    OrderQuery stored;
    const OrderQuery filters{};
    // Passing `aside` lets the query move rows not yet ordered out of the table instead of
    // dropping them.
    ASSERT_TRUE(QueryOrders(table, service, stored, 0, &filters, {}, nullptr, &aside).ok);

    // The page is in the table; the two rows not ordered are kept beside it, the ordered one is
    // the service's to show.
    ASSERT_EQ(table.RowCount(), 2);
    // The unsent row and the failed row are set aside; the ordered "YT9" row is not kept, as the
    // service lists it.
    ASSERT_EQ(aside.Count(), 2);
    ASSERT_TRUE(SavePendingRows(table, path, &aside));
    std::vector<TableRow> kept = LoadPendingRows(path, kOrderColumnCount);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].cells[kColumnReceiver], "甲");
    EXPECT_EQ(kept[1].cells[kColumnReceiver], "丙");
    // The failed state and the lost answer survive the save and load.
    EXPECT_EQ(kept[1].state.status, RowStatus::kFailed);
    EXPECT_EQ(kept[1].lostAnswer, (LostAnswer{1767225600, "yto"}));

    // A second query keeps them too; rows typed meanwhile join them.
    table.AppendRow({"3", "", "发货", "丁"});
    // With +1 and no filters the stored query is reused; the row "丁" typed since the last query is
    // set aside too, making three.
    ASSERT_TRUE(QueryOrders(table, service, stored, +1, nullptr, {}, nullptr, &aside).ok);
    ASSERT_TRUE(SavePendingRows(table, path, &aside));
    kept = LoadPendingRows(path, kOrderColumnCount);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[2].cells[kColumnReceiver], "丁");

    // Back in the table (the undo), then let go by the store: kept once, as the table's.
    const std::vector<TableRow> back = aside.Rows();
    std::vector<RowId> ids;
    for (const TableRow& row : back)
        ids.push_back(row.id);
    EXPECT_EQ(ids[0], unsent);
    EXPECT_EQ(ids[1], failed);
    // Undo puts all three rows back in the table and `Forget` drops them from `aside`, so the save
    // still writes three rows, this time from the table.
    table.ReplaceRows(back);
    aside.Forget(ids);
    EXPECT_EQ(aside.Count(), 0);
    ASSERT_TRUE(SavePendingRows(table, path, &aside));
    EXPECT_EQ(LoadPendingRows(path, kOrderColumnCount).size(), 3u);
    // With both the table and `aside` empty, saving removes the file rather than writing an empty
    // one.
    table.Clear();
    ASSERT_TRUE(SavePendingRows(table, path, &aside));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(QueryOrders, ARowInTheTableAndInTheStoreAtOnceIsKeptOnce) {
    kelvari::testing::TempDir dir;
    const std::string path = PendingRowsPath(dir.path(), "zhang01");
    OrderTable table;
    table.AppendRow({"1", "", "发货", "甲"});
    SetAsideRows aside;
    // The same row is now both in the table and in `aside`, and the save writes it only once.
    aside.AddPending(table.ReadRows(0, 1));  // a save between a move's two steps
    ASSERT_TRUE(SavePendingRows(table, path, &aside));
    EXPECT_EQ(LoadPendingRows(path, kOrderColumnCount).size(), 1u);
    EXPECT_EQ(PendingRowCount(table), 1);
}

// Worked cases: a total of 93 at 20 per page gives 5 pages; a total of 30 that lags behind 4 rows
// on page 3 becomes 2 * 20 + 4 = 44; without a total, a last page of 7 rows gives 47; without a
// page number, the asked page 2 is used and 41 rows give 3 pages.
TEST(PageInfo, TheAnswersPlaceAndTotalOrWhatItsLastPageTells) {
    struct Case {
        const char* answer;
        int asked;
        int rows;
        std::string text;
    };
    const Case cases[] = {
        {R"({"current_page":2,"per_page":20,"total":93,"next_page_url":"u"})", 2, 20,
         "第 2 / 5 页，共 93 条"},
        {R"({"current_page":1,"per_page":20,"total":0})", 1, 0, "第 1 / 1 页，共 0 条"},
        {R"({"current_page":5,"per_page":20,"total":100})", 5, 20, "第 5 / 5 页，共 100 条"},
        // A total that fell behind the page shown (rows added since it was counted).
        {R"({"current_page":3,"per_page":20,"total":30})", 3, 4, "第 3 / 3 页，共 44 条"},
        // No total: the last page tells it, another page does not.
        {R"({"current_page":3,"per_page":20,"next_page_url":""})", 3, 7, "第 3 / 3 页，共 47 条"},
        {R"({"current_page":3,"per_page":20,"next_page_url":"u"})", 3, 20, "第 3 页"},
        {R"({"per_page":20,"total":41,"next_page_url":"u"})", 2, 20, "第 2 / 3 页，共 41 条"},
    };
    for (const Case& c : cases) {
        const Answer<api::OrderPage> page = api::ReadOrderPage(c.answer);
        ASSERT_TRUE(page.Ok()) << c.answer;
        EXPECT_EQ(PageText(ReadPageInfo(page.Value(), c.asked, c.rows)), c.text) << c.answer;
    }
    // The set-aside question names the count of rows and points to undo.
    EXPECT_EQ(SetAsideQuestion(3),
              "表格中还有 3 行没有下单。查询会把它们移出表格（仍保存在本机），之后可用“撤销”"
              "（Ctrl+Z）恢复。是否继续查询？");
}

TEST(QueryOrders, PagesKeepTheStoredFiltersAndANewQueryReadsNewOnes) {
    fake::FakeParcelService service;
    service.parcels = OrdersPage(1, 20, 1);
    OrderTable table;
    OrderQuery stored;
    // The waybill filter is trimmed of spaces before it is sent, and every later page keeps it.
    const OrderQuery filters{"  YT123 ", kAnyOrderStatus, {}, {}, 1};
    QueryOrders(table, service, stored, 0, &filters);
    QueryOrders(table, service, stored, +1, nullptr);
    QueryOrders(table, service, stored, +1, nullptr);
    QueryOrders(table, service, stored, -1, nullptr);
    std::vector<int> pages;
    for (const OrderQuery& q : service.orderQueries) {
        pages.push_back(q.page);
        EXPECT_EQ(q.waybill, "YT123");
    }
    // Paging moves from the stored page: 1, then 2 and 3, then back to 2.
    EXPECT_EQ(pages, (std::vector<int>{1, 2, 3, 2}));
}

TEST(QueryOrders, FailuresLeaveTheTableEmpty) {
    kelvari::testing::TempDir logs;
    app::LogWriter log;
    log.Open(logs.path(), {}, 0);
    struct Case {
        Answer<api::OrderPage> answer;
        std::string message;
    };
    // A refusal passes on the service's own message; parse failures start with a fixed prefix
    // followed by the parser's message.
    const Case cases[] = {
        {Answer<api::OrderPage>::Refused("会话已过期，请重新登录"), "会话已过期，请重新登录"},
        {api::ReadOrderPage("{broken"), "解析查询结果失败！错误信息："},
        {api::ReadOrderPage(
             R"({"data":[{"waybill":"YT1","receiver":"张三,13912345678,广东省 深圳市)"),
         "解析查询结果失败！错误信息："},
    };
    for (const Case& c : cases) {
        fake::FakeParcelService service;
        service.parcels = c.answer;
        OrderTable table;
        table.AppendRow({"1"});
        OrderQuery stored;
        const PageResult result = QueryOrders(table, service, stored, 0, &stored, {}, &log);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.message.starts_with(c.message)) << result.message;
        // Even on failure the row that was in the table is removed.
        EXPECT_EQ(table.RowCount(), 0);
        EXPECT_FALSE(result.showPrevious || result.showNext);
    }
    // A parse failure is logged with the parser's message and the answer's size and first bytes
    // as its trace, never the rest of it: the names, phones and addresses stay out of the log.
    log.Flush();
    const std::string written =
        text::LocalToUtf8(kelvari::testing::ReadFileBytes(log.CurrentFilePath()));
    EXPECT_NE(written.find("WARNING"), std::string::npos);
    // The 7-byte answer appears whole in the trace, while the longer answer is cut after 32 bytes
    // and marked with "...", which keeps the phone and the name out of the log.
    EXPECT_NE(written.find("Stack trace:\r\n7 bytes: {broken\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("76 bytes: {\"data\":[{\"waybill\":\"YT1\",\"recei..."),
              std::string::npos)
        << written;
    EXPECT_EQ(written.find("13912345678"), std::string::npos) << written;
    EXPECT_EQ(written.find("张三"), std::string::npos) << written;

    // An empty page shows no paging button even when the service names one.
    fake::FakeParcelService service;
    // The answer names both links but holds no orders.
    service.parcels = OrdersPage(4, 20, 0, {0}, true, true);
    OrderTable table;
    OrderQuery stored;
    const PageResult result = QueryOrders(table, service, stored, 0, &stored);
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.showPrevious || result.showNext);
}

// The stop button pressed while the page is on its way: the old rows are gone and no new one is
// made; without a stop the same answer fills the page.
TEST(QueryOrders, AStopRequestedWhileThePageIsFetchedFillsNoRow) {
    // Requesting the stop inside `ListParcels` stands for a stop pressed while the page is being
    // fetched.
    struct StoppingService : fake::FakeParcelService {
        std::stop_source stop;
        bool stopWhileFetching = true;
        Answer<api::OrderPage> ListParcels(const OrderQuery& q) override {
            if (stopWhileFetching)
                stop.request_stop();
            return FakeParcelService::ListParcels(q);
        }
    };
    for (bool stopping : {true, false}) {
        StoppingService service;
        service.stopWhileFetching = stopping;
        service.parcels = OrdersPage(1, 20, 20);
        OrderTable table;
        table.AppendRow({"1"});
        OrderQuery stored;
        const PageResult result =
            QueryOrders(table, service, stored, 0, &stored, service.stop.get_token());
        EXPECT_TRUE(result.ok);
        // A stopped query still reports success, with no rows filled.
        EXPECT_EQ(result.rows, stopping ? 0 : 20);
        EXPECT_EQ(table.RowCount(), stopping ? 0 : 20);
        EXPECT_EQ(service.orderQueries.size(), 1u);
    }
}

// An order row as a page of the history or a run leaves it.
RowId AddOrder(OrderTable& table, std::string waybill, std::string status, std::int64_t id) {
    // Cells are sized to `kOrderColumnCount` so the indexed columns exist; an id of 0 means the
    // row has no order id.
    std::vector<std::string> cells(kOrderColumnCount);
    cells[kColumnWaybill] = std::move(waybill);
    cells[kColumnStatus] = std::move(status);
    return table.AppendRow(std::move(cells), id);
}

TEST(Cancellation, RowsAreMarkedOnceAndKeepTheirWaybillWhateverTheAnswer) {
    fake::FakeParcelService service;
    service.balance = 10;
    OrderTable table;
    const RowId a = AddOrder(table, "YT1", "下单成功", 7);
    const RowId b = AddOrder(table, "YT2", "下单成功", 8);
    const RowId pending = AddOrder(table, "", "", 0);
    const RowId noId = AddOrder(table, "YT3", "下单成功", 0);

    // Only rows the rule lets be cancelled are marked, and only once.
    EXPECT_EQ(BeginCancellation(table, std::vector<RowId>{a, pending, noId, b}),
              (std::vector<RowId>{a, b}));
    // A marked row shows the cancelling status text.
    EXPECT_EQ(table.CellText(0, kColumnStatus), "正在退单");
    // A row already cancelling is not marked again, so nothing is returned.
    EXPECT_TRUE(BeginCancellation(table, std::vector<RowId>{a}).empty());
    // A row that is not cancelling is never sent.
    for (RowId row : {pending, noId, RowId{0}})
        EXPECT_EQ(RequestCancellation(table, row, service).outcome,
                  CancelResult::Outcome::kNothing);
    // Neither the pending row, the row without an id, nor the row id 0 reached the service.
    EXPECT_TRUE(service.cancelled.empty());

    // Both the result and the fake's balance become 88.5 from the fake's answer, and the waybill
    // stays in the row.
    CancelResult result = RequestCancellation(table, a, service);
    EXPECT_EQ(result.outcome, CancelResult::Outcome::kCancelled);
    EXPECT_EQ(result.message, "退单成功！");
    EXPECT_DOUBLE_EQ(result.balance, 88.5);
    EXPECT_DOUBLE_EQ(service.balance, 88.5);
    EXPECT_EQ(table.CellText(0, kColumnWaybill), "YT1");
    EXPECT_EQ(table.CellText(0, kColumnStatus), "已退单");
    // Cancelled once: asking again sends nothing.
    EXPECT_EQ(RequestCancellation(table, a, service).outcome, CancelResult::Outcome::kNothing);
    EXPECT_EQ(service.cancelled, (std::vector<std::string>{"YT1"}));

    // A refusal: the order stands, with its waybill, and the message is the service's.
    service.cancel = Answer<std::optional<double>>::Refused("该订单已发件，无法退单");
    // Row `b` was marked by the first `BeginCancellation`; after the refusal it is back in the
    // ordered state.
    result = RequestCancellation(table, b, service);
    EXPECT_EQ(result.outcome, CancelResult::Outcome::kFailed);
    EXPECT_EQ(result.message, "该订单已发件，无法退单");
    EXPECT_EQ(table.State(1).status, RowStatus::kOrdered);
    EXPECT_EQ(table.CellText(1, kColumnWaybill), "YT2");
    EXPECT_DOUBLE_EQ(service.balance, 88.5);

    // An answer that names no balance leaves the kept one as it was.
    service.cancel = std::optional<double>();
    // After the refusal `b` must be marked again before it can be sent.
    ASSERT_EQ(BeginCancellation(table, std::vector<RowId>{b}).size(), 1u);
    result = RequestCancellation(table, b, service);
    EXPECT_EQ(result.outcome, CancelResult::Outcome::kCancelled);
    // An answer with no balance reports the last known balance, 88.5.
    EXPECT_DOUBLE_EQ(result.balance, 88.5);
}

TEST(Cancellation, RowsAStopLeavesUnsentAreOrderedAgain) {
    fake::FakeParcelService service;
    OrderTable table;
    const std::vector<RowId> rows = {AddOrder(table, "YT1", "下单成功", 7),
                                     AddOrder(table, "YT2", "下单成功", 8)};
    // Both rows are marked first; the stop is already requested before any is sent.
    ASSERT_EQ(BeginCancellation(table, rows), rows);
    std::stop_source stop;
    stop.request_stop();
    const std::vector<CancelResult> results =
        RequestCancellations(table, rows, service, stop.get_token());
    ASSERT_EQ(results.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        // Rows a stop leaves unsent get their ordered status back and report nothing done.
        EXPECT_EQ(results[i].outcome, CancelResult::Outcome::kNothing);
        EXPECT_EQ(table.CellText(i, kColumnStatus), "下单成功");
    }
    EXPECT_TRUE(service.cancelled.empty());

    // Without a stop token both marked rows are sent, in order.
    ASSERT_EQ(BeginCancellation(table, rows), rows);
    EXPECT_EQ(RequestCancellations(table, rows, service).size(), 2u);
    EXPECT_EQ(service.cancelled, (std::vector<std::string>{"YT1", "YT2"}));
}

TEST(Cancellation, TheQuestionNamesTheWaybills) {
    std::vector<std::string> twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.push_back("YT" + std::to_string(i));
    // At most ten waybills are named; the rest are summed up by the total count, as in "等 12 单".
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"YT123456789"}, "确定要对快递单号 YT123456789 申请退单吗？退单后费用退回余额。"},
        {{"YT1", "YT2"}, "确定要对快递单号 YT1、YT2 申请退单吗？退单后费用退回余额。"},
        {twelve,
         "确定要对快递单号 YT1、YT2、YT3、YT4、YT5、YT6、YT7、YT8、YT9、YT10 等 12 单 "
         "申请退单吗？退单后费用退回余额。"},
    };
    for (const auto& [waybills, question] : cases)
        EXPECT_EQ(CancelQuestion(waybills), question);
}

TEST(CopyTexts, TheCellAndTheWholeRowWithATabAfterEveryValue) {
    OrderTable table;
    table.AppendRow({"1", "YT1", "s", "r", "g", "2", "2.5", "yto", "t", "下单成功"});
    EXPECT_EQ(CopyCell(table, 0, kColumnWaybill), "YT1");
    // The whole-row copy skips the number column and puts a tab after every value, the last one
    // included.
    EXPECT_EQ(CopyWholeRow(table, 0), "YT1\ts\tr\tg\t2\t2.5\tyto\tt\t下单成功\t");
    // A row or column index outside the table gives no text.
    EXPECT_EQ(CopyCell(table, 1, kColumnWaybill), std::nullopt);
    EXPECT_EQ(CopyWholeRow(table, -1), std::nullopt);

    // In the consumption table the whole-row copy skips the order number column.
    OrderTable records(ConsumptionColumnTitles());
    records.AppendRow({"P1", "2.50", "消费", "2026-03-01 10:00:00", "下单"});
    EXPECT_EQ(CopyCell(records, 0, kConsumptionOrderNumber), "P1");
    EXPECT_EQ(CopyWholeRow(records, 0), "2.50\t消费\t2026-03-01 10:00:00\t下单\t");
}

TEST(TableMenus, OneRuleForTheMenuTheKeysAndTheButtons) {
    // Each menu item becomes one character: '-' when hidden, '1' when enabled, '0' when disabled,
    // in the order given in the comment on `items`.
    auto enabled = [](const TableMenuState& menu) {
        std::string out;
        for (int i = 0; i < kTableMenuItemCount; ++i)
            out += !menu[i].visible ? '-' : menu[i].enabled ? '1' : '0';
        return out;
    };
    using S = RowStatus;
    // Comparing the ordered cases: copying a cell needs the second flag, and cancelling needs both
    // flags.
    const RowFacts pending{S::kPending}, failed{S::kFailed}, refused{S::kRefused},
        checking{S::kChecking}, ordering{S::kOrdering}, ordered{S::kOrdered, true, true},
        orderedWithoutId{S::kOrdered, true, false}, orderedWithoutWaybill{S::kOrdered, false, true},
        unknown{S::kResultUnknown}, cancelling{S::kCancelling, true, true},
        cancelled{S::kCancelled, true, true}, shipped{S::kShipped, true, true};
    struct Case {
        const char* name;
        std::vector<RowFacts> selection;
        bool hasRows;
        bool running;
        const char* items;  // 导入 导出 删除 清空 复制 粘帖 编辑 复制整行 申请退单
    };
    // While a job runs only copying and cancelling can be on; cancelling stays on for several
    // ordered rows but is off for a mix of ordered and cancelling rows.
    const Case cases[] = {
        {"empty table", {}, false, false, "100001000"},
        {"nothing selected", {}, true, false, "110101000"},
        {"pending", {pending}, true, false, "111101110"},
        {"failed", {failed}, true, false, "111101110"},
        {"refused", {refused}, true, false, "111101110"},
        {"checking", {checking}, true, false, "111101010"},
        {"ordering", {ordering}, true, false, "111101010"},
        {"ordered", {ordered}, true, false, "111111011"},
        {"ordered, no order id", {orderedWithoutId}, true, false, "111111010"},
        {"ordered, no waybill", {orderedWithoutWaybill}, true, false, "111101010"},
        {"result unknown", {unknown}, true, false, "111101010"},
        {"cancelling", {cancelling}, true, false, "111111010"},
        {"cancelled", {cancelled}, true, false, "111111010"},
        {"shipped", {shipped}, true, false, "111111010"},
        {"two ordered", {ordered, ordered}, true, false, "111101001"},
        {"two pending", {pending, pending}, true, false, "111101000"},
        {"ordered and cancelling", {ordered, cancelling}, true, false, "111101000"},
        {"job, nothing selected", {}, true, true, "000000000"},
        {"job, pending", {pending}, true, true, "000000010"},
        {"job, ordered", {ordered}, true, true, "000010011"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(enabled(OrderTableMenu(c.selection, c.hasRows, c.running)), c.items) << c.name;

    // Export on an empty table says why; anything else that is off says nothing.
    EXPECT_EQ(OrderTableMenu({}, false, false)[kMenuExport].refusal, kNothingToExportMessage);
    EXPECT_TRUE(OrderTableMenu({}, false, true)[kMenuExport].refusal.empty());
    EXPECT_TRUE(OrderTableMenu(std::vector{ordered}, true, false)[kMenuEdit].refusal.empty());

    // Read from the table: the state, the waybill and the order id of rows still there.
    OrderTable table;
    const RowId row = AddOrder(table, "YT1", "下单成功", 7);
    const RowId gone = AddOrder(table, "", "", 0);
    table.RemoveRow(gone);
    // A selected row no longer in the table is ignored, so the result matches one ordered row
    // alone.
    EXPECT_EQ(enabled(OrderTableMenu(table, std::vector<RowId>{row, gone}, false)), "111111011");

    // The consumption menu shows only the two copy items, both turned on or off by the argument.
    EXPECT_EQ(enabled(ConsumptionTableMenu(true)), "----1--1-");
    EXPECT_EQ(enabled(ConsumptionTableMenu(false)), "----0--0-");
    EXPECT_EQ(TableMenuText(kMenuCancelOrder), "申请退单");
}

}  // namespace
}  // namespace kelvari::parcel
