// Accounts and sessions end to end: the client's operations against a started service.
#include <atomic>
#include <latch>
#include <regex>
#include <thread>

#include "core/api/cipher.h"
#include "core/http/http_fetch.h"
#include "service_fixture.h"
#include "support/answers.h"
#include "support/temp_dir.h"

namespace kelvari::service {
namespace {

using api::kProductWord;

// The fixture gives each test a started service, a client, and the AddUser and LogIn helpers used
// below.
class AccountTest : public ServiceTest {};

TEST_F(AccountTest, RegisterThenLoginKeepsASession) {
    auto registered =
        client.Register("alice01", "alice123", "12345", "alice@example.com", kProductWord, "星河");
    EXPECT_TRUE(AnswerOk(registered));
    EXPECT_EQ(registered.Value(), "注册成功，感谢您对我们的支持和信任！");

    ASSERT_TRUE(AnswerOk(client.Login("alice01", "alice123", kProductWord)));
    api::AccountInfo account = client.GetAccount();
    EXPECT_EQ(account.userName, "alice01");
    EXPECT_EQ(account.email, "alice@example.com");
    EXPECT_EQ(account.balance, 0);
    EXPECT_EQ(account.priceTier, 1);
    // After a login the client holds a 44-character token.
    EXPECT_EQ(client.GetToken().size(), 44u);

    auto beat = client.Heartbeat(kProductWord);
    EXPECT_TRUE(AnswerOk(beat));
    // The heartbeat answers 60.
    EXPECT_EQ(beat.Value(), 60);

    EXPECT_TRUE(client.Logout());
    EXPECT_EQ(client.GetToken(), "");
    // After Logout the token is empty, and the heartbeat is no longer Ok.
    EXPECT_FALSE(client.Heartbeat(kProductWord).Ok());  // nobody logged in: nothing sent

    // Logging in by e-mail, in any case.
    ASSERT_TRUE(AnswerOk(client.Login("ALICE@example.com", "alice123", kProductWord)));
    EXPECT_EQ(client.GetAccount().userName, "alice01");
}

TEST_F(AccountTest, RegistrationRefusalsNameTheField) {
    ASSERT_TRUE(AnswerOk(
        client.Register("alice01", "alice123", "12345", "alice@example.com", kProductWord, "")));
    // Each case breaks one rule. word is a part that the refusal message must contain, naming the
    // field at fault.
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
    // alice01 is registered first. "Alice01" differs from it only in letter case, and the expected
    // refusal for it shows that taken names are compared without regard to case.
    for (const Case& c : cases) {
        auto refused = client.Register(c.name, c.password, c.qq, c.email, kProductWord, "");
        EXPECT_EQ(refused.State(), api::AnswerState::kRefused) << c.name;
        EXPECT_NE(refused.Message().find(c.word), std::string::npos)
            << c.name << ": " << refused.Message();
    }
}

// A user name is kept in its NFKC form and must not look like a name already taken.
TEST_F(AccountTest, LookAlikeAndInvisibleNamesAreRefused) {
    // admin is registered first, so the look-alike cases below have a name to collide with.
    ASSERT_TRUE(AnswerOk(
        client.Register("admin", "admin123", "12345", "admin@example.com", kProductWord, "")));
    const std::string taken = "用户名已被注册，请换一个";
    const std::string similar = "用户名与已注册的用户名过于相似，请换一个";
    const std::string invisible = "用户名不能包含控制字符或不可见字符";
    // what only labels the case in failure output. message must equal the refusal exactly.
    const struct {
        const char *what, *name;
        std::string message;
    } cases[] = {
        {"full width", "ａｄｍｉｎ", taken},
        {"full width, upper case", "ＡＤＭＩＮ", taken},
        {"Cyrillic a", "\u0430dmin", similar},
        {"Cyrillic a and i", "\u0430dm\u0456n", similar},
        {"Cyrillic komi de", "a\u0501min", similar},
        {"Greek capital alpha", "\u0391DMIN", similar},
        {"r and n for m", "adrnin", similar},
        {"zero-width space", "ad\u200Bmin", invisible},
        {"right-to-left override", "\u202Eadmin1", invisible},
        {"control character", "ad\x01min", invisible},
        {"line break", "admin\n2", invisible},
        {"full width digits", "１２３４５", "用户名不能全为数字"},
    };
    int n = 0;
    for (const auto& c : cases) {  // each with an address of its own
        const std::string email = "other" + std::to_string(++n) + "@example.com";
        auto refused = client.Register(c.name, "bob12345", "12345", email, kProductWord, "");
        EXPECT_EQ(refused.Message(), c.message) << c.what;
    }
    // A plain new name registers; a full-width one is kept as its plain form.
    ASSERT_TRUE(AnswerOk(
        client.Register("carol01", "carol123", "12345", "carol@example.com", kProductWord, "")));
    // The full-width name is stored as dave01: logging in with the plain form finds it.
    ASSERT_TRUE(AnswerOk(client.Register("ｄａｖｅ０１", "dave1234", "12345", "dave@example.com",
                                         kProductWord, "")));
    ASSERT_TRUE(AnswerOk(client.Login("dave01", "dave1234", kProductWord)));
    EXPECT_EQ(client.GetAccount().userName, "dave01");
    // Logging in takes the name in the same form.
    client.Logout();
    // A full-width name typed at login is taken in the same form as at registration, so it reaches
    // the plain admin account.
    ASSERT_TRUE(AnswerOk(client.Login("ａｄｍｉｎ", "admin123", kProductWord)));
    EXPECT_EQ(client.GetAccount().userName, "admin");
}

TEST_F(AccountTest, RegistrationFieldsHaveTheirLimits) {
    // 242 'b's plus the 12 characters of "@example.com" make a 254-character address. Adding one
    // more 'b' below gives 255, which is refused.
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
    // Each entry is one character over a single limit: a 21-character QQ, a 255-character e-mail,
    // a 65-character product and a 65-character agent. Only that field's message is expected.
    for (const auto& o : overLong)
        EXPECT_EQ(
            client.Register("bobby01", "bob12345", o.qq, o.email, o.product, o.agent).Message(),
            o.message);
    // All four fields exactly at their limits at once are accepted: a 20-character QQ, a
    // 254-character e-mail, and 64 characters each for product and agent.
    EXPECT_TRUE(AnswerOk(client.Register("bobby01", "bob12345", "1" + std::string(19, '0'),
                                         email254, std::string(64, 'p'), std::string(64, 'a'))));
}

TEST_F(AccountTest, WrongPasswordsAreRefusedAlike) {
    AddUser("alice01", "alice123", "alice@example.com");
    const std::string wrong = client.Login("alice01", "alice124", kProductWord).Message();
    const std::string unknown = client.Login("nobody01", "alice123", kProductWord).Message();
    EXPECT_EQ(wrong, "账号或密码错误");
    // A wrong password and an unknown account give the same message.
    EXPECT_EQ(unknown, wrong);  // no hint whether the account exists
    EXPECT_EQ(client.GetToken(), "");
    // A failed login leaves the client with no token and an empty account.
    EXPECT_EQ(client.GetAccount().userName, "");
}

TEST_F(AccountTest, ChangingThePasswordEndsOtherSessions) {
    AddUser("alice01", "alice123", "alice@example.com");
    api::ApiClient other;
    LogIn(client, "alice01", "alice123");
    LogIn(other, "alice01", "alice123");

    // A wrong old password is refused, as is a new one made only of letters. Neither changes the
    // password, so the later login with alice123 still depends on the successful change.
    EXPECT_EQ(client.ChangePassword("alice999", "alice456").Message(), "原密码错误");
    const std::string weak = client.ChangePassword("alice123", "abcdef").Message();
    EXPECT_NE(weak.find("不能全为字母"), std::string::npos) << weak;
    ASSERT_TRUE(AnswerOk(client.ChangePassword("alice123", "alice456")));

    EXPECT_TRUE(AnswerOk(client.Heartbeat(kProductWord)));  // this session stays
    EXPECT_FALSE(other.Heartbeat(kProductWord).Ok());       // the other ended: 401
    EXPECT_EQ(other.GetToken(), "");

    // A new client shows the old password no longer works and the new one does.
    api::ApiClient fresh(nullptr, service.BaseUrl());
    EXPECT_FALSE(fresh.Login("alice01", "alice123", kProductWord).Ok());
    EXPECT_TRUE(AnswerOk(fresh.Login("alice01", "alice456", kProductWord)));
}

TEST_F(AccountTest, AHeartbeatSpeaksForItsOwnAccountOnly) {
    AddUser("alice01", "alice123", "alice@example.com");
    AddUser("bobby01", "bobby123", "bob@example.com");
    LogIn(client, "alice01", "alice123");
    api::AccountInfo account = client.GetAccount();
    // The client's local account record is changed to another user while keeping alice's token.
    // The service must refuse the heartbeat for that mismatch.
    account.userName = "bobby01";
    client.SetAccount(account);
    EXPECT_EQ(client.Heartbeat(kProductWord).Message(), "账号与登录状态不符");
    EXPECT_EQ(client.GetToken(), "");  // a refused heartbeat ends the session
}

// The code mailed into the outbox.
std::string CodeFromMail(const std::string& path) {
    // Finds the first six digits after the label in the mail. It returns "" when they are missing,
    // which the callers' size checks then catch.
    std::smatch m;
    std::string mail = testing::ReadFileBytes(path);
    return std::regex_search(mail, m, std::regex("校验码：(\\d{6})")) ? m[1].str() : "";
}

// Recovers the account up to the mailed code (the outbox's only mail); "" when a step fails.
std::string MailedCode(api::ApiClient& client, const testing::ServiceProcess& service,
                       const char* account) {
    // Both calls are made before either result is checked. The outbox must hold exactly one mail,
    // so this must run before anything else in the test sends one.
    auto masked = client.FindPassword(account, kProductWord);
    auto sent = client.SendEmail(masked.Value());
    if (!masked.Ok() || !sent.Ok() || service.OutboxFiles().size() != 1) {
        ADD_FAILURE() << "no code mailed: " << masked.Message() << sent.Message();
        return {};
    }
    return CodeFromMail(service.OutboxFiles()[0]);
}

TEST_F(AccountTest, PasswordRecoveryFromAccountToNewPassword) {
    AddUser("alice01", "alice123", "alice@example.com");
    EXPECT_EQ(client.FindPassword("nobody01", kProductWord).Message(), "账号不存在");

    auto found = client.FindPassword("alice01", kProductWord);
    ASSERT_TRUE(AnswerOk(found));
    // The masked address keeps the first two characters of the local part: "alice" becomes
    // "al***".
    EXPECT_EQ(found.Value(), "al***@example.com");
    const std::string masked = found.Value();

    auto sent = client.SendEmail(masked);
    ASSERT_TRUE(AnswerOk(sent));
    // Right after this send, a second one is refused and the outbox stays at one mail.
    EXPECT_EQ(sent.Value(), 60);
    auto mails = service.OutboxFiles();
    ASSERT_EQ(mails.size(), 1u);
    std::string mail = testing::ReadFileBytes(mails[0]);
    // The mail is sent to the account's own address.
    EXPECT_NE(mail.find("To: <alice@example.com>"), std::string::npos);
    std::string code = CodeFromMail(mails[0]);
    ASSERT_EQ(code.size(), 6u) << mail;

    sent = client.SendEmail(masked);  // too soon for another
    EXPECT_EQ(sent.State(), api::AnswerState::kRefused);
    EXPECT_NE(sent.Message().find("秒后再试"), std::string::npos) << sent.Message();
    EXPECT_EQ(service.OutboxFiles().size(), 1u);

    // The wrong code is chosen so that it can never equal the real one: "000001" if the code
    // happens to be "000000".
    EXPECT_FALSE(client.VerifyPassword(code == "000000" ? "000001" : "000000").Ok());
    auto verified = client.VerifyPassword(code);
    ASSERT_TRUE(AnswerOk(verified));
    const std::string token = verified.Value();
    EXPECT_EQ(client.VerifyPassword(code).Message(), "校验码错误或已失效");  // a code works once

    EXPECT_FALSE(client.ResetPassword("abcdef", token).Ok());  // breaks a rule; token kept
    // The rule-breaking reset before this one did not use up the token. The successful reset does,
    // and so does the password: afterwards only alice789 logs in.
    ASSERT_TRUE(AnswerOk(client.ResetPassword("alice789", token)));
    EXPECT_FALSE(client.ResetPassword("alice000", token).Ok());  // and a token once

    EXPECT_FALSE(client.Login("alice01", "alice123", kProductWord).Ok());
    EXPECT_TRUE(AnswerOk(client.Login("alice01", "alice789", kProductWord)));
}

TEST_F(AccountTest, ACodeOpensOnlyTheRecoveryItWasSentFor) {
    AddUser("alice01", "alice123", "alice@example.com");
    AddUser("bobby01", "bobby123", "bob@example.com");
    std::string code = MailedCode(client, service, "alice01");
    ASSERT_EQ(code.size(), 6u);

    // The client turned to another account: alice's code opens neither that one nor hers.
    ASSERT_TRUE(AnswerOk(client.FindPassword("bobby01", kProductWord)));
    // A code is tied to the recovery it was mailed for. Switching to bobby01 makes it fail there.
    EXPECT_EQ(client.VerifyPassword(code).Message(), "校验码错误或已失效");
    ASSERT_TRUE(AnswerOk(client.FindPassword("alice01", kProductWord)));
    // Starting alice's recovery again does not bring the old code back.
    EXPECT_FALSE(client.VerifyPassword(code).Ok());
    // A masked address only stands for the client's newest request.
    EXPECT_EQ(client.SendEmail("bo***@example.com").Message(), "密保邮箱无效，请重新找回密码");
}

// Forty clients of one address at once: the connection limit per address is off here, so that
// every guess reaches the code check however slowly the service takes its connections.
class ParallelGuessTest : public ServiceTest {
protected:
    // "0" is passed for --connections-per-address. Every other setting of the fixture stays as it
    // is.
    ParallelGuessTest() : ServiceTest({.extraArguments = {"--connections-per-address", "0"}}) {}
};

// 40 threads send 40 distinct wrong codes, "991000" to "991039". Whatever order they arrive in,
// exactly 20 must be checked and the other 20 cut off. A message that is neither leaves both
// counts short.
TEST_F(ParallelGuessTest, ParallelWrongCodesNeverPassTheLimit) {
    constexpr int kThreads = 40;
    std::atomic<int> checked{0};
    std::atomic<int> refused{0};
    // Each thread builds its client and then waits until all 40 are ready, so the guesses overlap.
    std::latch go(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            api::ApiClient own(nullptr, service.BaseUrl());
            go.arrive_and_wait();
            auto answer = own.VerifyPassword("99" + std::to_string(1000 + i));
            EXPECT_FALSE(answer.Ok());
            const std::string& text = answer.Message();
            if (text == "校验码错误或已失效")
                ++checked;
            else if (text == "校验失败次数过多，请稍后再试")
                ++refused;
        });
    }
    for (auto& t : threads)
        t.join();
    // checked and refused are atomics because all threads increment them at the same time.
    EXPECT_EQ(checked.load(), 20);
    EXPECT_EQ(refused.load(), kThreads - 20);
}

