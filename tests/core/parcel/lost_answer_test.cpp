// Order requests whose answer never arrives, against a started kelvari-service that carries out
// one order request and then closes its connection unanswered (--drop-order-answer): the request
// is sent again under its request id and gets the first answer; for a service not known to repeat
// answers, the next press finds those orders in the order list instead of ordering the rows a
// second time.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/api/parcel_protocol.h"
#include "core/api/protocol.h"
#include "core/api/service_records.h"
#include "core/client/api_client.h"
#include "core/parcel/api_parcel_service.h"
#include "core/parcel/batch_worker.h"
#include "core/parcel/order_reconciliation.h"
#include "support/answers.h"
#include "support/person_names.h"
#include "support/service_process.h"
#include "workflow_fakes.h"

namespace kelvari::parcel {
namespace {

constexpr const char* kSender = "王发货,13912345678,浙江省杭州市余杭区文一西路1号,311100";

std::string Phone(int n) {
    return std::to_string(13800000000LL + n);
}

std::string Receiver(int n) {
    return kelvari::testing::PersonName(n) + "," + Phone(n) + ",广东省 深圳市 福田区 幸福路" +
           std::to_string(n) + "号";
}

// The real service, with the order requests and list pages counted and either of them
// replaceable by a scripted answer. It passes for a service that does not repeat answers unless
// `repeats` is set.
class CountingService : public ApiParcelService {
public:
    using ApiParcelService::ApiParcelService;
    Answer<std::vector<api::OrderResult>> CreateParcels(const std::vector<api::ParcelGroup>& groups,
                                                        std::string_view requestId) override {
        ++orderRequests;
        requestIds.emplace_back(requestId);
        if (refuseOrders)
            return *refuseOrders;
        return ApiParcelService::CreateParcels(groups, requestId);
    }
    Answer<api::OrderPage> ListParcels(const OrderQuery& query) override {
        ++listPages;
        if (failList)
            return *failList;
        return ApiParcelService::ListParcels(query);
    }
    bool RepeatsOrderRequests() const override {
        return repeats && ApiParcelService::RepeatsOrderRequests();
    }
    int orderRequests = 0;
    std::vector<std::string> requestIds;
    bool repeats = false;
    int listPages = 0;
    std::optional<Answer<std::vector<api::OrderResult>>> refuseOrders;
    std::optional<Answer<api::OrderPage>> failList;
};

// A service that carries out its `dropped`th order request without answering it, and a new
// account on it (tier 1: yto costs 2.5) logged in with 10000 yuan.
class LostAnswerTest : public ::testing::Test {
protected:
    void Start(int dropped) {
        process_ = std::make_unique<kelvari::testing::ServiceProcess>(
            kelvari::testing::ServiceProcessOptions{
                .demo = true, .extraArguments = {"--drop-order-answer", std::to_string(dropped)}});
        ASSERT_TRUE(process_->Started()) << process_->Error();
        const auto added =
            process_->Admin({"add-user", "--name", "lost01", "--email", "lost01@example.com",
                             "--balance", "10000", "--tier", "1"},
                            "secret123\n");
        ASSERT_EQ(added.exitCode, 0) << added.output;
        client_ = std::make_unique<api::ApiClient>(nullptr, process_->BaseUrl());
        client_->SetTimeout(10);
        ASSERT_TRUE(AnswerOk(client_->Login("lost01", "secret123", api::kProductWord)));
        service_ = std::make_unique<CountingService>(*client_);
    }

    RowId AddRow(const std::string& receiver) {
        std::vector<std::string> cells(kOrderColumnCount);
        cells[kColumnReceiver] = receiver;
        return table_.AppendRow(std::move(cells));
    }

    BatchOutcome Press() { return BatchWorker(table_, *service_, {"yto", kSender, "衣服", 1}); }

