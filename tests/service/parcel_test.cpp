// Courier companies, parcel orders, cancellation and consumption records end to end: the
// client's operations against a started service with the demo world.
#include <regex>
#include <set>
#include <tuple>

#include "core/api/parcel_protocol.h"
#include "service_fixture.h"
#include "support/person_names.h"

namespace kelvari::service {
namespace {

using api::OrderPage;
using api::OrderResult;
using api::ParcelGroup;
using api::ParcelReceiver;

// Four address prefixes that Receivers cycles through by row, so row n takes kCities[n % 4]; for
// example, row 5 takes index 1 and row 8 takes index 0.
constexpr const char* kCities[] = {"广东省 深圳市 福田区 ", "浙江省 杭州市 西湖区 ",
                                   "北京市 朝阳区 ", "四川省 成都市 武侯区 "};

// Valid receivers with rows first, first + 1, ...
std::vector<ParcelReceiver> Receivers(int count, int first = 0) {
    std::vector<ParcelReceiver> out;
    for (int i = 0; i < count; ++i) {
        int n = first + i;
        // The phone is 13800000000 plus the row, so row 7 gives "13800000007". The long long
        // literal keeps the sum out of int range.
        std::string phone = std::to_string(13800000000LL + n);
        // The last field is the row itself, which comes back as the result's orderNo and as the
        // "[orderNo]" form field, so results can be matched to the receivers that produced them.
        out.push_back({kelvari::testing::PersonName(n), phone,
                       std::string(kCities[n % 4]) + "幸福路" + std::to_string(n) + "号", "", n});
    }
    return out;
}

// Every group shares one fixed sender phone, sender address, postcode and item. Only the sender
// name, the company and the receivers vary, and tests that need another sender field change it on
// the returned group.
ParcelGroup Group(const std::string& company, std::vector<ParcelReceiver> receivers,
                  const std::string& sender = "王发货") {
    return ParcelGroup{sender,
                       "13912345678",
                       "浙江省 杭州市 余杭区 文一西路 1 号",
                       "311100",
                       company,
                       "衣服",
                       1,
                       std::move(receivers)};
}

// Each test runs against a freshly started service built with the demo world, with `client`
// already logged in as the demo account.
class ParcelTest : public ServiceTest {
protected:
    ParcelTest() : ServiceTest({.demo = true}) {}

    void SetUp() override {
        ServiceTest::SetUp();
        LogIn(client, "demo1", "demo1234");  // tier 2, 1000.00
    }

    // Orders and returns the results.
    std::vector<OrderResult> Order(api::ApiClient& c, const std::vector<ParcelGroup>& groups) {
        // A failed answer is recorded as a test failure but does not stop the test; the caller
        // still gets answer.Value().
        api::Answer<std::vector<OrderResult>> answer = c.CreateParcels(groups);
        EXPECT_TRUE(answer.Ok()) << answer.Message();
        return answer.Value();
    }

    // Logs in on a separate client, so the balance is read from the service rather than from
    // anything `client` holds about its own session.
    double BalanceOf(const std::string& account, const std::string& password) {
        api::ApiClient fresh;
        LogIn(fresh, account, password);
        return fresh.GetBalance();
    }

    // The range bounds are formatted as local date-times before they are sent. Tests pass 0 and 0
    // when a waybill alone should find the order.
    OrderPage Orders(api::ApiClient& c, const std::string& waybill, int status, int page,
                     std::time_t from, std::time_t to) {
        api::Answer<OrderPage> answer = c.ListParcels(waybill, status, text::LocalDateTime(from),
                                                      text::LocalDateTime(to), page);
        EXPECT_TRUE(answer.Ok()) << answer.Message();
        return answer.Value();
    }
    // The window is one day either side of now, which covers every order the test has just placed.
    // Status -1 lists orders of every status.
    OrderPage Orders(api::ApiClient& c, int status, int page = 1) {
        std::time_t now = std::time(nullptr);
        return Orders(c, "", status, page, now - 86400, now + 86400);
    }

