// Password hashing under the service's limits, and the session lifetime, through the account
// and payment routes served in this process on a loopback port with a clock the test steps: which
// requests cost a hash (PasswordHashCount), the back-off after failures, the hash slots. The
// server trusts 127.0.0.1 as its proxy, so a request can name the client address it stands for.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/api/cipher.h"
#include "core/client/api_client.h"
#include "service/http_front.h"
#include "service/routes.h"
#include "service/secrets.h"
#include "store_fixture.h"
#include "support/answers.h"

namespace kelvari::service {
namespace {

using api::kProductWord;

constexpr std::time_t kStart = 1700000000;

class PasswordLimitsTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (thread.joinable()) {
            server->Stop();
            thread.join();
        }
    }

    // Serves the account routes with `settings` as the test left them.
    void Start() {
        std::string error = opened.error;
        ASSERT_TRUE(error.empty()) << error;
        context.reset(
            new ServiceContext{stores, settings, DataFolder(dir.File("data"), dir.File("outbox"))});
        ASSERT_TRUE(context->data.Prepare(error)) << error;
        router = std::make_unique<Router>(stores, settings);
        router->SetClock([this] { return now.load(); });
        AddAccountRoutes(*router, *context);
        AddPaymentRoutes(*router, *context);
        server = std::make_unique<HttpFront>(FrontLimits{.trustedProxy = "127.0.0.1"}, *router);
        ASSERT_TRUE(server->Bind("127.0.0.1", 0, error)) << error;
        port = server->Port();
        settings.publicRoot = "http://127.0.0.1:" + std::to_string(port);
        thread = std::thread([this] { server->Run(); });
        for (int i = 0; i < 10000 && !server->IsRunning(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(server->IsRunning());
        AddAccount(stores.accounts, "alice01", "alice@example.com", HashPassword("alice123", 1000),
                   kStart);
        AddAccount(stores.accounts, "bobby01", "bob@example.com", HashPassword("bobby123", 1000),
                   kStart);
    }

    // A client on the test's clock.
    std::unique_ptr<api::ApiClient> Client() {
        auto c = std::make_unique<api::ApiClient>(nullptr, settings.publicRoot + "/v2");
        c->SetClock([this] { return now.load(); });
        return c;
    }

    struct Attempt {
        int status = 0;  // 0: no answer
        std::string message;
    };

    // A signed POST of `path` as the trusted proxy would pass it on for a client at `address`;
    // the fields named in `passwords` go under a session key, as the client sends them.
    Attempt PostFrom(const std::string& address, const std::string& path, api::Params params,
                     std::initializer_list<const char*> passwords = {}) {
        auto c = Client();
        httplib::Headers headers{{"X-Real-IP", address}};
        if (passwords.size() > 0) {
            std::string xsrf;
            const std::string key = c->NewSessionKey(xsrf, true);
            for (const char* field : passwords)
                params[field] = api::EncryptText(params[field], key);
            headers.emplace("X-XSRF-TOKEN", xsrf);
            headers.emplace("X-MIXTRUE", "1");
        }
        std::string signature;
        const std::string body = c->BuildParams(params, signature);
        headers.emplace("SIGN", signature);
        httplib::Client http("127.0.0.1", port);
        auto res = http.Post(path, headers, body, "application/x-www-form-urlencoded");
        if (!res)
            return {};
        std::string headerBlock = "HTTP/1.1 " + std::to_string(res->status) + "\r\n";
        for (const auto& [name, value] : res->headers)
            headerBlock += name + ": " + value + "\r\n";
        return {res->status, c->DecodeResponse(res->body, headerBlock)};
    }

    Attempt LoginFrom(const std::string& address, const std::string& account,
                      const std::string& password) {
        return PostFrom(
            address, "/v2/login",
            {{"account", account}, {"password", password}, {"product", std::string(kProductWord)}},
            {"password"});
    }

    testing::TempDir dir;
    ServiceSettings settings = [] {
        ServiceSettings s;
        s.passwordIterations = 1000;
        return s;
    }();
    OpenedStores opened{dir};
    Stores& stores = opened.stores;
    int port = 0;
    std::unique_ptr<ServiceContext> context;
    std::unique_ptr<Router> router;
    std::unique_ptr<HttpFront> server;
    std::thread thread;
    std::atomic<std::time_t> now{kStart};
};

TEST_F(PasswordLimitsTest, CheapRefusalsCostNoHash) {
    Start();
    auto client = Client();
    struct Case {
        const char* what;
        std::function<api::AnswerStatus()> call;
        const char* message;
    } cases[] = {
        {"reset with an unknown token",
         [&] { return client->ResetPassword("alice789", "bm90LWEtcmVhbC10b2tlbi0xMjM0"); },
         "验证已失效，请重新找回密码"},
        {"reset without a token", [&] { return client->ResetPassword("alice789", ""); },
         "验证已失效，请重新找回密码"},
        {"register a taken name",
         [&] {
             return client->Register("Alice01", "carol123", "12345", "carol@example.com",
                                     kProductWord, "");
         },
         "用户名已被注册，请换一个"},
        {"register a taken address",
         [&] {
             return client->Register("carol01", "carol123", "12345", "BOB@example.com",
                                     kProductWord, "");
         },
         "电子邮箱已被其他账号使用"},
        {"log in to an unknown account",
         [&] { return client->Login("nobody01", "alice123", kProductWord); }, "账号或密码错误"},
    };
    for (const Case& c : cases) {
        std::uint64_t before = PasswordHashCount();
        api::AnswerStatus answer = c.call();
        EXPECT_EQ(answer.State(), api::AnswerState::kRefused) << c.what;
        EXPECT_EQ(answer.Message(), c.message) << c.what;
        EXPECT_EQ(PasswordHashCount(), before) << c.what;
    }

    // What passes the cheap checks is hashed once.
    const std::string token = "dGhlLXJlc2V0LXRva2VuLTEyMzQ1Ng==";
    ASSERT_TRUE(stores.recovery.StoreResetToken(Digest(token), 1, kStart + 900));
    std::uint64_t before = PasswordHashCount();
    ASSERT_TRUE(AnswerOk(client->ResetPassword("alice789", token)));
    EXPECT_EQ(PasswordHashCount(), before + 1);
    ASSERT_TRUE(AnswerOk(client->Login("alice01", "alice789", kProductWord)));
    EXPECT_EQ(PasswordHashCount(), before + 2);
}

TEST_F(PasswordLimitsTest, FailuresBackTheAccountAndThenTheAddressOff) {
    settings.accountFreeFailures = 3;
    settings.addressFreeFailures = 5;
    settings.backoffSeconds = 60;
    Start();
    auto alice = Client();
    auto bob = Client();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(alice->Login("alice01", "wrong123", kProductWord).Message(), "账号或密码错误");
    }
    // The account is refused at once, the right password too, without a hash.
    std::uint64_t hashes = PasswordHashCount();
    EXPECT_EQ(alice->Login("alice01", "alice123", kProductWord).Message(),
              "密码错误次数过多，请60秒后再试");
    EXPECT_FALSE(alice->Login("alice@example.com", "alice123", kProductWord).Ok());
    EXPECT_EQ(alice->Recharge(kProductWord, "T1", "alice01", "alice123").Message(),
              "密码错误次数过多，请60秒后再试");  // top-up
    EXPECT_EQ(PasswordHashCount(), hashes);
    EXPECT_EQ(alice->GetToken(), "");

    // Another account from the same address is served up to the address's own limit.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(bob->Login("bobby01", "wrong123", kProductWord).Message(), "账号或密码错误");
    }
    hashes = PasswordHashCount();
    EXPECT_EQ(bob->Login("bobby01", "bobby123", kProductWord).Message(),
              "密码错误次数过多，请60秒后再试");
    EXPECT_EQ(bob->Login("nobody01", "bobby123", kProductWord).Message(),
              "密码错误次数过多，请60秒后再试");
    EXPECT_EQ(PasswordHashCount(), hashes);

