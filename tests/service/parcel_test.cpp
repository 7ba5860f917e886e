// Courier companies, parcel orders, cancellation and consumption records end to end: the
// client's operations against a started service with the demo world.
#include <regex>
#include <set>

#include "core/api/parcel_protocol.h"
#include "service_fixture.h"
#include "support/person_names.h"

namespace kelvari::service {
namespace {

using api::JsonValue;
using api::ParcelGroup;
using api::ParcelReceiver;

constexpr const char* kCities[] = {"广东省 深圳市 福田区 ", "浙江省 杭州市 西湖区 ",
                                   "北京市 朝阳区 ", "四川省 成都市 武侯区 "};

// Valid receivers with rows first, first + 1, ...
std::vector<ParcelReceiver> Receivers(int count, int first = 0) {
    std::vector<ParcelReceiver> out;
    for (int i = 0; i < count; ++i) {
        int n = first + i;
        std::string phone = std::to_string(13800000000LL + n);
        out.push_back({kelvari::testing::PersonName(n), phone,
                       std::string(kCities[n % 4]) + "幸福路" + std::to_string(n) + "号", "", n});
    }
    return out;
}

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

class ParcelTest : public ServiceTest {
protected:
    ParcelTest() : ServiceTest({.demo = true}) {}

    void SetUp() override {
        ServiceTest::SetUp();
        LogIn(client, "demo1", "demo1234");  // tier 2, 1000.00
    }

    // Orders and returns the results array.
    JsonValue Order(api::ApiClient& c, const std::vector<ParcelGroup>& groups) {
        std::string text;
        EXPECT_TRUE(c.CreateParcels(groups, text)) << text;
        return ParseJson(text);
    }

    double BalanceOf(const std::string& account, const std::string& password) {
        api::ApiClient fresh;
        LogIn(fresh, account, password);
        return fresh.GetBalance();
    }

    JsonValue Orders(api::ApiClient& c, const std::string& waybill, int status, int page,
                     std::time_t from, std::time_t to) {
        std::string text;
        EXPECT_TRUE(c.ListParcels(waybill, status, text::LocalDateTime(from),
                                  text::LocalDateTime(to), page, text))
            << text;
        return ParseJson(text);
    }
    JsonValue Orders(api::ApiClient& c, int status, int page = 1) {
        std::time_t now = std::time(nullptr);
        return Orders(c, "", status, page, now - 86400, now + 86400);
    }

