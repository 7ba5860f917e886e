#include "core/parcel/order_history.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stop_token>

#include "core/app/log_writer.h"
#include "core/text/encoding.h"
#include "support/temp_dir.h"
#include "workflow_fakes.h"

namespace kelvari::parcel {
namespace {

// An orders page of `count` orders; the first has status codes from `statuses` in turn.
std::string OrdersPage(int page, int perPage, int count, std::vector<int> statuses = {0},
                       bool previous = false, bool next = false) {
    nlohmann::json data = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        data.push_back({{"id", 500 + i},
                        {"waybill", "YT" + std::to_string(i)},
                        {"company", "yto"},
                        {"sender", "李四"},
                        {"sender_phone", "13912345678"},
                        {"sender_address", "浙江省 杭州市 西湖区 文三路1号"},
                        {"sender_zipcode", "310000"},
                        {"receiver", "张三"},
                        {"receiver_phone", "18888888888"},
                        {"receiver_address", "广东省 深圳市 福田区 联合广场B座"},
                        {"receiver_zipcode", "000000"},
                        {"goods", "衣服"},
                        {"weight", 2},
                        {"price", 2.3},
                        {"status", statuses[i % statuses.size()]},
                        {"created_at", "2026-03-01 10:00:00"}});
    }
    return nlohmann::json{{"data", data},
                          {"current_page", page},
                          {"per_page", perPage},
                          {"prev_page_url", previous ? "http://x/v2/kelvari?page=1" : ""},
                          {"next_page_url", next ? "http://x/v2/kelvari?page=3" : ""}}
        .dump();
}

TEST(OrderStatusText, NamesTheThreeStates) {
    const std::pair<int, std::string_view> cases[] = {
        {0, "下单成功"}, {1, "已发件"}, {2, "已退单"}, {5, "下单成功"}, {-1, "下单成功"}};
    for (const auto& [code, text] : cases)
        EXPECT_EQ(OrderStatusText(code), text) << code;
    std::vector<int> codes;
    for (const StatusChoice& c : OrderStatusChoices())
        codes.push_back(c.code);
    EXPECT_EQ(codes, (std::vector<int>{-1, 0, 2, 1}));
}

TEST(QueryOrders, FillsTheRowsOfAPageNumberedByItsPlace) {
    fake::FakeParcelService service;
    service.parcels = {true, OrdersPage(3, 20, 20, {0, 1, 2, 5}, true, false)};
    OrderTable table;
    table.AppendRow({"1", "", "unsent row"});
    OrderQuery stored;
    const OrderQuery filters{"", 1, {2026, 1, 1, 0, 0, 0}, {2026, 3, 31, 23, 59, 59}, 9};
    const PageResult result = QueryOrders(table, service, stored, 0, &filters);

    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.rows, 20);
    EXPECT_TRUE(result.showPrevious);
    EXPECT_FALSE(result.showNext);
    ASSERT_EQ(table.RowCount(), 20);  // the query replaced every row
    EXPECT_EQ(table.CellText(0, kColumnNumber), "41");
    EXPECT_EQ(table.CellText(19, kColumnNumber), "60");
    EXPECT_EQ(table.RowAt(0)->cells,
              (std::vector<std::string>{
                  "41", "YT0", "李四,13912345678,浙江省 杭州市 西湖区 文三路1号,310000",
                  "张三,18888888888,广东省 深圳市 福田区 联合广场B座,000000", "衣服", "2", "2.3",
                  "yto", "2026-03-01 10:00:00", "下单成功"}));
    EXPECT_EQ(table.RowAt(0)->item, 500);
    EXPECT_EQ(table.CellText(1, kColumnStatus), "已发件");
    EXPECT_EQ(table.CellText(2, kColumnStatus), "已退单");
    EXPECT_EQ(table.CellText(3, kColumnStatus), "下单成功");
    ASSERT_EQ(service.orderQueries.size(), 1u);
    EXPECT_EQ(service.orderQueries[0].page, 1);  // a new query starts on page 1
    EXPECT_EQ(service.orderQueries[0].status, 1);
}