    api::RecordPage Records(api::ApiClient& c, const std::string& orderNo, int type,
                            const std::string& remark, std::time_t from, std::time_t to) {
        api::Answer<api::RecordPage> answer = c.ListConsume(
            orderNo, text::LocalDateTime(from), text::LocalDateTime(to), type, remark, 1);
        EXPECT_TRUE(answer.Ok()) << answer.Message();
        return answer.Value();
    }
    // The same one-day window as Orders. Type 0 lists every record type, and an empty remark does
    // not filter.
    api::RecordPage Records(api::ApiClient& c, int type, const std::string& remark = "") {
        std::time_t now = std::time(nullptr);
        return Records(c, "", type, remark, now - 86400, now + 86400);
    }
};

TEST_F(ParcelTest, CompaniesCarryTheirThreePrices) {
    // One more from the admin command: an SVIP price left out is the VIP one.
    auto added = service.Admin({"set-company", "--name", "sf", "--title", "顺丰速运", "--price",
                                "12", "--vip", "11.5", "--stock", "10", "--prefix", "SF"});
    ASSERT_EQ(added.exitCode, 0) << added.output;
    // Each bad command must exit with 1: a name with a space, a missing price, a negative stock,
    // and a 30-digit waybill length.
    for (std::vector<std::string> bad :
         {std::vector<std::string>{"--name", "s f", "--title", "x", "--price", "1", "--stock", "1"},
          {"--name", "sf", "--title", "x", "--stock", "1"},
          {"--name", "sf", "--title", "x", "--price", "1", "--stock", "-1"},
          {"--name", "sf", "--title", "x", "--price", "1", "--stock", "1", "--digits", "30"}}) {
        // The subcommand is put in front, so bad[2] is the name's value in the failure message.
        bad.insert(bad.begin(), "set-company");
        EXPECT_EQ(service.Admin(bad).exitCode, 1) << bad[2] << " " << bad.back();
    }

    const api::Answer<std::vector<api::CourierCompany>> answer = client.ListCompanies();
    ASSERT_TRUE(answer.Ok()) << answer.Message();
    const std::vector<api::CourierCompany>& list = answer.Value();
    ASSERT_GE(list.size(), 6u);
    std::set<std::string> names;
    for (const api::CourierCompany& c : list) {
        names.insert(c.name);
        EXPECT_FALSE(c.title.empty());
        EXPECT_GT(c.price, 0);
        // Each company's prices must run from price down to vip down to svip, never the other way.
        EXPECT_GE(c.price, c.vip) << c.name;
        EXPECT_GE(c.vip, c.svip) << c.name;
    }
    // Names are unique only if the set is as large as the list.
    EXPECT_EQ(names.size(), list.size());
    EXPECT_TRUE(names.count("yto"));
    // The company added above comes last, and its svip equals the 11.5 VIP price because no SVIP
    // price was given.
    EXPECT_EQ(list.back(), (api::CourierCompany{"sf", "顺丰速运", 12, 11.5, 11.5}));

    // A client with no session is refused with the expired-login message, so the company list
    // needs a login.
    api::ApiClient anonymous(nullptr, service.BaseUrl());
    const auto refused = anonymous.ListCompanies();
    EXPECT_EQ(refused.State(), api::AnswerState::kRefused);
    EXPECT_EQ(refused.Message(), "登录已失效，请重新登录");
}

TEST_F(ParcelTest, TwoGroupsOfTwoReceiversGiveFourOrders) {
    std::vector<ParcelGroup> groups = {Group("yto", Receivers(2, 0)),
                                       Group("zto", Receivers(2, 7), "李四")};
    api::Params fields = api::ParcelFields(groups);
    std::size_t groupFields = 0;
    std::size_t receiverFields = 0;
    for (const auto& [key, value] : fields)
        ++(key.find("[receivers]") == std::string::npos ? groupFields : receiverFields);
    // 14 group fields are 7 for each of the two groups. The 20 receiver fields are 5 for each of
    // the four receivers.
    EXPECT_EQ(groupFields, 14u);
    EXPECT_EQ(receiverFields, 20u);
    EXPECT_EQ(fields.at("parcel[1][sender]"), "李四");
    // Receiver index 1 of group index 1 is the second row of Receivers(2, 7), which is row 8.
    EXPECT_EQ(fields.at("parcel[1][receivers][1][orderNo]"), "8");

    std::vector<OrderResult> results = Order(client, groups);
    ASSERT_EQ(results.size(), 4u);
    const int rows[] = {0, 1, 7, 8};
    const double prices[] = {2.3, 2.3, 2.4, 2.4};  // the VIP prices of yto and zto
    std::set<std::string> waybills;
    for (std::size_t i = 0; i < 4; ++i) {
        const OrderResult& r = results[i];
        EXPECT_EQ(r.orderNo, rows[i]);
        EXPECT_DOUBLE_EQ(r.price, prices[i]);
        EXPECT_GT(r.id, 0);
        EXPECT_EQ(r.time.size(), 19u);
        EXPECT_EQ(r.message, "");
        waybills.insert(r.waybill);
    }
    EXPECT_EQ(waybills.size(), 4u);
    EXPECT_TRUE(results[0].waybill.starts_with("YT"));
    // 1000 minus 2 × 2.30 for yto and 2 × 2.40 for zto leaves 990.60.
    EXPECT_NEAR(BalanceOf("demo1", "demo1234"), 990.60, 1e-9);

    // The order carries its own group's sender.
    const OrderPage order = Orders(client, results[3].waybill, -1, 1, 0, 0);
    ASSERT_EQ(order.data.size(), 1u);
    EXPECT_EQ(order.data[0].sender, "李四");
    EXPECT_EQ(order.data[0].company, "zto");
    EXPECT_EQ(order.data[0].receiver, kelvari::testing::PersonName(8));
    // A newly placed order has status 0. Cancelling it moves it to status 2.
    EXPECT_EQ(order.data[0].status, 0);
}

TEST_F(ParcelTest, EachReceiverGetsItsOwnRefusal) {
    // A company with one waybill left, added beside the running service.
    auto added = service.Admin({"set-company", "--name", "tiny", "--title", "小快递", "--price",
                                "1", "--stock", "1", "--prefix", "TY", "--digits", "10"});
    ASSERT_EQ(added.exitCode, 0) << added.output;

    std::vector<ParcelReceiver> receivers = Receivers(5);
    receivers[1].phone = "12345";
    receivers[2].address = "河北省秦皇岛市北戴和区海滨路1号";  // misspelt: the near places offered
    receivers[3].postcode = "1234";
    receivers[4].name = "周八(先生)";
    // The group for "nope" names a company that does not exist. The two "tiny" receivers, rows 6
    // and 7, compete for its single waybill: row 6 gets it and row 7 is refused for stock.
    std::vector<ParcelGroup> groups = {Group("yto", receivers), Group("nope", Receivers(1, 5)),
                                       Group("tiny", Receivers(2, 6))};
    groups.push_back(Group("yto", Receivers(1, 8)));
    // The sender phone "110" is refused for that group's receiver (row 8).
    groups.back().senderPhone = "110";

    std::vector<OrderResult> results = Order(client, groups);
    ASSERT_EQ(results.size(), 9u);
    const char* expected[] = {"",
                              "收货信息中未找到联系电话",
                              "收货信息中未找到区县：可能是北戴河区、北戴河新区",
                              "无效的收货信息",
                              "收货信息中未找到联系人：联系人“周八(先生)”含有数字或符号",
                              "快递公司不存在",
                              "",
                              "库存不足",
                              "联系电话错误！"};
    // Results stay in the order the receivers were sent, so index i is row i throughout.
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const OrderResult& r = results[i];
        EXPECT_EQ(r.orderNo, static_cast<std::int64_t>(i));
        EXPECT_EQ(r.message, expected[i]) << i;
        // A receiver gets a waybill exactly when its message is empty.
        EXPECT_EQ(r.waybill.empty(), *expected[i] != '\0') << i;
    }
    EXPECT_TRUE(std::regex_match(results[6].waybill, std::regex("TY[0-9]{10}")));
    // Only two orders are charged: 2.30 for row 0 on yto and 1.00 for row 6 on tiny, which has no
    // VIP price. 1000 - 2.30 - 1.00 = 996.70.
    EXPECT_NEAR(BalanceOf("demo1", "demo1234"), 996.70, 1e-9);
}

TEST_F(ParcelTest, ABalanceThatRunsOutRefusesTheRest) {
    AddUser("bobby01", "bobby123", "bob@example.com", {"--balance", "5.20", "--tier", "1"});
    api::ApiClient bob;
    LogIn(bob, "bobby01", "bobby123");

    std::vector<OrderResult> results = Order(bob, {Group("yto", Receivers(5))});  // 2.50 each
    ASSERT_EQ(results.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        // 5.20 pays for two orders at 2.50, leaving 0.20, so rows 2 to 4 are refused.
        EXPECT_EQ(results[i].waybill.empty(), i >= 2) << i;
        EXPECT_EQ(results[i].message, i >= 2 ? "余额不足" : "") << i;
    }
    EXPECT_NEAR(BalanceOf("bobby01", "bobby123"), 0.20, 1e-9);

    results = Order(bob, {Group("yto", Receivers(1))});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].message, "余额不足");
    EXPECT_NEAR(BalanceOf("bobby01", "bobby123"), 0.20, 1e-9);
    // Only the two placed orders left charge records; the refused receivers were not charged.
    EXPECT_EQ(Records(bob, api::kRecordCharge).data.size(), 2u);
}

