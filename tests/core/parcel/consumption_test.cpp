/*
 * Tests the consumption-record helpers. UnixTimeText turns a timestamp into local time text,
 * RecordTypeText and IsMoneyIn classify a record type, and SignedAmountText signs an amount by its
 * type. QueryConsumption fills an OrderTable from a fake service's page, keeps the filters in a
 * stored RecordQuery for later paging calls, and reports which paging buttons to show. The
 * TimeZone guard fixes TZ for the tests whose expected texts depend on local time.
 */
#include "core/parcel/consumption_records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/api/parcel_protocol.h"
#include "workflow_fakes.h"

namespace kelvari::parcel {
namespace {

// Sets the process's time zone for one test and puts the old one back.
class TimeZone {
public:
    // The old TZ is kept only if it was set, so the destructor knows whether to restore it or
    // remove it. tzset() makes the C time functions pick up the new zone at once.
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // tzset() runs again after restoring TZ, so later tests see the original zone rather than a
    // cached one.
    ~TimeZone() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was unset at construction.
    std::optional<std::string> old_;
};

// In POSIX TZ syntax "CST-8" is eight hours east of UTC, so 1577836800 reads as 08:00. The same
// instant given in milliseconds reads the same, and the 999 trailing milliseconds are dropped
// rather than rounded.
TEST(UnixTimeText, ReadsSecondsAndMillisecondsInLocalTime) {
    TimeZone zone("CST-8");
    EXPECT_EQ(UnixTimeText(1577836800), "2020-01-01 08:00:00");
    EXPECT_EQ(UnixTimeText(1577836800000), "2020-01-01 08:00:00");
    EXPECT_EQ(UnixTimeText(1577836800999), "2020-01-01 08:00:00");
    // The second argument is a pattern of its own tokens; 61 seconds past the hour gives
    // "08-01-01".
    EXPECT_EQ(UnixTimeText(1577836861, "yyyy/MM/dd HH-mm-ss"), "2020/01/01 08-01-01");
    EXPECT_EQ(UnixTimeText(0), "1970-01-01 08:00:00");
    EXPECT_EQ(UnixTimeText(999999999), "2001-09-09 09:46:39");  // nine digits are seconds too
}

// Types 1 and 3 have their own texts and count as money in. Type 2, type 0 and an unknown 7 all
// read as a charge.
TEST(RecordTypeText, TopUpsAndRefundsAreMoneyInEverythingElseACharge) {
    const struct {
        int type;
        std::string_view text;
        bool in;
    } cases[] = {{1, "充值", true},
                 {3, "退款", true},
                 {2, "消费", false},
                 {0, "消费", false},
                 {7, "消费", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(RecordTypeText(c.type), c.text) << c.type;
        EXPECT_EQ(IsMoneyIn(c.type), c.in) << c.type;
    }
    // The filter offers each type under its own text, and sends that type.
    std::vector<std::pair<std::string_view, int>> choices;
    // The choices are collected as (text, type) pairs so the whole filter list can be compared in
    // one step, with "全部" as type 0.
    for (const TypeChoice& c : RecordTypeChoices())
        choices.emplace_back(c.text, c.type);
    EXPECT_EQ(choices, (std::vector<std::pair<std::string_view, int>>{
                           {"全部", 0}, {"充值", 1}, {"消费", 2}, {"退款", 3}}));
    for (const auto& [text, type] : choices) {
        // Type 0 is skipped because RecordTypeText(0) gives the charge text, not "全部".
        if (type != 0) {
            EXPECT_EQ(RecordTypeText(type), text);
        }
    }
}

// Each case gives the amount text, the type and what is shown. Surrounding spaces are trimmed, so
// " 0.00 " becomes "-0.00", and an empty amount stays empty. A lone sign with no digits also gives
// an empty text.
TEST(SignedAmountText, MoneyInIsPlusAChargeIsMinus) {
    const struct {
        std::string_view money;
        int type;
        std::string_view shown;
    } cases[] = {
        {"100.00", 1, "+100.00"},
        {"2.30", 3, "+2.30"},
        {"2.50", 2, "-2.50"},
        {"2.50", 0, "-2.50"},
        {" 0.00 ", 2, "-0.00"},
        {"", 2, ""},
        // A sign sent along gives way to the type's, in whichever form it came.
        {"-2.50", 2, "-2.50"},
        {"+2.50", 2, "-2.50"},
        {"-2.30", 3, "+2.30"},
        {"−2.50", 2, "-2.50"},
        {"-", 1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SignedAmountText(c.money, c.type), c.shown) << c.money << " " << c.type;
}

// The page mixes a seconds timestamp with a milliseconds one; both show the same time. Its
// next-page link makes showNext true, and there is no previous link on the first page.
TEST(QueryConsumption, FillsTheRecordsOfAPage) {
    TimeZone zone("CST-8");
    fake::FakeParcelService service;
    api::RecordPage page;
    page.data = {{"P1", "2.50", "下单 YT1", 2, 1577836800},
                 {"T9", "100.00", "管理员充值", 1, 1577836800000},
                 {"P0", "2.30", "圆通退单", 3, 1577836800}};
    page.nextPageUrl = "http://x/v2/consume?page=2";
    service.records = page;
    OrderTable table(ConsumptionColumnTitles());
    RecordQuery stored;
    // The order number " " and the remark " 下单 " reach the service trimmed, as "" and "下单". The
    // query asks for page 1 whatever the stored query held.
    const RecordQuery filters{" ", {2020, 1, 1, 0, 0, 0}, {2020, 1, 31, 0, 0, 0}, 0, " 下单 ", 5};
    // Passing the filters copies them into stored, which later calls reuse when they pass nullptr.
    const PageResult result = QueryConsumption(table, service, stored, 0, &filters);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.rows, 3);
    EXPECT_FALSE(result.showPrevious);
    EXPECT_TRUE(result.showNext);
    EXPECT_EQ(table.RowAt(0)->cells,
              (std::vector<std::string>{"P1", "-2.50", "消费", "2020-01-01 08:00:00", "下单 YT1"}));
    EXPECT_EQ(
        table.RowAt(1)->cells,
        (std::vector<std::string>{"T9", "+100.00", "充值", "2020-01-01 08:00:00", "管理员充值"}));
    EXPECT_EQ(table.RowAt(2)->cells,
              (std::vector<std::string>{"P0", "+2.30", "退款", "2020-01-01 08:00:00", "圆通退单"}));
    ASSERT_EQ(service.recordQueries.size(), 1u);
    EXPECT_EQ(service.recordQueries[0].orderNumber, "");
    EXPECT_EQ(service.recordQueries[0].remark, "下单");
    EXPECT_EQ(service.recordQueries[0].page, 1);

    // A direction of +1 with no new filters asks for the next page, page 2, and keeps the stored
    // remark.
    QueryConsumption(table, service, stored, +1, nullptr);
    EXPECT_EQ(service.recordQueries.back().page, 2);
    EXPECT_EQ(service.recordQueries.back().remark, "下单");

    // An empty page empties the table and, as the order list's, shows no paging button even when
    // the service names one.
    page.data.clear();
    // With both a previous and a next link present, the buttons still stay hidden because the page
    // has no rows.
    page.prevPageUrl = "http://x/v2/consume?page=1";
    service.records = page;
    const PageResult empty = QueryConsumption(table, service, stored, +1, nullptr);
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(table.RowCount(), 0);
    EXPECT_FALSE(empty.showPrevious || empty.showNext);
}

// The two failures are a lost connection and text that cannot be parsed as a record page. The
// "old" row added first shows that a failure clears the table instead of leaving earlier rows in
// it.
TEST(QueryConsumption, AFailureLeavesTheTableEmptyAndTheButtonsHidden) {
    for (const Answer<api::RecordPage>& answer :
         {Answer<api::RecordPage>::Lost("网络连接失败，请确认网络后重试！"),
          api::ReadRecordPage("[oops")}) {
        fake::FakeParcelService service;
        service.records = answer;
        OrderTable table(ConsumptionColumnTitles());
        table.AppendRow({"old"});
        RecordQuery stored;
        // The same stored query serves as both the target and the filters, so an empty query is
        // what gets sent.
        const PageResult result = QueryConsumption(table, service, stored, 0, &stored);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.message.empty());
        EXPECT_EQ(table.RowCount(), 0);
        EXPECT_FALSE(result.showPrevious || result.showNext);
    }
}

// As with the orders page, a stop that comes while the records are fetched fills no row.
TEST(QueryConsumption, AStopRequestedWhileThePageIsFetchedFillsNoRow) {
    // The subclass requests the stop inside ListConsume, so the stop comes after the fetch has
    // started but before any row is filled.
    struct StoppingService : fake::FakeParcelService {
        std::stop_source stop;
        Answer<api::RecordPage> ListConsume(const RecordQuery& q) override {
            stop.request_stop();
            return FakeParcelService::ListConsume(q);
        }
    } service;
    api::RecordPage page;
    page.data = {{"P1", "2.50", "", 2, 0}};
    service.records = page;
    OrderTable table(ConsumptionColumnTitles());
    table.AppendRow({"old"});
    RecordQuery stored;
    const PageResult result =
        QueryConsumption(table, service, stored, 0, &stored, service.stop.get_token());
    // A stop is not a failure: the result stays ok with zero rows, the old row is cleared, and
    // exactly one query was made.
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.rows, 0);
    EXPECT_EQ(table.RowCount(), 0);
    ASSERT_EQ(service.recordQueries.size(), 1u);
}

}  // namespace
}  // namespace kelvari::parcel