TEST(QueryOrders, PagesKeepTheStoredFiltersAndANewQueryReadsNewOnes) {
    fake::FakeParcelService service;
    service.parcels = {true, OrdersPage(1, 20, 1)};
    OrderTable table;
    OrderQuery stored;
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
    EXPECT_EQ(pages, (std::vector<int>{1, 2, 3, 2}));
}

TEST(QueryOrders, FailuresLeaveTheTableEmpty) {
    kelvari::testing::TempDir logs;
    app::LogWriter log;
    log.Open(logs.path(), {}, 0);
    struct Case {
        ServiceAnswer answer;
        std::string message;
    };
    const Case cases[] = {
        {{false, "会话已过期，请重新登录"}, "会话已过期，请重新登录"},
        {{true, "{broken"}, "解析查询结果失败！错误信息："},
        {{true, R"({"data":[{"waybill":"YT1","receiver":"张三,13912345678,广东省 深圳市)"},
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
        EXPECT_EQ(table.RowCount(), 0);
        EXPECT_FALSE(result.showPrevious || result.showNext);
    }
    // A parse failure is logged with the parser's message and the answer's size and first bytes
    // as its trace, never the rest of it: the names, phones and addresses stay out of the log.
    log.Flush();
    const std::string written =
        text::LocalToUtf8(kelvari::testing::ReadFileBytes(log.CurrentFilePath()));
    EXPECT_NE(written.find("WARNING"), std::string::npos);
    EXPECT_NE(written.find("Stack trace:\r\n7 bytes: {broken\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("76 bytes: {\"data\":[{\"waybill\":\"YT1\",\"recei..."),
              std::string::npos)
        << written;
    EXPECT_EQ(written.find("13912345678"), std::string::npos) << written;
    EXPECT_EQ(written.find("张三"), std::string::npos) << written;

    // An empty page shows no paging button even when the service names one.
    fake::FakeParcelService service;
    service.parcels = {true, OrdersPage(4, 20, 0, {0}, true, true)};
    OrderTable table;
    OrderQuery stored;
    const PageResult result = QueryOrders(table, service, stored, 0, &stored);
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.showPrevious || result.showNext);
}

// The stop button pressed while the page is on its way: the old rows are gone and no new one is
// made; without a stop the same answer fills the page.
TEST(QueryOrders, AStopRequestedWhileThePageIsFetchedFillsNoRow) {
    struct StoppingService : fake::FakeParcelService {
        std::stop_source stop;
        bool stopWhileFetching = true;
        ServiceAnswer ListParcels(const OrderQuery& q) override {
            if (stopWhileFetching)
                stop.request_stop();
            return FakeParcelService::ListParcels(q);
        }
    };
    for (bool stopping : {true, false}) {
        StoppingService service;
        service.stopWhileFetching = stopping;
        service.parcels = {true, OrdersPage(1, 20, 20)};
        OrderTable table;
        table.AppendRow({"1"});
        OrderQuery stored;
        const PageResult result =
            QueryOrders(table, service, stored, 0, &stored, service.stop.get_token());
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.rows, stopping ? 0 : 20);
        EXPECT_EQ(table.RowCount(), stopping ? 0 : 20);
        EXPECT_EQ(service.orderQueries.size(), 1u);
    }
}