TEST_F(ParcelTest, RequestsOfAHundredAndTheOrderList) {
    std::set<std::string> waybills;
    // Three requests of 100, 100 and min(100, 50) = 50 receivers, starting at rows 0, 100 and 200,
    // so all 250 names differ.
    for (int sent = 0; sent < 250; sent += 100) {
        for (const OrderResult& r :
             Order(client, {Group("yto", Receivers(std::min(100, 250 - sent), sent))})) {
            EXPECT_EQ(r.message, "");
            waybills.insert(r.waybill);
        }
    }
    EXPECT_EQ(waybills.size(), 250u);
    EXPECT_EQ(waybills.count(""), 0u);

    // 60 + 41 = 101 receivers across both groups exceeds the limit of 100, so the whole request is
    // refused and no order is placed.
    const auto tooMany =
        client.CreateParcels({Group("yto", Receivers(60)), Group("zto", Receivers(41))});
    EXPECT_EQ(tooMany.State(), api::AnswerState::kRefused);
    EXPECT_EQ(tooMany.Message(), "每次最多提交100个收货信息");

    // Page 3 of 20 holds orders 41 to 60, newest first.
    const std::time_t now = std::time(nullptr);
    const std::time_t from = now - 86400;
    const std::time_t to = now + 86400;
    // Newest first, page 1 holds rows 249 to 230 and page 2 holds rows 229 to 210, so page 3
    // starts with row 209.
    const OrderPage page = Orders(client, "", -1, 3, from, to);
    EXPECT_EQ(page.currentPage, 3);
    EXPECT_EQ(page.perPage, 20);
    const std::vector<api::OrderRecord>& data = page.data;
    ASSERT_EQ(data.size(), 20u);
    for (std::size_t i = 1; i < data.size(); ++i)
        EXPECT_GT(data[i - 1].id, data[i].id);
    EXPECT_EQ(data[0].receiver, kelvari::testing::PersonName(209));
    // The neighbouring-page links are the base URL, then the form-encoded time range, then the
    // page number.
    const std::string pages =
        service.BaseUrl() + "/kelvari?times=" +
        api::FormEncode(api::OrderTimesText(text::LocalDateTime(from), text::LocalDateTime(to)),
                        api::FormBytes::Utf8);
    EXPECT_EQ(page.prevPageUrl, pages + "&page=2");
    EXPECT_EQ(page.nextPageUrl, pages + "&page=4");
    // 12 full pages hold 240 orders, so page 13 holds the last 10 and has no next link.
    const OrderPage last = Orders(client, -1, 13);
    EXPECT_EQ(last.data.size(), 10u);
    EXPECT_EQ(last.nextPageUrl, "");

    // A waybill alone finds its order whatever the range, status and page say.
    const std::string waybill = data[5].waybill;
    // Status 1, page 7 and a 1970 range would each exclude this order, yet the waybill still finds
    // it.
    const OrderPage found = Orders(client, waybill, 1, 7, 0, 86400);
    ASSERT_EQ(found.data.size(), 1u);
    EXPECT_EQ(found.data[0].waybill, waybill);

    // By status: cancel one, then only it is status 2, and -1 still lists all.
    const auto cancelled = client.DeleteParcel(waybill);
    ASSERT_TRUE(cancelled.Ok()) << cancelled.Message();
    EXPECT_EQ(Orders(client, 2).data.size(), 1u);
    // After the cancellation, 249 orders remain at status 0, while status -1 still counts all 250.
    EXPECT_EQ(Orders(client, 0).total, 249);
    EXPECT_EQ(Orders(client, -1).total, 250);
    // A window from two hours ago to one hour ago holds none of these orders.
    EXPECT_EQ(Orders(client, "", -1, 1, now - 7200, now - 3600).data.size(), 0u);
}

