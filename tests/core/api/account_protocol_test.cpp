// The wire form of the account answers: what the stand-in writes the client reads back, texts
// as the service sends them, and texts the readers must refuse.
#include <gtest/gtest.h>

#include "core/api/account_protocol.h"

namespace kelvari::api {
namespace {

TEST(AccountProtocolTest, AnswersReadBackAndKeepTheirBytes) {
    const LoginAccount alice{"alice01", "alice@example.com", "12345", 1234.5, 2};
    const std::string text = WriteLoginAccount(alice);
    EXPECT_EQ(text, R"({"commission":2,"email":"alice@example.com","imoney":1234.5,"qq":"12345",)"
                    R"("username":"alice01"})");
    Answer<LoginAccount> read = ReadLoginAccount(text);
    ASSERT_TRUE(read.Ok()) << read.Message();
    EXPECT_EQ(read.Value(), alice);

    for (int seconds : {0, 60, 86400}) {
        EXPECT_EQ(ReadHeartbeatPeriod(WriteHeartbeatPeriod(seconds)), seconds);
        EXPECT_EQ(ReadResendSeconds(WriteResendSeconds(seconds)), seconds);
    }
}

TEST(AccountProtocolTest, TextsAsTheServiceSendsThem) {
    // Members missing or of another type read as empty; a balance may come as a string.
    const struct {
        const char* text;
        LoginAccount account;
    } logins[] = {
        {R"({"username":"bob","imoney":"8.5","commission":"3"})", {"bob", "", "", 8.5, 3}},
        {R"({"username":7,"email":null,"extra":[1]})", {"7", "", "", 0, 0}},
        {"[]", {}},
    };
    for (const auto& c : logins) {
        Answer<LoginAccount> read = ReadLoginAccount(c.text);
        ASSERT_TRUE(read.Ok()) << c.text << ": " << read.Message();
        EXPECT_EQ(read.Value(), c.account) << c.text;
    }

    const struct {
        const char* text;
        std::optional<int> heartbeat, resend;
    } plain[] = {
        {"", std::nullopt, std::nullopt}, {"120", 120, 120},        {" 90 \r\n", 90, 90},
        {"30s", 30, std::nullopt},        {"-5", -5, std::nullopt}, {"soon", 0, std::nullopt},
    };
    for (const auto& c : plain) {
        EXPECT_EQ(ReadHeartbeatPeriod(c.text), c.heartbeat) << '"' << c.text << '"';
        EXPECT_EQ(ReadResendSeconds(c.text), c.resend) << '"' << c.text << '"';
    }
}

TEST(AccountProtocolTest, ALoginAnswerThatIsNoJsonIsUnreadable) {
    for (const char* text : {"", "<html>502 Bad Gateway</html>", R"({"username":"bob")"}) {
        Answer<LoginAccount> read = ReadLoginAccount(text);
        EXPECT_EQ(read.State(), AnswerState::kUnreadable) << text;
        EXPECT_NE(read.Message(), "") << text;
        EXPECT_EQ(read.Value(), LoginAccount{}) << text;
    }
}

}  // namespace
}  // namespace kelvari::api
