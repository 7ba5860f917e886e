// The ordering workflow against a started kelvari-service with the demo courier companies:
// company list, address book, batch submission, history, cancellation and consumption records
// through ApiParcelService, as the order tab and the settings tab drive them.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>

#include "core/api/parcel_records.h"
#include "core/api/service_records.h"
#include "core/client/api_client.h"
#include "core/parcel/address_book.h"
#include "core/parcel/api_parcel_service.h"
#include "core/parcel/batch_worker.h"
#include "core/parcel/consumption_records.h"
#include "core/parcel/courier_companies.h"
#include "core/parcel/order_history.h"
#include "support/answers.h"
#include "support/person_names.h"
#include "support/service_process.h"

namespace kelvari::parcel {
namespace {

// Sender text in the name,phone,address,postcode form that the order rows and the address book
// use; Submit also passes it as the batch's sender.
constexpr const char* kSender = "王发货,13912345678,浙江省杭州市余杭区文一西路1号,311100";

// Builds a distinct receiver for each n as name,phone,address. The phone is 13800000000 + n and
// the city rotates by n % 3, so Receiver(4) gives the name for 4, then 13800000004, then
// 四川省成都市武侯区幸福路4号. One of the three city strings keeps spaces between its parts.
std::string Receiver(int n) {
    static const char* cities[] = {"广东省 深圳市 福田区 ", "四川省成都市武侯区", "北京市朝阳区"};
    return kelvari::testing::PersonName(n) + "," + std::to_string(13800000000LL + n) + "," +
           cities[n % 3] + "幸福路" + std::to_string(n) + "号";
}

// Counts the order requests and their receivers on the way to the real service.
class CountingService : public ApiParcelService {
public:
    using ApiParcelService::ApiParcelService;
    // Sums the receivers over every group of the request and records that count. It then calls the
    // hook with the 1-based number of the request before forwarding it, so a hook that stops the
    // service makes this very request go unanswered.
    Answer<std::vector<api::OrderResult>> CreateParcels(const std::vector<api::ParcelGroup>& groups,
                                                        std::string_view requestId) override {
        std::size_t n = 0;
        for (const auto& g : groups)
            n += g.receivers.size();
        requestSizes.push_back(n);
        if (beforeRequest)
            beforeRequest(requestSizes.size());
        return ApiParcelService::CreateParcels(groups, requestId);
    }
    // One entry per request, in sending order: for example {100, 100, 50} for 250 rows.
    std::vector<std::size_t> requestSizes;
    // Empty by default, in which case the override only counts.
    std::function<void(std::size_t request)> beforeRequest;
};

// One service process serves every test of the suite, while each test orders from an account of
// its own made by NewAccount, so the balances and histories of tests never mix.
class WorkflowServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Started once, so the process and the accounts it holds live across all tests of the
        // suite until TearDownTestSuite deletes it.
        service_ = new kelvari::testing::ServiceProcess({.demo = true});
    }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
    }

    // A failed start fails each test here with the process's error, rather than later at a
    // connection.
    void SetUp() override { ASSERT_TRUE(service_->Started()) << service_->Error(); }

    // A new account of its own (tier 1: yto costs 2.5) with `balance` yuan, logged in.
    std::unique_ptr<api::ApiClient> NewAccount(const std::string& balance) {
        // Static and atomic, so every call in the run yields a new name (flow100, flow101 and so
        // on); account_ keeps it for later logins and admin commands.
        static std::atomic<int> counter{0};
        account_ = "flow" + std::to_string(100 + counter++);
        // The password goes on the admin command's standard input and must match the one Login
        // uses below.
        const auto added =
            service_->Admin({"add-user", "--name", account_, "--email", account_ + "@example.com",
                             "--balance", balance, "--tier", "1"},
                            "secret123\n");
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions that
        // return void.
        EXPECT_EQ(added.exitCode, 0) << added.output;
        auto client = std::make_unique<api::ApiClient>(nullptr, service_->BaseUrl());
        EXPECT_TRUE(AnswerOk(client->Login(account_, "secret123", api::kProductWord)));
        return client;
    }

    // Numbers rows 1, 2, 3 in the order they are appended; cells other than number, sender and
    // receiver stay empty.
    RowId AddRow(OrderTable& table, std::string sender, std::string receiver) {
        std::vector<std::string> cells(kOrderColumnCount);
        cells[kColumnNumber] = std::to_string(table.RowCount() + 1);
        cells[kColumnSender] = std::move(sender);
        cells[kColumnReceiver] = std::move(receiver);
        return table.AppendRow(std::move(cells));
    }

    BatchOutcome Submit(OrderTable& table, ParcelService& service, const std::string& company) {
        // One press of the order button with the chosen company, kSender as the batch's sender and
        // 衣服 as the goods; row 0 of the 250-row test has no sender of its own and is still
        // ordered.
        return BatchWorker(table, service, {company, kSender, "衣服", 1});
    }

    // Today's whole day, the range of the history and consumption queries.
    static std::pair<text::DateTime, text::DateTime> Today() {
        // Runs from 00:00:00 to 23:59:59 of the current local date; both ends come from one clock
        // reading, so they name the same day.
        text::DateTime from = text::CurrentLocalDateTime();
        text::DateTime to = from;
        from.hour = from.minute = from.second = 0;
        to.hour = 23;
        to.minute = to.second = 59;
        return {from, to};
    }

    // Raw pointer shared by every test of the suite; it is null outside the suite's set-up and
    // tear-down.
    static kelvari::testing::ServiceProcess* service_;
    std::string account_;
};

