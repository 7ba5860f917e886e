// Accounts and sessions end to end: the client's operations against a started service.
#include <atomic>
#include <latch>
#include <regex>
#include <thread>

#include "core/api/cipher.h"
#include "core/http/http_fetch.h"
#include "service_fixture.h"
#include "support/temp_dir.h"

namespace kelvari::service {
namespace {

using api::kProductWord;

class AccountTest : public ServiceTest {};

TEST_F(AccountTest, RegisterThenLoginKeepsASession) {
    std::string text;
    EXPECT_TRUE(client.Register("alice01", "alice123", "12345", "alice@example.com", kProductWord,
                                "星河", text));
    EXPECT_EQ(text, "注册成功，感谢您对我们的支持和信任！");

    ASSERT_TRUE(client.Login("alice01", "alice123", kProductWord, text)) << text;
    EXPECT_EQ(text, "");
    api::AccountInfo account = client.GetAccount();
    EXPECT_EQ(account.userName, "alice01");
    EXPECT_EQ(account.email, "alice@example.com");
    EXPECT_EQ(account.balance, 0);
    EXPECT_EQ(account.priceTier, 1);
    EXPECT_EQ(client.GetToken().size(), 44u);

    EXPECT_TRUE(client.Heartbeat(kProductWord, text));
    EXPECT_EQ(text, "60");

    EXPECT_TRUE(client.Logout());
    EXPECT_EQ(client.GetToken(), "");
    EXPECT_FALSE(client.Heartbeat(kProductWord, text));  // nobody logged in: nothing sent

    // Logging in by e-mail, in any case.
    ASSERT_TRUE(client.Login("ALICE@example.com", "alice123", kProductWord, text)) << text;
    EXPECT_EQ(client.GetAccount().userName, "alice01");
}

TEST_F(AccountTest, RegistrationRefusalsNameTheField) {
    std::string text;
    ASSERT_TRUE(client.Register("alice01", "alice123", "12345", "alice@example.com", kProductWord,
                                "", text));
    struct Case {
        const char *name, *password, *qq, *email, *word;
    } cases[] = {
        {"Alice01", "bob12345", "12345", "other@example.com", "用户名"},  // taken
        {"12345", "bob12345", "12345", "other@example.com", "用户名"},    // all digits
        {"bo b01", "bob12345", "12345", "other@example.com", "用户名"},
        {"bobby01", "bob12345", "12345", "alice@example.com", "电子邮箱"},  // taken
        {"bobby01", "bob12345", "12345", "not-an-address", "电子邮箱"},
        {"bobby01", "12345678", "12345", "bob@example.com", "密码"},
        {"bobby01", "bob12345", "0123", "bob@example.com", "QQ"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(client.Register(c.name, c.password, c.qq, c.email, kProductWord, "", text))
            << c.name;
        EXPECT_NE(text.find(c.word), std::string::npos) << c.name << ": " << text;
    }
}

TEST_F(AccountTest, RegistrationFieldsHaveTheirLimits) {
    const std::string email254 = std::string(242, 'b') + "@example.com";
    const struct {
        std::string qq, email, product, agent, message;
    } overLong[] = {
        {"1" + std::string(20, '0'), "bob@example.com", std::string(kProductWord), "",
         "QQ号码过长"},
        {"12345", "b" + email254, std::string(kProductWord), "", "电子邮箱过长"},
        {"12345", "bob@example.com", std::string(65, 'p'), "", "产品名称过长"},
        {"12345", "bob@example.com", std::string(kProductWord), std::string(65, 'a'),
         "代理商名称过长"},
    };
    std::string text;
    for (const auto& o : overLong) {
        EXPECT_FALSE(
            client.Register("bobby01", "bob12345", o.qq, o.email, o.product, o.agent, text));
        EXPECT_EQ(text, o.message);
    }
    EXPECT_TRUE(client.Register("bobby01", "bob12345", "1" + std::string(19, '0'), email254,
                                std::string(64, 'p'), std::string(64, 'a'), text))
        << text;
}

TEST_F(AccountTest, WrongPasswordsAreRefusedAlike) {
    AddUser("alice01", "alice123", "alice@example.com");
    std::string wrong;
    std::string unknown;
    EXPECT_FALSE(client.Login("alice01", "alice124", kProductWord, wrong));
    EXPECT_FALSE(client.Login("nobody01", "alice123", kProductWord, unknown));
    EXPECT_EQ(wrong, "账号或密码错误");
    EXPECT_EQ(unknown, wrong);  // no hint whether the account exists
    EXPECT_EQ(client.GetToken(), "");
    EXPECT_EQ(client.GetAccount().userName, "");
}

TEST_F(AccountTest, ChangingThePasswordEndsOtherSessions) {
    AddUser("alice01", "alice123", "alice@example.com");
    api::ApiClient other;
    LogIn(client, "alice01", "alice123");
    LogIn(other, "alice01", "alice123");

    std::string text;
    EXPECT_FALSE(client.ChangePassword("alice999", "alice456", text));
    EXPECT_EQ(text, "原密码错误");
    EXPECT_FALSE(client.ChangePassword("alice123", "abcdef", text));
    EXPECT_NE(text.find("不能全为字母"), std::string::npos) << text;
    ASSERT_TRUE(client.ChangePassword("alice123", "alice456", text)) << text;

    EXPECT_TRUE(client.Heartbeat(kProductWord, text));  // this session stays
    EXPECT_FALSE(other.Heartbeat(kProductWord, text));  // the other ended: 401
    EXPECT_EQ(other.GetToken(), "");

    api::ApiClient fresh(nullptr, service.BaseUrl());
    EXPECT_FALSE(fresh.Login("alice01", "alice123", kProductWord, text));
    EXPECT_TRUE(fresh.Login("alice01", "alice456", kProductWord, text)) << text;
}

TEST_F(AccountTest, AHeartbeatSpeaksForItsOwnAccountOnly) {
    AddUser("alice01", "alice123", "alice@example.com");
    AddUser("bobby01", "bobby123", "bob@example.com");
    LogIn(client, "alice01", "alice123");
    api::AccountInfo account = client.GetAccount();
    account.userName = "bobby01";
    client.SetAccount(account);
    std::string text;
    EXPECT_FALSE(client.Heartbeat(kProductWord, text));
    EXPECT_EQ(text, "账号与登录状态不符");
    EXPECT_EQ(client.GetToken(), "");  // a refused heartbeat ends the session
}

// The code mailed into the outbox.
std::string CodeFromMail(const std::string& path) {
    std::smatch m;
    std::string mail = testing::ReadFileBytes(path);
    return std::regex_search(mail, m, std::regex("校验码：(\\d{6})")) ? m[1].str() : "";
}

// Recovers the account up to the mailed code (the outbox's only mail); "" when a step fails.
std::string MailedCode(api::ApiClient& client, const testing::ServiceProcess& service,
                       const char* account) {
    std::string text;
    if (!client.FindPassword(account, kProductWord, text) || !client.SendEmail(text, text) ||
        service.OutboxFiles().size() != 1) {
        ADD_FAILURE() << "no code mailed: " << text;
        return {};
    }
    return CodeFromMail(service.OutboxFiles()[0]);
}

TEST_F(AccountTest, PasswordRecoveryFromAccountToNewPassword) {
    AddUser("alice01", "alice123", "alice@example.com");
    std::string text;
    EXPECT_FALSE(client.FindPassword("nobody01", kProductWord, text));
    EXPECT_EQ(text, "账号不存在");

    ASSERT_TRUE(client.FindPassword("alice01", kProductWord, text)) << text;
    EXPECT_EQ(text, "al***@example.com");
    const std::string masked = text;

    ASSERT_TRUE(client.SendEmail(masked, text)) << text;
    EXPECT_EQ(text, "60");
    auto mails = service.OutboxFiles();
    ASSERT_EQ(mails.size(), 1u);
    std::string mail = testing::ReadFileBytes(mails[0]);
    EXPECT_NE(mail.find("To: <alice@example.com>"), std::string::npos);
    std::string code = CodeFromMail(mails[0]);
    ASSERT_EQ(code.size(), 6u) << mail;

    EXPECT_FALSE(client.SendEmail(masked, text));  // too soon for another
    EXPECT_NE(text.find("秒后再试"), std::string::npos) << text;
    EXPECT_EQ(service.OutboxFiles().size(), 1u);

    EXPECT_FALSE(client.VerifyPassword(code == "000000" ? "000001" : "000000", text));
    ASSERT_TRUE(client.VerifyPassword(code, text)) << text;
    const std::string token = text;
    EXPECT_FALSE(client.VerifyPassword(code, text));  // a code works once
    EXPECT_EQ(text, "校验码错误或已失效");

    EXPECT_FALSE(client.ResetPassword("abcdef", token, text));  // breaks a rule; token kept
    ASSERT_TRUE(client.ResetPassword("alice789", token, text)) << text;
    EXPECT_FALSE(client.ResetPassword("alice000", token, text));  // and a token once

    EXPECT_FALSE(client.Login("alice01", "alice123", kProductWord, text));
    EXPECT_TRUE(client.Login("alice01", "alice789", kProductWord, text)) << text;
}

TEST_F(AccountTest, ACodeOpensOnlyTheRecoveryItWasSentFor) {
    AddUser("alice01", "alice123", "alice@example.com");
    AddUser("bobby01", "bobby123", "bob@example.com");
    std::string code = MailedCode(client, service, "alice01");
    ASSERT_EQ(code.size(), 6u);
    std::string text;

    // The client turned to another account: alice's code opens neither that one nor hers.
    ASSERT_TRUE(client.FindPassword("bobby01", kProductWord, text)) << text;
    EXPECT_FALSE(client.VerifyPassword(code, text));
    EXPECT_EQ(text, "校验码错误或已失效");
    ASSERT_TRUE(client.FindPassword("alice01", kProductWord, text)) << text;
    EXPECT_FALSE(client.VerifyPassword(code, text));
    // A masked address only stands for the client's newest request.
    EXPECT_FALSE(client.SendEmail("bo***@example.com", text));
    EXPECT_EQ(text, "密保邮箱无效，请重新找回密码");
}

// Forty clients of one address at once: the connection limit per address is off here, so that
// every guess reaches the code check however slowly the service takes its connections.
class ParallelGuessTest : public ServiceTest {
protected:
    ParallelGuessTest() : ServiceTest({.extraArguments = {"--connections-per-address", "0"}}) {}
};

TEST_F(ParallelGuessTest, ParallelWrongCodesNeverPassTheLimit) {
    constexpr int kThreads = 40;
    std::atomic<int> checked{0};
    std::atomic<int> refused{0};
    std::latch go(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            api::ApiClient own(nullptr, service.BaseUrl());
            std::string text;
            go.arrive_and_wait();
            EXPECT_FALSE(own.VerifyPassword("99" + std::to_string(1000 + i), text));
            if (text == "校验码错误或已失效")
                ++checked;
            else if (text == "校验失败次数过多，请稍后再试")
                ++refused;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(checked.load(), 20);
    EXPECT_EQ(refused.load(), kThreads - 20);
}

TEST_F(AccountTest, GuessingCodesIsCutOff) {
    std::string text;
    int refused = 0;
    for (int i = 0; i < 25; ++i) {
        EXPECT_FALSE(client.VerifyPassword("12345" + std::to_string(i % 10), text));
        if (text.find("次数过多") != std::string::npos)
            ++refused;
    }
    EXPECT_EQ(refused, 5);
}

class SmallCodeBudgetTest : public ServiceTest {
protected:
    SmallCodeBudgetTest() : ServiceTest({.extraArguments = {"--code-failure-budget", "3"}}) {}
};

TEST_F(SmallCodeBudgetTest, WrongCodesOverTheBudgetVoidAValidCode) {
    AddUser("alice01", "alice123", "alice@example.com");
    std::string code = MailedCode(client, service, "alice01");
    ASSERT_EQ(code.size(), 6u);
    std::string text;
    std::string wrong = code == "000000" ? "000001" : "000000";
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(client.VerifyPassword(wrong, text));
    EXPECT_FALSE(client.VerifyPassword(code, text));
    EXPECT_EQ(text, "校验码错误或已失效");
}

}  // namespace
}  // namespace kelvari::service