TEST_F(ParcelTest, CancellingGivesTheMoneyBackOnce) {
    std::vector<OrderResult> results = Order(client, {Group("yto", Receivers(2))});
    ASSERT_EQ(results.size(), 2u);
    const std::string first = results[0].waybill;
    const std::string secondId = std::to_string(results[1].id);

    auto answer = client.DeleteParcel(first);
    ASSERT_TRUE(answer.Ok()) << answer.Message();
    EXPECT_EQ(answer.Value(), 997.70);  // 1000 - 2 * 2.30 + 2.30, as "997.70"
    answer = client.DeleteParcel(first);
    EXPECT_EQ(answer.State(), api::AnswerState::kRefused);
    EXPECT_EQ(answer.Message(), "该订单已退单");
    // An order can be cancelled by its numeric id as well as by its waybill. Refunding the second
    // order brings the balance back to 1000.
    answer = client.DeleteParcel(secondId);  // by order id
    ASSERT_TRUE(answer.Ok()) << answer.Message();
    EXPECT_EQ(answer.Value(), 1000.0);
    answer = client.DeleteParcel("YT0000000000000");
    EXPECT_EQ(answer.State(), api::AnswerState::kRefused);
    EXPECT_EQ(answer.Message(), "订单不存在");

    // Both cancelled orders now appear under status 2.
    const OrderPage cancelled = Orders(client, 2);
    EXPECT_EQ(cancelled.data.size(), 2u);
    EXPECT_EQ(cancelled.data[0].status, 2);
}