kelvari::testing::ServiceProcess* WorkflowServiceTest::service_ = nullptr;

TEST_F(WorkflowServiceTest, CompaniesComeInReverseWithTheirPrices) {
    auto client = NewAccount("0");
    ApiParcelService service(*client);
    // A fresh account still sees the full list, and each company's text joins its three tier
    // prices, e.g. 2.5, 2.3 and 2.1 for yto.
    const std::vector<CompanyEntry> entries = LoadCourierCompanies(service);
    ASSERT_GE(entries.size(), 7u);
    EXPECT_EQ(entries[0].text, "请选择快递公司");
    EXPECT_EQ(entries.back().name, "yto");
    EXPECT_EQ(entries.back().text, "圆通速递 2.5 元/VIP 2.3 元/SVIP 2.1 元");
}

TEST_F(WorkflowServiceTest, AddressBookRoundTrip) {
    auto client = NewAccount("0");
    ApiParcelService service(*client);
    OrderTable table(AddressColumnTitles());
    // A new account's empty address book must load before any address is added.
    ASSERT_TRUE(LoadAddressBook(table, service).ok);
    const SenderFormFields forms[] = {
        {"甲", "北京市朝阳区建国路1号", "13800000001", "100000"},
        {"乙", "广东省深圳市福田区深南大道2号", "0755-8888888", ""},
        {"丙", "浙江杭州市西湖区文三路1号", "13912345678", "310000"},
    };
    // Adds 甲, 乙 and 丙 in that order; the postcode of 乙 is empty.
    for (const SenderFormFields& form : forms)
        ASSERT_EQ(AddAddress(table, service, form).outcome, AddressCommandResult::Outcome::kDone);

    // A fresh load shows the service's list [A, B, C] reversed in the table.
    OrderTable loaded(AddressColumnTitles());
    AddressBookLoad load = LoadAddressBook(loaded, service);
    ASSERT_TRUE(load.ok);
    ASSERT_EQ(loaded.RowCount(), 3);
    EXPECT_EQ(loaded.CellText(0, kAddressLinkman), "丙");
    EXPECT_EQ(loaded.CellText(2, kAddressLinkman), "甲");
    // There are four senders for three addresses. Index 0 is not an address, and indexes 1 to 3
    // follow the service's order, while the table rows run the other way.
    ASSERT_EQ(load.senders.size(), 4u);
    EXPECT_EQ(load.senders[1].text, "甲,13800000001,北京市朝阳区建国路1号,100000");
    // An empty postcode still leaves its trailing comma.
    EXPECT_EQ(load.senders[2].text, "乙,0755-8888888,广东省深圳市福田区深南大道2号,");

    // Change the first row, delete the second: the rows keep the numbers 1 and 3.
    const SenderFormFields changed{"丁", "北京市朝阳区建国路9号", "13800000009", ""};
    // Row 0 holds 丙, so the change turns 丙 into 丁; row 1 holds 乙, which is then deleted.
    ASSERT_EQ(ModifyAddress(loaded, service, loaded.IdAt(0), changed).outcome,
              AddressCommandResult::Outcome::kDone);
    const AddressCommandResult deleted = DeleteAddress(loaded, service, loaded.IdAt(1));
    ASSERT_EQ(deleted.outcome, AddressCommandResult::Outcome::kDone) << deleted.message;
    EXPECT_EQ(loaded.CellText(0, kAddressNumber), "1");
    EXPECT_EQ(loaded.CellText(1, kAddressNumber), "3");

    OrderTable again(AddressColumnTitles());
    // Reloading into a fresh table: 乙 is gone and 丁 sits where 丙 was, last in the service's order.
    load = LoadAddressBook(again, service);
    ASSERT_EQ(load.senders.size(), 3u);
    EXPECT_EQ(load.senders[1].text, "甲,13800000001,北京市朝阳区建国路1号,100000");
    EXPECT_EQ(load.senders[2].text, "丁,13800000009,北京市朝阳区建国路9号,");
}

