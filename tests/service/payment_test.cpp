// A top-up end to end: order with QR code, the pay page, the recharge and the new balance.
#include <filesystem>
#include <regex>

#include "core/http/http_fetch.h"
#include "service/pictures.h"
#include "service_fixture.h"
#include "support/answers.h"

namespace kelvari::service {
namespace {

using api::kProductWord;

class PaymentTest : public ServiceTest {
protected:
    // The operator confirms the payment (a service without the demo world takes none from its
    // pay page); the trade number it prints.
    std::string Pay(std::int64_t orderId) {
        testing::AdminResult r = service.Admin({"pay-order", "--id", std::to_string(orderId)});
        std::smatch m;
        return r.exitCode == 0 && std::regex_search(r.output, m, std::regex("trade number (\\d+)"))
                   ? m[1].str()
                   : "";
    }

    api::Payment Order(api::ApiClient& c, int yuan, const char* channel = "alipay") {
        api::Answer<api::Payment> payment =
            c.CreateOrder("星河", kProductWord, 4, 0, yuan, channel);
        EXPECT_TRUE(AnswerOk(payment));
        return payment.Value();
    }
};

TEST_F(PaymentTest, TopUpWithASession) {
    AddUser("alice01", "alice123", "alice@example.com", {"--balance", "10.50"});
    LogIn(client, "alice01", "alice123");
    EXPECT_DOUBLE_EQ(client.GetBalance(), 10.5);

    api::Payment payment = Order(client, 25);
    EXPECT_GT(payment.orderId, 1000000000000000000);  // 19 digits, beyond 53 bits
    EXPECT_DOUBLE_EQ(payment.amount, 25);
    // The code is the service's pay page for this order.
    EXPECT_EQ(payment.qrCode,
              QrCodePng(service.Root() + "/pay/" + std::to_string(payment.orderId)));
    // It is drawn when asked for: making an order writes no picture.
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(service.DataFolder() + "/images", ec)) << ec.message();

    EXPECT_EQ(client.Recharge(kProductWord, "123", "", "").Message(), "交易号不存在，请核对后重试");

    std::string trade = Pay(payment.orderId);
    ASSERT_FALSE(trade.empty());
    EXPECT_EQ(Pay(payment.orderId), trade);  // the page shows the same number again

    auto balance = client.Recharge(kProductWord, trade, "", "");
    ASSERT_TRUE(AnswerOk(balance));
    EXPECT_EQ(balance.Value(), "35.50");
    EXPECT_EQ(client.Recharge(kProductWord, trade, "", "").Message(), "该交易号已使用");
}

TEST_F(PaymentTest, TopUpWithoutASessionNeedsTheAccountsPassword) {
    AddUser("alice01", "alice123", "alice@example.com");
    api::Payment payment = Order(client, 100, "wechat_pay");
    std::string trade = Pay(payment.orderId);
    ASSERT_FALSE(trade.empty());

    EXPECT_EQ(client.Recharge(kProductWord, trade, "alice01", "").Message(), "密码不能留空！");
    EXPECT_EQ(client.Recharge(kProductWord, trade, "alice01", "wrong123").Message(),
              "账号或密码错误");
    auto balance = client.Recharge(kProductWord, trade, "alice01", "alice123");
    ASSERT_TRUE(AnswerOk(balance));
    EXPECT_EQ(balance.Value(), "100.00");

    LogIn(client, "alice01", "alice123");
    EXPECT_DOUBLE_EQ(client.GetBalance(), 100);
}

TEST_F(PaymentTest, AnOrderIsForItsOwnAccountAndAnUnpaidOneForNobody) {
    AddUser("alice01", "alice123", "alice@example.com");
    AddUser("bobby01", "bobby123", "bob@example.com");
    api::ApiClient bob;
    LogIn(client, "alice01", "alice123");
    LogIn(bob, "bobby01", "bobby123");

    api::Payment payment = Order(client, 50);
    std::string unpaidTrade = "0";
    EXPECT_FALSE(bob.Recharge(kProductWord, unpaidTrade, "", "").Ok());
    std::string trade = Pay(payment.orderId);
    EXPECT_EQ(bob.Recharge(kProductWord, trade, "", "").Message(), "该交易号不属于此账号");
    EXPECT_TRUE(AnswerOk(client.Recharge(kProductWord, trade, "", "")));
}

TEST_F(PaymentTest, ThePayPageOfAHostedServiceTakesNoPayment) {
    AddUser("alice01", "alice123", "alice@example.com");
    LogIn(client, "alice01", "alice123");
    api::Payment payment = Order(client, 30);
    // Anyone can open the code's page: it shows the order and pays nothing.
    const std::string page =
        http::HttpFetch(service.Root() + "/pay/" + std::to_string(payment.orderId));
    EXPECT_NE(page.find("等待确认"), std::string::npos) << page;
    EXPECT_EQ(page.find("trade-no"), std::string::npos) << page;
    EXPECT_FALSE(client.Recharge(kProductWord, "0", "", "").Ok());
    EXPECT_DOUBLE_EQ(client.GetBalance(), 0);
    // The operator's confirmation gives the trade number, once, and it tops up.
    const std::string trade = Pay(payment.orderId);
    ASSERT_FALSE(trade.empty());
    EXPECT_EQ(Pay(payment.orderId), trade);
    auto balance = client.Recharge(kProductWord, trade, "", "");
    ASSERT_TRUE(AnswerOk(balance));
    EXPECT_EQ(balance.Value(), "30.00");
    EXPECT_NE(service.Admin({"pay-order", "--id", "12345"}).exitCode, 0);
}

TEST_F(PaymentTest, OrdersOutsideTheRulesAreRefused) {
    EXPECT_FALSE(client.CreateOrder("", kProductWord, 4, 0, 0, "alipay").Ok());
    EXPECT_EQ(client.CreateOrder("", kProductWord, 4, 0, 10, "paypal").Message(),
              "不支持的支付方式");
    EXPECT_FALSE(client.CreateOrder("", kProductWord, 3, 0, 10, "alipay").Ok());
    // The anonymous order stores its agent and product: each has its limit.
    const struct {
        std::string agent, product, message;
    } overLong[] = {
        {std::string(65, 'a'), std::string(kProductWord), "代理商名称过长"},
        {"星河", std::string(65, 'p'), "产品名称过长"},
    };
    for (const auto& o : overLong)
        EXPECT_EQ(client.CreateOrder(o.agent, o.product, 4, 0, 10, "alipay").Message(), o.message);
    EXPECT_TRUE(AnswerOk(
        client.CreateOrder(std::string(64, 'a'), std::string(64, 'p'), 4, 0, 10, "alipay")));
}

}  // namespace
}  // namespace kelvari::service