TEST_F(ParcelTest, ConsumptionRecordsByOrderRangeTypeAndRemark) {
    // The credit adds one top-up record alongside the three charges and one refund made below.
    ASSERT_EQ(service.Admin({"credit", "--name", "demo1", "--amount", "10"}).exitCode, 0);
    std::vector<OrderResult> yto = Order(client, {Group("yto", Receivers(2))});
    Order(client, {Group("zto", Receivers(1))});
    ASSERT_FALSE(yto.empty());
    const std::string waybill = yto[0].waybill;
    ASSERT_TRUE(client.DeleteParcel(waybill).Ok());

    // The order's charge and its refund, newest first: a refund is no top-up.
    const std::vector<api::ConsumptionRecord> byOrder = Records(client, waybill, 0, "", 0, 0).data;
    ASSERT_EQ(byOrder.size(), 2u);
    EXPECT_EQ(byOrder[0].type, api::kRecordRefund);
    EXPECT_EQ(byOrder[0].money, "2.30");
    EXPECT_EQ(byOrder[1].type, api::kRecordCharge);
    EXPECT_EQ(byOrder[1].money, "2.30");
    EXPECT_EQ(byOrder[1].orderNumber, waybill);
    std::time_t now = std::time(nullptr);
    // The charge time is compared with now in seconds, allowing up to 5 seconds of drift.
    EXPECT_LE(std::abs(byOrder[1].time - static_cast<std::int64_t>(now)), 5);

    // There are five records in all: one top-up, three charges (two yto, one zto) and one refund.
    // The remark cases match the yto records (its two charges and the refund), the zto charge, and
    // no records for a company never ordered.
    struct Case {
        int type;
        const char* remark;
        std::size_t count;
    } cases[] = {
        {0, "", 5},
        {api::kRecordCharge, "", 3},
        {api::kRecordTopUp, "", 1},
        {api::kRecordRefund, "", 1},
        {api::kRecordRefund, "退单", 1},
        {0, "圆通", 3},
        {api::kRecordCharge, "中通", 1},
        {0, "顺丰", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Records(client, c.type, c.remark).data.size(), c.count)
            << c.type << " " << c.remark;
    // The record search honours the range just as the order list does.
    EXPECT_EQ(Records(client, "", 0, "", now - 7200, now - 3600).data.size(), 0u);
}

TEST_F(ParcelTest, TheSameRequestIdOrdersAndChargesOnce) {
    // One receiver that gets a waybill and one refused, so both kinds of result come back.
    std::vector<ParcelReceiver> receivers = Receivers(2);
    receivers[1].phone = "123";
    const std::vector<ParcelGroup> groups = {Group("yto", receivers)};
    // A request id is 32 characters long and differs on each call, and ParcelFields sends it as
    // "request_id".
    const std::string id = api::NewRequestId();
    ASSERT_TRUE(api::IsRequestId(id));
    EXPECT_EQ(id.size(), 32u);
    EXPECT_NE(api::NewRequestId(), id);
    EXPECT_EQ(api::ParcelFields(groups, id).at("request_id"), id);

    // The login answer already said that this service repeats answers.
    EXPECT_TRUE(client.RepeatsOrderRequests());
    const auto first = client.CreateParcels(groups, id);
    ASSERT_TRUE(first.Ok()) << first.Message();
    // Repeating the same id and groups returns the first answer field for field, so only one order
    // exists and 2.30 is charged once; the refused receiver costs nothing.
    const auto again = client.CreateParcels(groups, id);
    ASSERT_TRUE(again.Ok()) << again.Message();
    ASSERT_EQ(first.Value().size(), 2u);
    ASSERT_EQ(again.Value().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const OrderResult& a = first.Value()[i];
        const OrderResult& b = again.Value()[i];
        EXPECT_EQ(std::tie(a.orderNo, a.waybill, a.price, a.id, a.time, a.message),
                  std::tie(b.orderNo, b.waybill, b.price, b.id, b.time, b.message))
            << i;
    }
    EXPECT_FALSE(first.Value()[0].waybill.empty());
    EXPECT_FALSE(first.Value()[1].message.empty());
    EXPECT_EQ(Orders(client, -1).total, 1);
    EXPECT_NEAR(BalanceOf("demo1", "demo1234"), 1000.0 - 2.3, 1e-9);

    // The id with other orders is refused, not answered with the first request's results.
    std::vector<ParcelGroup> other = groups;
    other[0].receivers[0].name = "别人";
    // Reusing the id with a changed receiver is refused outright, and no order is added.
    const auto reused = client.CreateParcels(other, id);
    EXPECT_EQ(reused.Message(), "订单参数有误：request_id已用于其他订单");
    EXPECT_EQ(Orders(client, -1).total, 1);

    // The id is the account's own: another account sending it places its own order.
    AddUser("bobby01", "bobby123", "bob@example.com", {"--balance", "100"});
    api::ApiClient bob;
    LogIn(bob, "bobby01", "bobby123");
    // Request ids are scoped to each account. Bob's request with the same id places a new order
    // with its own waybill, and the demo account's total stays 1.
    const auto bobs = bob.CreateParcels(groups, id);
    ASSERT_TRUE(bobs.Ok()) << bobs.Message();
    ASSERT_EQ(bobs.Value().size(), 2u);
    EXPECT_FALSE(bobs.Value()[0].waybill.empty());
    EXPECT_NE(bobs.Value()[0].waybill, first.Value()[0].waybill);
    EXPECT_EQ(Orders(client, -1).total, 1);

    // Without an id every request orders; an id of another form is refused.
    Order(client, groups);
    Order(client, groups);
    // Each request without an id places one more order, since its second receiver is always
    // refused, so the total reaches 3.
    EXPECT_EQ(Orders(client, -1).total, 3);
    // Malformed ids are refused before any order is placed.
    for (const char* bad : {"ABCDEF", "12 34", "../x"})
        EXPECT_EQ(client.CreateParcels(groups, bad).Message(), "订单参数有误：request_id") << bad;
    EXPECT_EQ(Orders(client, -1).total, 3);
}

TEST_F(ParcelTest, AnAccountSeesOnlyItsOwnOrdersAndAddresses) {
    std::vector<OrderResult> mine = Order(client, {Group("yto", Receivers(1))});
    ASSERT_EQ(mine.size(), 1u);
    const std::string waybill = mine[0].waybill;
    const std::string id = std::to_string(mine[0].id);
    const auto created =
        client.CreateAddress("张三", "13800138000", "浙江省 杭州市 西湖区 文三路 1 号", "");
    ASSERT_TRUE(created.Ok()) << created.Message();
    const std::int64_t address = created.Value();

    AddUser("bobby01", "bobby123", "bob@example.com", {"--balance", "100"});
    api::ApiClient bob;
    LogIn(bob, "bobby01", "bobby123");
    // Another account's waybill finds nothing, not even with a waybill search over every status.
    EXPECT_EQ(Orders(bob, waybill, -1, 1, 0, 0).data.size(), 0u);
    EXPECT_EQ(Orders(bob, -1).data.size(), 0u);
    EXPECT_EQ(Records(bob, waybill, 0, "", 0, 0).data.size(), 0u);
    // Another account's order is answered exactly as a missing one, whether it is named by waybill
    // or by id.
    EXPECT_EQ(bob.DeleteParcel(waybill).Message(), "订单不存在");
    EXPECT_FALSE(bob.DeleteParcel(id).Ok());
    const auto bobsBook = bob.ListAddresses();
    ASSERT_TRUE(bobsBook.Ok()) << bobsBook.Message();
    EXPECT_TRUE(bobsBook.Value().empty());
    // Another account's address id is reported as missing, and it can be neither changed nor
    // deleted.
    EXPECT_EQ(bob.UpdateAddress(address, "李四", "13800138001", "浙江省 杭州市 西湖区 1 号", "")
                  .Message(),
              "地址不存在");
    EXPECT_FALSE(bob.DeleteAddress(address).Ok());

    // Still there, unchanged, for its owner.
    const OrderPage still = Orders(client, waybill, -1, 1, 0, 0);
    ASSERT_EQ(still.data.size(), 1u);
    EXPECT_EQ(still.data[0].status, 0);
    const auto book = client.ListAddresses();
    ASSERT_TRUE(book.Ok()) << book.Message();
    const std::vector<api::SenderAddress>& addresses = book.Value();  // the demo's two first
    // The demo world's two addresses come first, and the address created above is the third.
    ASSERT_EQ(addresses.size(), 3u);
    EXPECT_EQ(addresses[2].linkman, "张三");
}

}  // namespace
}  // namespace kelvari::service
