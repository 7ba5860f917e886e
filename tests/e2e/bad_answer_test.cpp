// Answers that are not what an operation expects, from a scripted loopback server: not JSON,
// JSON of the wrong shape, wrong member types, missing members, an envelope that does not open,
// and a 50 MB body. Each parcel operation ends with a failure or an empty result, no crash, and
// no order-table row written with what the answer did not say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/api/protocol.h"
#include "core/client/api_client.h"
#include "core/parcel/address_book.h"
#include "core/parcel/api_parcel_service.h"
#include "core/parcel/batch_worker.h"
#include "core/parcel/consumption_records.h"
#include "core/parcel/courier_companies.h"
#include "core/parcel/order_history.h"
#include "scripted_server.h"
#include "support/person_names.h"

namespace kelvari::parcel {
namespace {

// The sender text is comma-separated: name, phone, address, postcode. It fills every row's sender
// cell and also goes into the batch options.
constexpr const char* kSender = "王发货,13912345678,浙江省杭州市余杭区文一西路1号,311100";
// 50u << 20 is 52,428,800 bytes.
constexpr std::size_t kHugeBody = 50u << 20;

struct BadBody {
    const char* what;
    std::string body;
    // An X-TOKEN header is what makes the client try to open the body as an envelope. Only one
    // entry of BadBodies sets this flag.
    bool envelope = false;  // sent with an X-TOKEN header, so the client tries to open it
};

std::vector<BadBody> BadBodies() {
    return {
        {"not JSON", "<html><body>502 Bad Gateway</body></html>"},
        {"object for array", R"({"data":[{"orderNo":0,"waybill":"W0","price":1}]})"},
        {"array for object", R"([{"orderNo":0,"waybill":"W0","price":1}])"},
        {"strings for numbers",
         R"([{"orderNo":"x","waybill":"W0","price":"abc","id":"y","time":5}])"},
        {"wrong types in a page",
         R"({"data":"nope","current_page":"a","per_page":[],"next_page_url":{}})"},
        {"missing members", R"([{}])"},
        {"empty", ""},
        {"envelope that does not open", "this is no envelope at all", true},
        {"50 MB", std::string(kHugeBody, 'x')},
    };
}

class BadAnswerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Started());
        // Each case then ends with a bounded wait rather than hanging on a held-back answer.
        client.SetTimeout(5);
    }

    // Each call replaces the answer for every later request: the given status and body, no headers
    // unless the envelope flag is set, and no delay.
    void Answer(const BadBody& bad, int status) {
        kelvari::testing::ScriptedServer::Answer answer{status, bad.body, {}, {}};
        if (bad.envelope)
            answer.headers.emplace_back("X-TOKEN", "0123456789abcdef0123456789abcdef");
        server.Set(std::move(answer));
    }

    kelvari::testing::ScriptedServer server;
    api::ApiClient client{nullptr, server.BaseUrl()};
    // The service is declared after the client, so it is constructed after the client it takes.
    ApiParcelService service{client};
};

TEST_F(BadAnswerTest, ListsGiveAFailureOrNothing) {
    for (const BadBody& bad : BadBodies()) {
        SCOPED_TRACE(bad.what);
        Answer(bad, 200);

        // Whatever the answer, the company list still starts with the placeholder entry. Every
        // entry must be shorter than 1000 characters, so no part of the 50 MB body ends up as a
        // company name.
        const std::vector<CompanyEntry> companies = LoadCourierCompanies(service);
        ASSERT_FALSE(companies.empty());
        EXPECT_EQ(companies[0].text, kCompanyPlaceholder);
        for (const CompanyEntry& entry : companies)
            EXPECT_LT(entry.text.size(), 1000u);

        OrderTable addresses(AddressColumnTitles());
        const AddressBookLoad load = LoadAddressBook(addresses, service);
        EXPECT_FALSE(load.senders.empty());
        // A failed load must leave the address table empty, not half filled.
        if (!load.ok) {
            EXPECT_EQ(addresses.RowCount(), 0);
        }

        OrderTable orders;
        OrderQuery stored;
        const OrderQuery filters{};
        const PageResult page = QueryOrders(orders, service, stored, 0, &filters);
        // The reported row count must equal the rows actually in the table, whether or not the
        // query succeeded.
        EXPECT_EQ(page.rows, orders.RowCount());
        if (!page.ok) {
            // rfind(prefix, 0) == 0 is a starts-with test.
            EXPECT_EQ(page.message.rfind(kParseFailurePrefix, 0), 0u) << page.message;
            EXPECT_EQ(orders.RowCount(), 0);
        }

        OrderTable records(ConsumptionColumnTitles());
        RecordQuery storedRecords;
        const RecordQuery recordFilters{};
        const PageResult recordPage =
            QueryConsumption(records, service, storedRecords, 0, &recordFilters);
        EXPECT_EQ(recordPage.rows, records.RowCount());
        if (!recordPage.ok) {
            EXPECT_EQ(recordPage.message.rfind(kParseFailurePrefix, 0), 0u) << recordPage.message;
        }
    }
}