TEST(RequestCancellation, ClearsTheWaybillAndKeepsTheNewBalance) {
    fake::FakeParcelService service;
    service.balance = 10;
    OrderTable table;
    std::vector<std::string> cells(kOrderColumnCount);
    cells[kColumnWaybill] = "YT1";
    cells[kColumnStatus] = "下单成功";
    const RowId id = table.AppendRow(cells);

    CancelResult result = RequestCancellation(table, id, service);
    EXPECT_EQ(result.outcome, CancelResult::Outcome::kCancelled);
    EXPECT_EQ(result.message, "退单成功！");
    EXPECT_DOUBLE_EQ(result.balance, 88.5);
    EXPECT_DOUBLE_EQ(service.balance, 88.5);
    EXPECT_EQ(table.CellText(0, kColumnWaybill), "");
    EXPECT_EQ(table.CellText(0, kColumnStatus), "已退单");
    EXPECT_EQ(service.cancelled, (std::vector<std::string>{"YT1"}));

    // Once the waybill is gone there is nothing left to cancel; no row, no request.
    EXPECT_EQ(RequestCancellation(table, id, service).outcome, CancelResult::Outcome::kNothing);
    EXPECT_EQ(RequestCancellation(table, 0, service).outcome, CancelResult::Outcome::kNothing);
    EXPECT_EQ(service.cancelled.size(), 1u);

    // An answer that names no balance leaves the kept one as it was.
    service.cancel = {true, ""};
    const RowId other = table.AppendRow(cells);
    result = RequestCancellation(table, other, service);
    EXPECT_EQ(result.outcome, CancelResult::Outcome::kCancelled);
    EXPECT_DOUBLE_EQ(result.balance, 88.5);
    EXPECT_DOUBLE_EQ(service.balance, 88.5);
}

TEST(RequestCancellation, ARefusalLeavesTheRowAlone) {
    fake::FakeParcelService service;
    service.balance = 10;
    service.cancel = {false, "该订单已发件，无法退单"};
    OrderTable table;
    std::vector<std::string> cells(kOrderColumnCount);
    cells[kColumnWaybill] = "YT1";
    cells[kColumnStatus] = "已发件";
    const RowId id = table.AppendRow(cells);
    const CancelResult result = RequestCancellation(table, id, service);
    EXPECT_EQ(result.outcome, CancelResult::Outcome::kFailed);
    EXPECT_EQ(result.message, "该订单已发件，无法退单");
    EXPECT_EQ(table.CellText(0, kColumnWaybill), "YT1");
    EXPECT_EQ(table.CellText(0, kColumnStatus), "已发件");
    EXPECT_DOUBLE_EQ(service.balance, 10);
}

TEST(CopyTexts, TheCellAndTheWholeRowWithATabAfterEveryValue) {
    OrderTable table;
    table.AppendRow({"1", "YT1", "s", "r", "g", "2", "2.5", "yto", "t", "下单成功"});
    EXPECT_EQ(CopyCell(table, 0, kColumnWaybill), "YT1");
    EXPECT_EQ(CopyWholeRow(table, 0), "YT1\ts\tr\tg\t2\t2.5\tyto\tt\t下单成功\t");
    EXPECT_EQ(CopyCell(table, 1, kColumnWaybill), std::nullopt);
    EXPECT_EQ(CopyWholeRow(table, -1), std::nullopt);

    OrderTable records(ConsumptionColumnTitles());
    records.AppendRow({"P1", "2.50", "消费", "2026-03-01 10:00:00", "下单"});
    EXPECT_EQ(CopyCell(records, 0, kConsumptionOrderNumber), "P1");
    EXPECT_EQ(CopyWholeRow(records, 0), "2.50\t消费\t2026-03-01 10:00:00\t下单\t");
}

TEST(TableMenus, FollowTheSelectionTheRowsAndTheRunningJob) {
    auto enabled = [](const TableMenuState& menu) {
        std::string out;
        for (int i = 0; i < kTableMenuItemCount; ++i)
            out += !menu[i].visible ? '-' : menu[i].enabled ? '1' : '0';
        return out;
    };
    // 导入 导出 删除 清空 复制 粘帖 编辑 复制整行 申请退单
    EXPECT_EQ(enabled(OrderTableMenu(false, true, true)), "111111111");
    EXPECT_EQ(enabled(OrderTableMenu(false, false, true)), "110101000");
    EXPECT_EQ(enabled(OrderTableMenu(false, false, false)), "100001000");
    EXPECT_EQ(enabled(OrderTableMenu(true, true, true)), "000010011");
    EXPECT_EQ(enabled(ConsumptionTableMenu(true)), "----1--1-");
    EXPECT_EQ(enabled(ConsumptionTableMenu(false)), "----0--0-");
    EXPECT_EQ(TableMenuText(kMenuCancelOrder), "申请退单");
}

}  // namespace
}  // namespace kelvari::parcel
