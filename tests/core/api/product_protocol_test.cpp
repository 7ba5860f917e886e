// The wire form of the product and payment answers: what the stand-in writes the client reads
// back in the same bytes, texts as the service sends them, and texts the readers must refuse.
#include <gtest/gtest.h>

#include "core/api/product_protocol.h"

namespace kelvari::api {
namespace {

TEST(ProductProtocolTest, AnswersReadBackAndKeepTheirBytes) {
    const AgentBranding agent{"星河", "https://www.example.com/", "客服:10001",
                              "http://h/v2/image/1", ""};
    EXPECT_EQ(WriteAgentBranding(agent), R"({"icon":"","logo":"http://h/v2/image/1","name":"星河",)"
                                         R"("qq":"客服:10001","url":"https://www.example.com/"})");
    EXPECT_EQ(ReadAgentBranding(WriteAgentBranding(agent)).Value(), agent);

    const std::vector<ServiceNotice> notices{{"全体通知", "<p>一</p>"}, {"二", ""}};
    EXPECT_EQ(
        WriteNotices(notices),
        R"([{"description":"<p>一</p>","message":"全体通知"},{"description":"","message":"二"}])");
    EXPECT_EQ(ReadNotices(WriteNotices(notices)).Value(), notices);
    EXPECT_EQ(WriteNotices({}), "[]");

    // The order id goes as a string: 19 digits are more than a double holds.
    const PaymentOrderAnswer order{9000000000000000001, 25.5, "http://h/v2/image/7", "alipay"};
    EXPECT_EQ(WritePaymentOrder(order),
              R"({"amount":25.5,"channel":"alipay","id":"9000000000000000001",)"
              R"("qrcode":"http://h/v2/image/7"})");
    EXPECT_EQ(ReadPaymentOrder(WritePaymentOrder(order)).Value(), order);
}

TEST(ProductProtocolTest, TextsAsTheServiceSendsThem) {
    EXPECT_EQ(ReadAgentBranding(R"({"url":"u","logo":null,"extra":1})").Value(),
              (AgentBranding{"", "u", "", "", ""}));
    EXPECT_EQ(ReadNotices(R"({"message":"not a list"})").Value(), std::vector<ServiceNotice>{});
    EXPECT_EQ(ReadNotices(R"([{"message":"m"},7])").Value(),
              (std::vector<ServiceNotice>{{"m", ""}, {"", ""}}));
    const struct {
        const char* text;
        std::int64_t id;
        double amount;
    } orders[] = {
        {R"({"id":"123","amount":"8.5"})", 123, 8.5},
        {R"({"id":"12x","amount":10})", 12, 10},  // the number the text starts with
        {R"({"id":"order","amount":10})", 0, 10},
        {R"({"id":456})", 456, 0},
    };
    for (const auto& c : orders) {
        Answer<PaymentOrderAnswer> read = ReadPaymentOrder(c.text);
        ASSERT_TRUE(read.Ok()) << c.text;
        EXPECT_EQ(read.Value().id, c.id) << c.text;
        EXPECT_DOUBLE_EQ(read.Value().amount, c.amount) << c.text;
    }
}

TEST(ProductProtocolTest, ATextThatIsNoJsonIsUnreadable) {
    for (const char* text : {"", "<html>502 Bad Gateway</html>", R"([{"message":"m")"}) {
        EXPECT_EQ(ReadAgentBranding(text).State(), AnswerState::kUnreadable) << text;
        EXPECT_EQ(ReadNotices(text).State(), AnswerState::kUnreadable) << text;
        Answer<PaymentOrderAnswer> order = ReadPaymentOrder(text);
        EXPECT_EQ(order.State(), AnswerState::kUnreadable) << text;
        EXPECT_NE(order.Message(), "") << text;
    }
}

}  // namespace
}  // namespace kelvari::api