TEST_F(AccountTest, GuessingCodesIsCutOff) {
    int refused = 0;
    for (int i = 0; i < 25; ++i) {
        // 25 guesses cycle through "123450" to "123459". The expected 5 refusals mean the first 20
        // wrong codes are checked and every one after that is cut off, the same limit as in the
        // parallel test.
        auto answer = client.VerifyPassword("12345" + std::to_string(i % 10));
        EXPECT_FALSE(answer.Ok());
        if (answer.Message().find("次数过多") != std::string::npos)
            ++refused;
    }
    EXPECT_EQ(refused, 5);
}

class SmallCodeBudgetTest : public ServiceTest {
protected:
    // The budget of wrong codes is lowered to 3 for this fixture.
    SmallCodeBudgetTest() : ServiceTest({.extraArguments = {"--code-failure-budget", "3"}}) {}
};

TEST_F(SmallCodeBudgetTest, WrongCodesOverTheBudgetVoidAValidCode) {
    AddUser("alice01", "alice123", "alice@example.com");
    std::string code = MailedCode(client, service, "alice01");
    ASSERT_EQ(code.size(), 6u);
    std::string wrong = code == "000000" ? "000001" : "000000";
    // 4 wrong codes go one past the budget of 3. After that the real code gets the same message as
    // an invalid one.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(client.VerifyPassword(wrong).Ok());
    EXPECT_EQ(client.VerifyPassword(code).Message(), "校验码错误或已失效");
}

}  // namespace
}  // namespace kelvari::service