    now = kStart + 59;
    EXPECT_EQ(alice->Login("alice01", "alice123", kProductWord).Message(),
              "密码错误次数过多，请1秒后再试");
    now = kStart + 60;
    ASSERT_TRUE(AnswerOk(alice->Login("alice01", "alice123", kProductWord)));
    ASSERT_TRUE(AnswerOk(bob->Login("bobby01", "bobby123", kProductWord)));
    // The success cleared the account's count: one more failure does not lock it.
    EXPECT_EQ(alice->Login("alice01", "wrong123", kProductWord).Message(), "账号或密码错误");
}

TEST_F(PasswordLimitsTest, FailuresFromOneAddressDoNotLockTheOwnerOutElsewhere) {
    settings.accountFreeFailures = 5;
    settings.addressFreeFailures = 1000;
    settings.backoffSeconds = 60;
    Start();
    const std::string tooMany = "密码错误次数过多，请60秒后再试";
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(LoginFrom("203.0.113.1", "alice01", "wrong123").status, 403) << i;
    Attempt fromA = LoginFrom("203.0.113.1", "alice01", "alice123");
    EXPECT_EQ(fromA.status, 429);
    EXPECT_EQ(fromA.message, tooMany);
    // The owner, from an address that has not failed, gets in; the pair is still refused.
    EXPECT_EQ(LoginFrom("198.51.100.2", "alice01", "alice123").status, 200);
    EXPECT_EQ(LoginFrom("203.0.113.1", "alice@example.com", "alice123").status, 429);
    // The same address may still try another account.
    EXPECT_EQ(LoginFrom("203.0.113.1", "bobby01", "bobby123").status, 200);

    // Guessing spread over many addresses meets the account's ceiling, ten times the pair's
    // limit: then every address is refused, the owner's too, and other accounts are not.
    int failures = 5;
    for (int a = 2; failures < 50; ++a) {
        const std::string address = "203.0.113." + std::to_string(a);
        for (int i = 0; i < 4 && failures < 50; ++i, ++failures)
            ASSERT_EQ(LoginFrom(address, "alice01", "wrong123").status, 403) << address;
    }
    Attempt owner = LoginFrom("198.51.100.2", "alice01", "alice123");
    EXPECT_EQ(owner.status, 429);
    EXPECT_EQ(owner.message, tooMany);
    EXPECT_EQ(LoginFrom("198.51.100.3", "bobby01", "bobby123").status, 200);
    now = kStart + 60;
    EXPECT_EQ(LoginFrom("198.51.100.2", "alice01", "alice123").status, 200);
}