    // The orders in the service's database.
    int OrdersOnService() const {
        sqlite3* db = nullptr;
        int count = -1;
        if (sqlite3_open_v2(process_->DatabasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_stmt* query = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM parcels", -1, &query, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(query) == SQLITE_ROW)
                count = sqlite3_column_int(query, 0);
            sqlite3_finalize(query);
        }
        sqlite3_close(db);
        return count;
    }

    std::string Cell(int row, int column) const { return table_.CellText(row, column); }

    static std::string Lost() { return "失败:" + std::string(api::kNetworkMessage); }

    std::unique_ptr<kelvari::testing::ServiceProcess> process_;
    std::unique_ptr<api::ApiClient> client_;
    std::unique_ptr<CountingService> service_;
    OrderTable table_;
};

TEST_F(LostAnswerTest, ThreeHundredRowsWithTheSecondAnswerLostEndAsThreeHundredOrders) {
    Start(2);
    for (int i = 0; i < 300; ++i)
        AddRow(Receiver(i));
    const BatchOutcome first = Press();
    EXPECT_EQ(first.successes, 200);
    EXPECT_EQ(first.failures, 100);
    for (int i = 0; i < 300; ++i) {
        const bool lost = i >= 100 && i < 200;
        EXPECT_EQ(Cell(i, kColumnStatus), lost ? Lost() : "下单成功") << i;
        EXPECT_EQ(IsRowPending(table_, i), lost) << i;
        EXPECT_EQ(table_.RowAt(i)->lostAnswer.has_value(), lost) << i;
    }
    // The lost request was carried out all the same.
    EXPECT_EQ(OrdersOnService(), 300);

    service_->orderRequests = 0;
    const BatchOutcome second = Press();
    EXPECT_EQ(second.successes, 100);
    EXPECT_EQ(second.failures, 0);
    EXPECT_DOUBLE_EQ(second.money, 250.0);
    EXPECT_EQ(service_->orderRequests, 0);
    EXPECT_EQ(OrdersOnService(), 300);
    std::set<std::string> waybills;
    std::set<std::int64_t> ids;
    for (int i = 0; i < 300; ++i) {
        const TableRow row = *table_.RowAt(i);
        EXPECT_EQ(row.cells[kColumnStatus], "下单成功") << i;
        EXPECT_FALSE(row.cells[kColumnWaybill].empty()) << i;
        EXPECT_EQ(row.cells[kColumnPrice], "2.5") << i;
        EXPECT_FALSE(row.cells[kColumnOrderTime].empty()) << i;
        EXPECT_FALSE(row.lostAnswer.has_value()) << i;
        waybills.insert(row.cells[kColumnWaybill]);
        ids.insert(row.item);
    }
    EXPECT_EQ(waybills.size(), 300u);
    EXPECT_EQ(ids.size(), 300u);
    // Every order charged once, the lost request's included, in the balance kept too.
    EXPECT_DOUBLE_EQ(client_->GetBalance(), 10000 - 300 * 2.5);
    // The service's own record of each row's receiver is the row's waybill.
    std::string waybill = Cell(150, kColumnWaybill);
    OrderQuery query;
    query.waybill = waybill;
    const Answer<api::OrderPage> answer = ApiParcelService(*client_).ListParcels(query);
    ASSERT_TRUE(answer.Ok()) << answer.Message();
    ASSERT_EQ(answer.Value().data.size(), 1u);
    EXPECT_EQ(answer.Value().data[0].receiverPhone, Phone(150));
}

// Two equal rows take two orders, and an equal order another row holds is left to it.
TEST_F(LostAnswerTest, ALostAnswerIsAskedForAgainUnderItsRequestId) {
    Start(2);
    service_->repeats = true;
    for (int i = 0; i < 300; ++i)
        AddRow(Receiver(i));
    const BatchOutcome outcome = Press();
    EXPECT_EQ(outcome.successes, 300);
    EXPECT_EQ(outcome.failures, 0);
    EXPECT_DOUBLE_EQ(outcome.money, 750.0);
    // The second request went twice with one id; the three requests had ids of their own.
    ASSERT_EQ(service_->requestIds.size(), 4u);
    EXPECT_EQ(service_->requestIds[1], service_->requestIds[2]);
    EXPECT_EQ(
        std::set<std::string>(service_->requestIds.begin(), service_->requestIds.end()).size(), 3u);
    EXPECT_EQ(service_->listPages, 0);
    // The repeat placed nothing: every row holds one of the 300 orders the service made.
    EXPECT_EQ(OrdersOnService(), 300);
    std::set<std::string> waybills;
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(Cell(i, kColumnStatus), "下单成功") << i;
        EXPECT_FALSE(table_.RowAt(i)->lostAnswer.has_value()) << i;
        waybills.insert(Cell(i, kColumnWaybill));
    }
    EXPECT_EQ(waybills.size(), 300u);
    EXPECT_EQ(waybills.count(""), 0u);
    EXPECT_NEAR(client_->GetBalance(), 10000.0 - 750.0, 1e-6);
}

// The service says at login that it repeats answers, so even the session's first order request
// is asked for again under its id.
TEST_F(LostAnswerTest, TheFirstRequestOfASessionIsAskedForAgainToo) {
    Start(1);
    service_->repeats = true;
    for (int i = 0; i < 3; ++i)
        AddRow(Receiver(i));
    const BatchOutcome outcome = Press();
    EXPECT_EQ(outcome.successes, 3);
    EXPECT_EQ(outcome.failures, 0);
    ASSERT_EQ(service_->requestIds.size(), 2u);
    EXPECT_EQ(service_->requestIds[0], service_->requestIds[1]);
    EXPECT_EQ(service_->listPages, 0);
    EXPECT_EQ(OrdersOnService(), 3);
    EXPECT_NEAR(client_->GetBalance(), 10000.0 - 3 * 2.5, 1e-6);
}

TEST_F(LostAnswerTest, EqualRowsTakeDistinctOrdersAndNoneHeldByAnotherRow) {
    Start(2);
    AddRow(Receiver(7));
    ASSERT_EQ(Press().successes, 1);
    AddRow(Receiver(7));
    AddRow(Receiver(7));
    EXPECT_EQ(Press().failures, 2);
    EXPECT_EQ(OrdersOnService(), 3);

    service_->orderRequests = 0;
    const BatchOutcome outcome = Press();
    EXPECT_EQ(outcome.successes, 2);
    EXPECT_EQ(service_->orderRequests, 0);
    EXPECT_EQ(OrdersOnService(), 3);
    std::set<std::string> waybills;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Cell(i, kColumnStatus), "下单成功") << i;
        waybills.insert(Cell(i, kColumnWaybill));
    }
    EXPECT_EQ(waybills.size(), 3u);
}