TEST_F(BadAnswerTest, NotJsonOrTooLargeGivesAParseFailureOnTheOrderList) {
    for (const BadBody& bad : BadBodies()) {
        // Bodies starting with [ or { are JSON-looking, so they are skipped. That leaves four: the
        // HTML page, the empty body, the envelope body and the 50 MB body.
        if (bad.body.rfind("[", 0) == 0 || bad.body.rfind("{", 0) == 0)
            continue;
        SCOPED_TRACE(bad.what);
        Answer(bad, 200);
        OrderTable orders;
        OrderQuery stored;
        const OrderQuery filters{};
        const PageResult page = QueryOrders(orders, service, stored, 0, &filters);
        EXPECT_FALSE(page.ok);
        // The message is cut to 200 characters, so that a failure here cannot print the 50 MB
        // body.
        EXPECT_EQ(page.message.rfind(kParseFailurePrefix, 0), 0u) << page.message.substr(0, 200);
    }
}

// The order table: three rows to send, one already ordered and one that fails its check.
class BadOrderAnswerTest : public BadAnswerTest {
protected:
    void Fill() {
        // The table is cleared first because the same fixture is refilled on each loop iteration.
        table.Clear();
        for (int i = 0; i < 3; ++i)
            Add(kSender,
                kelvari::testing::PersonName(i) + ",1380000000" + std::to_string(i) +
                    ",北京市朝阳区幸福路1号",
                "");
        // Row 3 already holds a success status and a waybill. Row 4 has no phone, so it fails its
        // check before any request is made.
        Add(kSender, "早先,13800000009,北京市朝阳区幸福路9号", "下单成功", "YT0009");
        Add(kSender, "没有电话,北京市朝阳区幸福路1号", "");
    }

    void Add(std::string sender, std::string receiver, std::string status,
             std::string waybill = {}) {
        // The cells are sized to the full column count, so every column index below is in range.
        std::vector<std::string> cells(kOrderColumnCount);
        cells[kColumnSender] = std::move(sender);
        cells[kColumnReceiver] = std::move(receiver);
        cells[kColumnStatus] = std::move(status);
        cells[kColumnWaybill] = std::move(waybill);
        table.AppendRow(std::move(cells), 0);
    }

    // Runs the batch on the fixture's table and service with fixed options and returns the outcome
    // counts.
    BatchOutcome Press() { return BatchWorker(table, service, {"yto", kSender, "衣服", 1}); }

    // Rows 3 and 4 must be left as they were, and the balance of 50 must be unchanged.
    void ExpectUntouchedRows() {
        EXPECT_EQ(table.CellText(3, kColumnStatus), "下单成功");
        EXPECT_EQ(table.CellText(3, kColumnWaybill), "YT0009");
        EXPECT_EQ(table.CellText(4, kColumnStatus), "收货信息中未找到联系电话");
        EXPECT_DOUBLE_EQ(client.GetBalance(), 50);
    }

    OrderTable table;
};

TEST_F(BadOrderAnswerTest, AnAcceptedRequestWithABadAnswerLeavesItsRowsUnknown) {
    for (const BadBody& bad : BadBodies()) {
        if (std::string_view(bad.what) == "array for object")
            continue;  // the very shape this operation expects
        SCOPED_TRACE(bad.what);
        // A 201 status means the request was accepted, so the rows cannot be marked failed with
        // certainty.
        Answer(bad, 201);
        Fill();
        client.SetBalance(50);
        const BatchOutcome outcome = Press();
        EXPECT_EQ(outcome.successes, 0);
        EXPECT_EQ(outcome.unknown, 3);
        // Expected counts: no successes, three unknown, four failures.
        EXPECT_EQ(outcome.failures, 4);
        for (int i = 0; i < 3; ++i) {
            // The service may have ordered them: not sent again, and the status says to look.
            EXPECT_EQ(table.CellText(i, kColumnStatus), "结果未知，请查询订单") << i;
            EXPECT_EQ(table.CellText(i, kColumnWaybill), "") << i;
            // The rows are no longer pending, so a later press will not send them again.
            EXPECT_FALSE(IsRowPending(table, i)) << i;
        }
        ExpectUntouchedRows();
    }
}

TEST_F(BadOrderAnswerTest, ARefusalWithAHugeBodyIsNotCopiedIntoTheRows) {
    // A 422 refusal carries the 50 MB body. Each row's status must be "失败:" followed by the
    // too-large message, never the body itself.
    Answer({"50 MB", std::string(kHugeBody, 'x')}, 422);
    Fill();
    client.SetBalance(50);
    const BatchOutcome outcome = Press();
    EXPECT_EQ(outcome.successes, 0);
    EXPECT_EQ(outcome.failures, 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(table.CellText(i, kColumnStatus),
                  "失败:" + std::string(api::kAnswerTooLargeMessage))
            << i;
    ExpectUntouchedRows();
}

}  // namespace
}  // namespace kelvari::parcel