TEST_F(PasswordLimitsTest, FindingAnAccountIsLimitedPerAddress) {
    settings.findLimit = 3;
    settings.findWindowSeconds = 600;
    Start();
    auto client = Client();
    EXPECT_TRUE(AnswerOk(client->FindPassword("alice01", kProductWord)));
    EXPECT_EQ(client->FindPassword("nobody01", kProductWord).Message(), "账号不存在");
    EXPECT_TRUE(AnswerOk(client->FindPassword("bobby01", kProductWord)));
    now = kStart + 100;
    for (const char* account : {"alice01", "nobody01"})
        EXPECT_EQ(client->FindPassword(account, kProductWord).Message(),
                  "找回密码过于频繁，请500秒后再试");
    // Another address counts on its own, and the window's end frees the first.
    const api::Params find{{"account", "alice01"}, {"product", std::string(kProductWord)}};
    EXPECT_EQ(PostFrom("198.51.100.2", "/v2/password/find", find).status, 200);
    EXPECT_EQ(PostFrom("127.0.0.1", "/v2/password/find", find).status, 429);
    now = kStart + 600;
    EXPECT_TRUE(AnswerOk(client->FindPassword("alice01", kProductWord)));
}

TEST_F(PasswordLimitsTest, NoFreeHashSlotAnswersBusyAtOnce) {
    settings.passwordSlots = 1;
    settings.passwordWaitMilliseconds = 50;
    Start();
    auto client = Client();
    {
        HashSlots::Lease held = context->passwordSlots.Take();
        ASSERT_TRUE(held);
        std::uint64_t hashes = PasswordHashCount();
        EXPECT_EQ(client->Login("alice01", "alice123", kProductWord).Message(),
                  "服务器繁忙，请稍后重试");
        EXPECT_EQ(
            client->Register("carol01", "carol123", "12345", "carol@example.com", kProductWord, "")
                .Message(),
            "服务器繁忙，请稍后重试");
        EXPECT_EQ(PasswordHashCount(), hashes);
    }
    ASSERT_TRUE(AnswerOk(client->Login("alice01", "alice123", kProductWord)));
    // Busy answers are no failures: nothing backs off.
    ASSERT_TRUE(AnswerOk(
        client->Register("carol01", "carol123", "12345", "carol@example.com", kProductWord, "")));
}

TEST_F(PasswordLimitsTest, ASessionEndsAtItsLifetimeHoweverBusy) {
    settings.sessionMinutes = 30;
    settings.sessionLifetimeMinutes = 60;
    Start();
    auto client = Client();
    ASSERT_TRUE(AnswerOk(client->Login("alice01", "alice123", kProductWord)));
    for (int minute : {20, 40, 59}) {
        now = kStart + minute * 60;
        auto beat = client->Heartbeat(kProductWord);
        EXPECT_TRUE(AnswerOk(beat)) << minute;
        EXPECT_EQ(beat.Value(), 60);
    }
    now = kStart + 60 * 60;
    EXPECT_EQ(client->Heartbeat(kProductWord).Message(), "登录已失效，请重新登录");
    EXPECT_EQ(client->GetToken(), "");
    ASSERT_TRUE(AnswerOk(client->Login("alice01", "alice123", kProductWord)));
    EXPECT_TRUE(AnswerOk(client->Heartbeat(kProductWord)));
}

}  // namespace
}  // namespace kelvari::service