// Without the order list the lost rows are not sent (the other pending rows are), and they stay
// pending for the next press, which finds their orders.
TEST_F(LostAnswerTest, AFailedListQueryHoldsTheLostRowsBack) {
    Start(1);
    AddRow(Receiver(1));
    AddRow(Receiver(2));
    EXPECT_EQ(Press().failures, 2);
    AddRow(Receiver(3));

    service_->failList = Answer<api::OrderPage>::Lost(std::string(api::kNetworkMessage));
    service_->orderRequests = 0;
    const BatchOutcome held = Press();
    EXPECT_EQ(held.successes, 1);
    EXPECT_EQ(held.failures, 2);
    EXPECT_EQ(service_->orderRequests, 1);
    EXPECT_EQ(OrdersOnService(), 3);
    const std::string status =
        std::string(kLostAnswerUncheckedPrefix) + std::string(api::kNetworkMessage);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Cell(i, kColumnStatus), status) << i;
        EXPECT_TRUE(IsRowPending(table_, i)) << i;
        EXPECT_TRUE(table_.RowAt(i)->lostAnswer.has_value()) << i;
    }
    EXPECT_EQ(Cell(2, kColumnStatus), "下单成功");

    service_->failList.reset();
    service_->orderRequests = 0;
    EXPECT_EQ(Press().successes, 2);
    EXPECT_EQ(service_->orderRequests, 0);
    EXPECT_EQ(OrdersOnService(), 3);
    EXPECT_NE(Cell(0, kColumnWaybill), Cell(1, kColumnWaybill));
}