TEST_F(WorkflowServiceTest, TwoHundredFiftyRowsInThreeRequestsAllOrdered) {
    auto client = NewAccount("1000");
    CountingService service(*client);
    OrderTable table;
    // Row 0 gets no sender and relies on the batch's kSender like the rest.
    for (int i = 0; i < 250; ++i)
        AddRow(table, i == 0 ? "" : kSender, Receiver(i));
    const BatchOutcome outcome = Submit(table, service, "yto");
    // 250 successes at yto's tier-1 price of 2.5 cost 250 × 2.5 = 625.
    EXPECT_EQ(outcome, (BatchOutcome{250, 0, 0, 625.0}));
    // Requests carry at most 100 receivers, so 250 rows split into 100, 100 and 50.
    EXPECT_EQ(service.requestSizes, (std::vector<std::size_t>{100, 100, 50}));
    std::set<std::string> waybills;
    for (int i = 0; i < 250; ++i) {
        EXPECT_EQ(table.CellText(i, kColumnStatus), "下单成功") << i;
        EXPECT_EQ(table.CellText(i, kColumnPrice), "2.5");
        // Each ordered row gets a nonzero item and a waybill of its own; the set below proves the
        // 250 waybills are distinct.
        EXPECT_NE(table.RowAt(i)->item, 0);
        waybills.insert(table.CellText(i, kColumnWaybill));
    }
    EXPECT_EQ(waybills.size(), 250u);
    // The client holds 1000 − 625 = 375 after the run.
    EXPECT_DOUBLE_EQ(client->GetBalance(), 375);
    // The kept balance is the service's.
    auto again = std::make_unique<api::ApiClient>(nullptr, service_->BaseUrl());
    ASSERT_TRUE(AnswerOk(again->Login(account_, "secret123", api::kProductWord)));
    EXPECT_DOUBLE_EQ(again->GetBalance(), 375);
}