    JsonValue Records(api::ApiClient& c, const std::string& orderNo, int type,
                      const std::string& remark, std::time_t from, std::time_t to) {
        std::string text;
        EXPECT_TRUE(c.ListConsume(orderNo, text::LocalDateTime(from), text::LocalDateTime(to), type,
                                  remark, 1, text))
            << text;
        return ParseJson(text);
    }
    JsonValue Records(api::ApiClient& c, int type, const std::string& remark = "") {
        std::time_t now = std::time(nullptr);
        return Records(c, "", type, remark, now - 86400, now + 86400);
    }
};

TEST_F(ParcelTest, CompaniesCarryTheirThreePrices) {
    // One more from the admin command: an SVIP price left out is the VIP one.
    auto added = service.Admin({"set-company", "--name", "sf", "--title", "顺丰速运", "--price",
                                "12", "--vip", "11.5", "--stock", "10", "--prefix", "SF"});
    ASSERT_EQ(added.exitCode, 0) << added.output;
    for (std::vector<std::string> bad :
         {std::vector<std::string>{"--name", "s f", "--title", "x", "--price", "1", "--stock", "1"},
          {"--name", "sf", "--title", "x", "--stock", "1"},
          {"--name", "sf", "--title", "x", "--price", "1", "--stock", "-1"},
          {"--name", "sf", "--title", "x", "--price", "1", "--stock", "1", "--digits", "30"}}) {
        bad.insert(bad.begin(), "set-company");
        EXPECT_EQ(service.Admin(bad).exitCode, 1) << bad[2] << " " << bad.back();
    }

    std::string text;
    ASSERT_TRUE(api::RequestCompanies(client, text)) << text;
    JsonValue list = ParseJson(text);
    ASSERT_GE(list.Size(), 6u);
    std::set<std::string> names;
    for (std::size_t i = 0; i < list.Size(); ++i) {
        JsonValue c = list.Item(i);
        names.insert(c.Text("name"));
        EXPECT_FALSE(c.Text("title").empty());
        EXPECT_GT(c.Number("price"), 0);
        EXPECT_GE(c.Number("price"), c.Number("vip")) << c.Text("name");
        EXPECT_GE(c.Number("vip"), c.Number("svip")) << c.Text("name");
    }
    EXPECT_EQ(names.size(), list.Size());
    EXPECT_TRUE(names.count("yto"));
    JsonValue sf = list.Item(list.Size() - 1);
    EXPECT_EQ(sf.Text("name"), "sf");
    EXPECT_EQ(sf.Text("title"), "顺丰速运");
    EXPECT_DOUBLE_EQ(sf.Number("price"), 12);
    EXPECT_DOUBLE_EQ(sf.Number("vip"), 11.5);
    EXPECT_DOUBLE_EQ(sf.Number("svip"), 11.5);

    api::ApiClient anonymous(nullptr, service.BaseUrl());
    EXPECT_FALSE(api::RequestCompanies(anonymous, text));
    EXPECT_EQ(text, "登录已失效，请重新登录");
}

TEST_F(ParcelTest, TwoGroupsOfTwoReceiversGiveFourOrders) {
    std::vector<ParcelGroup> groups = {Group("yto", Receivers(2, 0)),
                                       Group("zto", Receivers(2, 7), "李四")};
    api::Params fields = api::ParcelFields(groups);
    std::size_t groupFields = 0;
    std::size_t receiverFields = 0;
    for (const auto& [key, value] : fields)
        ++(key.find("[receivers]") == std::string::npos ? groupFields : receiverFields);
    EXPECT_EQ(groupFields, 14u);
    EXPECT_EQ(receiverFields, 20u);
    EXPECT_EQ(fields.at("parcel[1][sender]"), "李四");
    EXPECT_EQ(fields.at("parcel[1][receivers][1][orderNo]"), "8");

    JsonValue results = Order(client, groups);
    ASSERT_EQ(results.Size(), 4u);
    const int rows[] = {0, 1, 7, 8};
    const double prices[] = {2.3, 2.3, 2.4, 2.4};  // the VIP prices of yto and zto
    std::set<std::string> waybills;
    for (std::size_t i = 0; i < 4; ++i) {
        JsonValue r = results.Item(i);
        EXPECT_EQ(r.Integer("orderNo"), rows[i]);
        EXPECT_DOUBLE_EQ(r.Number("price"), prices[i]);
        EXPECT_GT(r.Integer("id"), 0);
        EXPECT_EQ(r.Text("time").size(), 19u);
        EXPECT_EQ(r.Text("message"), "");
        waybills.insert(r.Text("waybill"));
    }
    EXPECT_EQ(waybills.size(), 4u);
    EXPECT_TRUE(results.Item(0).Text("waybill").starts_with("YT"));
    EXPECT_NEAR(BalanceOf("demo1", "demo1234"), 990.60, 1e-9);

    // The order carries its own group's sender.
    JsonValue order = Orders(client, results.Item(3).Text("waybill"), -1, 1, 0, 0).Member("data");
    ASSERT_EQ(order.Size(), 1u);
    EXPECT_EQ(order.Item(0).Text("sender"), "李四");
    EXPECT_EQ(order.Item(0).Text("company"), "zto");
    EXPECT_EQ(order.Item(0).Text("receiver"), kelvari::testing::PersonName(8));
    EXPECT_EQ(order.Item(0).Integer("status"), 0);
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
    std::vector<ParcelGroup> groups = {Group("yto", receivers), Group("nope", Receivers(1, 5)),
                                       Group("tiny", Receivers(2, 6))};
    groups.push_back(Group("yto", Receivers(1, 8)));
    groups.back().senderPhone = "110";

    JsonValue results = Order(client, groups);
    ASSERT_EQ(results.Size(), 9u);
    const char* expected[] = {"",
                              "收货信息中未找到联系电话",
                              "收货信息中未找到区县：可能是北戴河区、北戴河新区",
                              "无效的收货信息",
                              "收货信息中未找到联系人：联系人“周八(先生)”含有数字或符号",
                              "快递公司不存在",
                              "",
                              "库存不足",
                              "联系电话错误！"};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        JsonValue r = results.Item(i);
        EXPECT_EQ(r.Integer("orderNo"), static_cast<int>(i));
        EXPECT_EQ(r.Text("message"), expected[i]) << i;
        EXPECT_EQ(r.Text("waybill").empty(), *expected[i] != '\0') << i;
    }
    EXPECT_TRUE(std::regex_match(results.Item(6).Text("waybill"), std::regex("TY[0-9]{10}")));
    EXPECT_NEAR(BalanceOf("demo1", "demo1234"), 996.70, 1e-9);
}

TEST_F(ParcelTest, ABalanceThatRunsOutRefusesTheRest) {
    AddUser("bobby01", "bobby123", "bob@example.com", {"--balance", "5.20", "--tier", "1"});
    api::ApiClient bob;
    LogIn(bob, "bobby01", "bobby123");

    JsonValue results = Order(bob, {Group("yto", Receivers(5))});  // 2.50 each
    ASSERT_EQ(results.Size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(results.Item(i).Text("waybill").empty(), i >= 2) << i;
        EXPECT_EQ(results.Item(i).Text("message"), i >= 2 ? "余额不足" : "") << i;
    }
    EXPECT_NEAR(BalanceOf("bobby01", "bobby123"), 0.20, 1e-9);

    results = Order(bob, {Group("yto", Receivers(1))});
    EXPECT_EQ(results.Item(0).Text("message"), "余额不足");
    EXPECT_NEAR(BalanceOf("bobby01", "bobby123"), 0.20, 1e-9);
    EXPECT_EQ(Records(bob, api::kRecordCharge).Member("data").Size(), 2u);
}

TEST_F(ParcelTest, RequestsOfAHundredAndTheOrderList) {
    std::set<std::string> waybills;
    for (int sent = 0; sent < 250; sent += 100) {
        JsonValue results =
            Order(client, {Group("yto", Receivers(std::min(100, 250 - sent), sent))});
        for (std::size_t i = 0; i < results.Size(); ++i) {
            EXPECT_EQ(results.Item(i).Text("message"), "");
            waybills.insert(results.Item(i).Text("waybill"));
        }
    }
    EXPECT_EQ(waybills.size(), 250u);
    EXPECT_EQ(waybills.count(""), 0u);

    std::string text;
    EXPECT_FALSE(
        client.CreateParcels({Group("yto", Receivers(60)), Group("zto", Receivers(41))}, text));
    EXPECT_EQ(text, "每次最多提交100个收货信息");

    // Page 3 of 20 holds orders 41 to 60, newest first.
    const std::time_t now = std::time(nullptr);
    const std::time_t from = now - 86400;
    const std::time_t to = now + 86400;
    JsonValue page = Orders(client, "", -1, 3, from, to);
    EXPECT_EQ(page.Integer("current_page"), 3);
    EXPECT_EQ(page.Integer("per_page"), 20);
    JsonValue data = page.Member("data");
    ASSERT_EQ(data.Size(), 20u);
    for (std::size_t i = 1; i < data.Size(); ++i)
        EXPECT_GT(data.Item(i - 1).Integer("id"), data.Item(i).Integer("id"));
    EXPECT_EQ(data.Item(0).Text("receiver"), kelvari::testing::PersonName(209));
    const std::string pages =
        service.BaseUrl() + "/kelvari?times=" +
        api::FormEncode(api::OrderTimesText(text::LocalDateTime(from), text::LocalDateTime(to)),
                        api::FormBytes::Utf8);
    EXPECT_EQ(page.Text("prev_page_url"), pages + "&page=2");
    EXPECT_EQ(page.Text("next_page_url"), pages + "&page=4");
    JsonValue last = Orders(client, -1, 13);
    EXPECT_EQ(last.Member("data").Size(), 10u);
    EXPECT_EQ(last.Text("next_page_url"), "");

    // A waybill alone finds its order whatever the range, status and page say.
    const std::string waybill = data.Item(5).Text("waybill");
    JsonValue found = Orders(client, waybill, 1, 7, 0, 86400).Member("data");
    ASSERT_EQ(found.Size(), 1u);
    EXPECT_EQ(found.Item(0).Text("waybill"), waybill);

    // By status: cancel one, then only it is status 2, and -1 still lists all.
    ASSERT_TRUE(client.DeleteParcel(waybill, text)) << text;
    EXPECT_EQ(Orders(client, 2).Member("data").Size(), 1u);
    EXPECT_EQ(Orders(client, 0).Integer("total"), 249);
    EXPECT_EQ(Orders(client, -1).Integer("total"), 250);
    EXPECT_EQ(Orders(client, "", -1, 1, now - 7200, now - 3600).Member("data").Size(), 0u);
}

TEST_F(ParcelTest, CancellingGivesTheMoneyBackOnce) {
    JsonValue results = Order(client, {Group("yto", Receivers(2))});
    const std::string first = results.Item(0).Text("waybill");
    const std::string secondId = std::to_string(results.Item(1).Integer("id"));

    std::string text;
    ASSERT_TRUE(client.DeleteParcel(first, text)) << text;
    EXPECT_EQ(text, "997.70");  // 1000 - 2 * 2.30 + 2.30
    EXPECT_FALSE(client.DeleteParcel(first, text));
    EXPECT_EQ(text, "该订单已退单");
    ASSERT_TRUE(client.DeleteParcel(secondId, text)) << text;  // by order id
    EXPECT_EQ(text, "1000.00");
    EXPECT_FALSE(client.DeleteParcel("YT0000000000000", text));
    EXPECT_EQ(text, "订单不存在");

    JsonValue cancelled = Orders(client, 2).Member("data");
    EXPECT_EQ(cancelled.Size(), 2u);
    EXPECT_EQ(cancelled.Item(0).Integer("status"), 2);
}

TEST_F(ParcelTest, ConsumptionRecordsByOrderRangeTypeAndRemark) {
    ASSERT_EQ(service.Admin({"credit", "--name", "demo1", "--amount", "10"}).exitCode, 0);
    JsonValue yto = Order(client, {Group("yto", Receivers(2))});
    Order(client, {Group("zto", Receivers(1))});
    const std::string waybill = yto.Item(0).Text("waybill");
    std::string text;
    ASSERT_TRUE(client.DeleteParcel(waybill, text)) << text;

    // The order's charge and its refund, newest first: a refund is no top-up.
    JsonValue byOrder = Records(client, waybill, 0, "", 0, 0).Member("data");
    ASSERT_EQ(byOrder.Size(), 2u);
    EXPECT_EQ(byOrder.Item(0).Integer("type"), api::kRecordRefund);
    EXPECT_EQ(byOrder.Item(0).Text("money"), "2.30");
    EXPECT_EQ(byOrder.Item(1).Integer("type"), api::kRecordCharge);
    EXPECT_EQ(byOrder.Item(1).Text("money"), "2.30");
    EXPECT_EQ(byOrder.Item(1).Text("onumber"), waybill);
    std::time_t now = std::time(nullptr);
    EXPECT_LE(std::abs(byOrder.Item(1).Number("time") - static_cast<double>(now)), 5);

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
        EXPECT_EQ(Records(client, c.type, c.remark).Member("data").Size(), c.count)
            << c.type << " " << c.remark;
    EXPECT_EQ(Records(client, "", 0, "", now - 7200, now - 3600).Member("data").Size(), 0u);
}

TEST_F(ParcelTest, AnAccountSeesOnlyItsOwnOrdersAndAddresses) {
    JsonValue mine = Order(client, {Group("yto", Receivers(1))});
    const std::string waybill = mine.Item(0).Text("waybill");
    const std::string id = std::to_string(mine.Item(0).Integer("id"));
    std::string text;
    ASSERT_TRUE(
        client.CreateAddress("张三", "13800138000", "浙江省 杭州市 西湖区 文三路 1 号", "", text))
        << text;
    const std::int64_t address = std::stoll(text);

    AddUser("bobby01", "bobby123", "bob@example.com", {"--balance", "100"});
    api::ApiClient bob;
    LogIn(bob, "bobby01", "bobby123");
    EXPECT_EQ(Orders(bob, waybill, -1, 1, 0, 0).Member("data").Size(), 0u);
    EXPECT_EQ(Orders(bob, -1).Member("data").Size(), 0u);
    EXPECT_EQ(Records(bob, waybill, 0, "", 0, 0).Member("data").Size(), 0u);
    EXPECT_FALSE(bob.DeleteParcel(waybill, text));
    EXPECT_EQ(text, "订单不存在");
    EXPECT_FALSE(bob.DeleteParcel(id, text));
    ASSERT_TRUE(api::RequestAddresses(bob, text));
    EXPECT_EQ(text, "[]");
    EXPECT_FALSE(
        bob.UpdateAddress(address, "李四", "13800138001", "浙江省 杭州市 西湖区 1 号", "", text));
    EXPECT_EQ(text, "地址不存在");
    EXPECT_FALSE(bob.DeleteAddress(address, text));

    // Still there, unchanged, for its owner.
    EXPECT_EQ(Orders(client, waybill, -1, 1, 0, 0).Member("data").Item(0).Integer("status"), 0);
    ASSERT_TRUE(api::RequestAddresses(client, text));
    const JsonValue addresses = ParseJson(text);  // the demo's own two first, oldest first
    ASSERT_EQ(addresses.Size(), 3u);
    EXPECT_EQ(addresses.Item(2).Text("linkman"), "张三");
}

}  // namespace
}  // namespace kelvari::service