// A request the service answered with a refusal ordered nothing: it is simply sent again.
TEST_F(LostAnswerTest, ARefusedRequestIsSentAgainWithoutLookingForOrders) {
    Start(1000);
    AddRow(Receiver(1));
    service_->refuseOrders = Answer<std::vector<api::OrderResult>>::Refused("服务器繁忙");
    EXPECT_EQ(Press().failures, 1);
    EXPECT_EQ(Cell(0, kColumnStatus), "失败:服务器繁忙");
    EXPECT_FALSE(table_.RowAt(0)->lostAnswer.has_value());

    service_->refuseOrders.reset();
    EXPECT_EQ(Press().successes, 1);
    EXPECT_EQ(service_->listPages, 0);
    EXPECT_EQ(OrdersOnService(), 1);
}

// Scripted pages of the order list: one answer per page, in order.
class PagedList : public fake::FakeParcelService {
public:
    std::vector<Answer<api::OrderPage>> pages;
    Answer<api::OrderPage> ListParcels(const OrderQuery& q) override {
        orderQueries.push_back(q);
        if (q.page < 1 || q.page > static_cast<int>(pages.size()))
            return Answer<api::OrderPage>::Refused("no such page");
        return pages[q.page - 1];
    }
};

api::OrderRecord Order(std::int64_t id, int status, const std::string& phone) {
    api::OrderRecord o;
    o.id = id;
    o.waybill = "YT" + std::to_string(id);
    o.price = 2.5;
    o.status = status;
    o.createdAt = "2026-03-01 10:00:00";
    o.company = "yto";
    o.sender = "王发货";
    o.senderPhone = "13912345678";
    o.senderAddress = "浙江省 杭州市 余杭区 文一西路1号";
    o.receiver = " 收件人 ";
    o.receiverPhone = phone;
    o.receiverAddress = "广东省 深圳市 福田区 幸福路1号";
    return o;
}

Answer<api::OrderPage> Page(std::vector<api::OrderRecord> data, bool next) {
    api::OrderPage page;
    page.data = std::move(data);
    page.nextPageUrl = next ? "http://x/v2/kelvari?page=2" : "";
    return page;
}

// Every page is read in the window asked for; an order seen again on a later page (the list moved
// on), a cancelled one and one another row holds are not offered; a page that fails fails all.
TEST(OrderListRead, ReadsEveryPageAndOffersEachFreeOrderOnce) {
    PagedList service;
    service.pages = {
        Page({Order(5, 0, "13800000001"), Order(6, 2, "13800000002"), Order(7, 0, "13800000003")},
             true),
        Page({Order(5, 0, "13800000001"), Order(3, 1, "13800000004")}, false)};
    const std::time_t from = 1772330400;
    const OrderListRead list = ReadOrderList(service, from, from + 3600, {7});
    ASSERT_TRUE(list.ok) << list.message;
    ASSERT_EQ(service.orderQueries.size(), 2u);
    EXPECT_EQ(service.orderQueries[0].from, text::LocalDateTime(from));
    EXPECT_EQ(service.orderQueries[0].to, text::LocalDateTime(from + 3600));
    EXPECT_EQ(service.orderQueries[0].status, kAnyOrderStatus);
    EXPECT_TRUE(service.orderQueries[0].waybill.empty());
    EXPECT_EQ(service.orderQueries[1].page, 2);
    ASSERT_EQ(list.orders.size(), 2u);
    EXPECT_EQ(list.orders[0].id, 3);
    EXPECT_EQ(list.orders[1].id, 5);
    EXPECT_EQ(list.orders[1].waybill, "YT5");
    EXPECT_EQ(list.orders[1].key,
              MakeOrderKey({"收件人", "13800000001", "广东省 深圳市 福田区 幸福路1号", "000000"},
                           {"王发货", "13912345678", "浙江省 杭州市 余杭区 文一西路1号", "311100"},
                           "yto"));

    service.pages[1] = Answer<api::OrderPage>::Refused("服务器繁忙");
    const OrderListRead failed = ReadOrderList(service, from, from + 3600, {});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.message, "服务器繁忙");
    service.pages[1] = api::ReadOrderPage("<html>");
    const OrderListRead unreadable = ReadOrderList(service, from, from + 3600, {});
    EXPECT_FALSE(unreadable.ok);
    EXPECT_TRUE(unreadable.message.starts_with("解析查询结果失败！错误信息："))
        << unreadable.message;
}

}  // namespace
}  // namespace kelvari::parcel