TEST_F(WorkflowServiceTest, ARowRefusedForItsBalanceIsOrderedByTheNextPress) {
    auto client = NewAccount("5");
    CountingService service(*client);
    OrderTable table;
    for (int i = 0; i < 3; ++i)
        AddRow(table, kSender, Receiver(i));
    // 5 yuan covers exactly two orders at 2.5, so of the three rows the third is refused.
    EXPECT_EQ(Submit(table, service, "yto"), (BatchOutcome{2, 1, 0, 5.0}));
    EXPECT_EQ(table.CellText(2, kColumnStatus), "余额不足");
    EXPECT_DOUBLE_EQ(client->GetBalance(), 0);

    // Credits the account at the service; SetBalance then gives the client the same 10 that the
    // credit left at the service.
    ASSERT_EQ(service_->Admin({"credit", "--name", account_, "--amount", "10"}).exitCode, 0);
    client->SetBalance(10);
    EXPECT_EQ(Submit(table, service, "yto"), (BatchOutcome{1, 0, 0, 2.5}));
    // The first press sent all three rows in one request; the second sent only the refused row.
    EXPECT_EQ(service.requestSizes, (std::vector<std::size_t>{3, 1}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(table.CellText(i, kColumnStatus), "下单成功");
    // Nothing is pending any more: a third press sends nothing.
    EXPECT_EQ(Submit(table, service, "yto"), (BatchOutcome{}));
    EXPECT_EQ(service.requestSizes.size(), 2u);
}

TEST_F(WorkflowServiceTest, HistoryPagesFiltersAndCancellation) {
    auto client = NewAccount("1000");
    ApiParcelService service(*client);
    OrderTable table;
    for (int i = 0; i < 60; ++i)
        AddRow(table, kSender, Receiver(i));
    // 60 zto orders at 2.6 each leave 1000 − 156 = 844 yuan, which is checked before the
    // cancellation.
    ASSERT_EQ(Submit(table, service, "zto").successes, 60);

    const auto [from, to] = Today();
    OrderQuery stored;
    // Empty waybill, any status, today's range and page 1; stored starts empty and QueryOrders
    // keeps the last filters in it for paging.
    OrderQuery filters{"", kAnyOrderStatus, from, to, 1};
    // Step 0 runs the given filters. Pages hold 20 rows, so 60 orders make three pages.
    PageResult page = QueryOrders(table, service, stored, 0, &filters);
    ASSERT_TRUE(page.ok) << page.message;
    EXPECT_EQ(page.rows, 20);
    EXPECT_FALSE(page.showPrevious);
    EXPECT_TRUE(page.showNext);
    EXPECT_EQ(table.CellText(0, kColumnNumber), "1");
    // A step of +1 with null filters reuses stored and moves to the next page, so two steps reach
    // page 3.
    QueryOrders(table, service, stored, +1, nullptr);
    page = QueryOrders(table, service, stored, +1, nullptr);
    ASSERT_EQ(page.rows, 20);
    EXPECT_EQ(stored.page, 3);
    // Numbers continue across pages: page 3 shows orders 41 to 60.
    EXPECT_EQ(table.CellText(0, kColumnNumber), "41");
    EXPECT_EQ(table.CellText(19, kColumnNumber), "60");
    EXPECT_TRUE(page.showPrevious);
    EXPECT_FALSE(page.showNext);
    EXPECT_EQ(table.CellText(0, kColumnStatus), "下单成功");
    EXPECT_EQ(table.CellText(0, kColumnCompany), "zto");
    EXPECT_EQ(table.CellText(0, kColumnPrice), "2.6");
    EXPECT_TRUE(table.CellText(0, kColumnSender).starts_with("王发货,13912345678,"));

    // A waybill alone, whatever the range and status say.
    const std::string waybill = table.CellText(5, kColumnWaybill);
    // The waybill has spaces around it, and status 2 with a range in 2001 would by themselves
    // match none of today's ordered rows.
    filters = {" " + waybill + " ", 2, {2001, 1, 1, 0, 0, 0}, {2001, 1, 2, 0, 0, 0}, 1};
    page = QueryOrders(table, service, stored, 0, &filters);
    ASSERT_EQ(page.rows, 1) << page.message;
    EXPECT_EQ(table.CellText(0, kColumnWaybill), waybill);
    // A new query restarts the numbering at 1.
    EXPECT_EQ(table.CellText(0, kColumnNumber), "1");

    // Cancel it; the kept balance comes from the service's answer.
    const double before = client->GetBalance();
    EXPECT_NEAR(before, 1000 - 60 * 2.6, 0.001);
    // BeginCancellation returns the rows it marked for cancelling; RequestCancellation then sends
    // one marked row to the service.
    ASSERT_EQ(BeginCancellation(table, std::vector<RowId>{table.IdAt(0)}).size(), 1u);
    CancelResult cancel = RequestCancellation(table, table.IdAt(0), service);
    ASSERT_EQ(cancel.outcome, CancelResult::Outcome::kCancelled) << cancel.message;
    // 844 + 2.6 = 846.6, the refund of the one zto order.
    EXPECT_NEAR(cancel.balance, before + 2.6, 0.001);
    EXPECT_DOUBLE_EQ(client->GetBalance(), cancel.balance);
    const double refunded = cancel.balance;
    EXPECT_EQ(table.CellText(0, kColumnWaybill), waybill);
    EXPECT_EQ(table.CellText(0, kColumnStatus), "已退单");
    // A cancelled row can't be marked again, and a row that is not marked sends nothing.
    EXPECT_TRUE(BeginCancellation(table, std::vector<RowId>{table.IdAt(0)}).empty());
    EXPECT_EQ(RequestCancellation(table, table.IdAt(0), service).outcome,
              CancelResult::Outcome::kNothing);
    // The service refuses a second cancellation of the same waybill; the row reads ordered again.
    const RowId copy = table.AppendRow({"", waybill});
    table.SetState(copy, RowState{RowStatus::kCancelling});
    cancel = RequestCancellation(table, copy, service);
    EXPECT_EQ(cancel.outcome, CancelResult::Outcome::kFailed);
    EXPECT_FALSE(cancel.message.empty());
    EXPECT_EQ(table.CellTextById(copy, kColumnStatus), "下单成功");
    // The refused request leaves the balance at the refunded 846.6.
    EXPECT_DOUBLE_EQ(client->GetBalance(), refunded);

    // The status filter: the cancelled order alone, then the ordered ones.
    filters = {"", 2, from, to, 1};
    // Status 2 finds the one cancelled order; status 0 then finds the 59 still ordered, which is
    // more than one page of 20.
    page = QueryOrders(table, service, stored, 0, &filters);
    ASSERT_EQ(page.rows, 1);
    EXPECT_EQ(table.CellText(0, kColumnStatus), "已退单");
    filters.status = 0;
    page = QueryOrders(table, service, stored, 0, &filters);
    EXPECT_EQ(page.rows, 20);
    EXPECT_TRUE(page.showNext);
}

TEST_F(WorkflowServiceTest, ConsumptionRecordsOfOrdersAndARefund) {
    // 100 yuan. Two yto orders cost 2.5 each and the first is then cancelled, leaving two charges
    // and a refund on record.
    auto client = NewAccount("100");
    ApiParcelService service(*client);
    OrderTable orders;
    AddRow(orders, kSender, Receiver(1));
    AddRow(orders, kSender, Receiver(2));
    ASSERT_EQ(Submit(orders, service, "yto").successes, 2);
    const std::string waybill = orders.CellText(0, kColumnWaybill);
    ASSERT_EQ(BeginCancellation(orders, std::vector<RowId>{orders.IdAt(0)}).size(), 1u);
    ASSERT_EQ(RequestCancellation(orders, orders.IdAt(0), service).outcome,
              CancelResult::Outcome::kCancelled);

    const auto [from, to] = Today();
    // The date part of today's range, compared with the first 10 characters of each record's time.
    const std::string today = text::FormatDateTime(from, "yyyy-MM-dd");
    OrderTable table(ConsumptionColumnTitles());
    RecordQuery stored;
    // Empty waybill, today's range, type 0, an empty fifth field and page 1; with type 0 at least
    // the three records come back.
    RecordQuery filters{"", from, to, 0, "", 1};
    PageResult page = QueryConsumption(table, service, stored, 0, &filters);
    ASSERT_TRUE(page.ok) << page.message;
    ASSERT_GE(page.rows, 3);
    for (int row = 0; row < table.RowCount(); ++row)
        EXPECT_EQ(table.CellText(row, kConsumptionTime).substr(0, 10), today);

    // Type 2 gives the two charges, with money out written with a minus sign and two decimals.
    filters.type = 2;
    page = QueryConsumption(table, service, stored, 0, &filters);
    ASSERT_EQ(page.rows, 2);
    EXPECT_EQ(table.CellText(0, kConsumptionType), "消费");
    EXPECT_EQ(table.CellText(0, kConsumptionMoney), "-2.50");

    // The refund is a type of its own, money in, and the filter finds it alone.
    filters.type = 3;
    page = QueryConsumption(table, service, stored, 0, &filters);
    ASSERT_EQ(page.rows, 1);
    EXPECT_EQ(table.CellText(0, kConsumptionType), "退款");
    EXPECT_EQ(table.CellText(0, kConsumptionMoney), "+2.50");
    EXPECT_EQ(table.CellText(0, kConsumptionOrderNumber), waybill);
    // Type 1 may return no rows at all: only page.ok is required, and the loop then checks
    // nothing.
    filters.type = 1;
    page = QueryConsumption(table, service, stored, 0, &filters);
    ASSERT_TRUE(page.ok) << page.message;
    for (int row = 0; row < table.RowCount(); ++row)
        EXPECT_NE(table.CellText(row, kConsumptionOrderNumber), waybill);

    // A waybill overrides both the 2001 range and type 2, so its charge and its refund come back
    // even though the refund is type 3.
    filters = {waybill, {2001, 1, 1, 0, 0, 0}, {2001, 1, 2, 0, 0, 0}, 2, "", 1};
    page = QueryConsumption(table, service, stored, 0, &filters);
    ASSERT_EQ(page.rows, 2);  // the charge and the refund of that waybill
    // A multiset compares the two types in whatever order the rows come back.
    std::multiset<std::string> types{table.CellText(0, kConsumptionType),
                                     table.CellText(1, kConsumptionType)};
    EXPECT_EQ(types, (std::multiset<std::string>{"退款", "消费"}));
    EXPECT_EQ(table.CellText(0, kConsumptionOrderNumber), waybill);
}

// A request that gets no answer is marked to be sent again wherever it falls in the run: the
// service stopped before the second request, so neither it nor the last one was seen.
TEST(WorkflowServiceOutage, RequestsWithoutAnAnswerAreMarkedForRetry) {
    // A process of its own, because this test stops it and the suite's process must stay up for
    // the others.
    kelvari::testing::ServiceProcess process({.demo = true});
    ASSERT_TRUE(process.Started()) << process.Error();
    api::ApiClient client(nullptr, process.BaseUrl());
    // demo1 must exist in demo mode for this login to succeed, so no admin command is needed.
    ASSERT_TRUE(AnswerOk(client.Login("demo1", "demo1234", api::kProductWord)));
    CountingService service(client);
    // Stops the service just before the second request goes out. The first 100 rows are ordered,
    // and the second and third requests of 100 and 50 go unanswered, giving 150 failures.
    service.beforeRequest = [&](std::size_t request) {
        if (request == 2)
            process.Stop();
    };
    OrderTable table;
    for (int i = 0; i < 250; ++i) {
        // These rows have no numbers, and BatchWorker is called directly with empty goods instead
        // of through Submit.
        std::vector<std::string> cells(kOrderColumnCount);
        cells[kColumnSender] = kSender;
        cells[kColumnReceiver] = Receiver(i);
        table.AppendRow(std::move(cells));
    }
    const BatchOutcome outcome = BatchWorker(table, service, {"yto", kSender, "", 1});
    EXPECT_EQ(outcome.successes, 100);
    EXPECT_EQ(outcome.failures, 150);
    EXPECT_EQ(table.CellText(0, kColumnStatus), "下单成功");
    // Row 100 opens the unanswered second request and row 199 closes it; rows 200 and 249 bound
    // the third.
    EXPECT_EQ(table.CellText(100, kColumnStatus), "失败:" + std::string(api::kNetworkMessage));
    EXPECT_TRUE(IsRowPending(table, 199));
    EXPECT_EQ(table.CellText(200, kColumnStatus), "失败:" + std::string(api::kNetworkMessage));
    EXPECT_TRUE(IsRowPending(table, 249));
}

}  // namespace
}  // namespace kelvari::parcel
